#include "exchanges.h"

#include <initializer_list>

namespace quillor::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kInitialize = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
const Bytes kCancelKanji = {0x1C, 0x2E};
const Bytes kCut = {0x1D, 0x56, 0x41, 0x00};
const Bytes kLineFeed = {0x0A};
const Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kLeave = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

Bytes Request(std::uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// Settings 8, 9, 111 and 112 of kWriteAllRecord, low byte first.
const Bytes kSetValues = {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x01, 0x00,
                          0x09, 0x02, 0x00, 0x6F, 0x03, 0x00, 0x70, 0x04, 0x00};

// The character chart: a header of column digits and an empty line, then for
// each low digit its label and the 14 codes of the row, each behind a space.
Bytes FontBlock(std::uint8_t font)
{
    const char *digits = "0123456789abcdef";
    Bytes block = {0x1B, 0x4D, font, 0x20, 0x20};
    for (int high = 2; high < 16; ++high) {
        block.push_back(0x20);
        block.push_back(static_cast<std::uint8_t>(digits[high]));
    }
    block.push_back(0x0A);
    block.push_back(0x0A);
    for (int low = 0; low < 16; ++low) {
        block.push_back(static_cast<std::uint8_t>(digits[low]));
        block.push_back(0x20);
        for (int high = 2; high < 16; ++high) {
            block.push_back(0x20);
            block.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        block.push_back(0x0A);
    }
    return block;
}

// A command to send, or nothing for a read of a reply of nReplyBytes.
struct Part {
    const Bytes *pCommand;
    std::uint32_t nReplyBytes = 0;
};
// The printer's replies: 37 27, the setting and the value in decimal, 1F and
// 00 between and behind them; and the acknowledgement 37 20 00.
constexpr Part ReadValue(unsigned settingDigits)
{
    return {nullptr, 2 + settingDigits + 1 + 1 + 1};
}
constexpr Part kReadAcknowledgement = {nullptr, 3};

Exchange Make(std::initializer_list<Part> parts)
{
    Exchange exchange;
    for (const Part &part : parts) {
        if (part.pCommand != nullptr) {
            exchange.bytes.insert(exchange.bytes.end(), part.pCommand->begin(),
                                  part.pCommand->end());
        }
    }
    // The steps point into bytes, which no longer grows.
    std::uint32_t offset = 0;
    for (const Part &part : parts) {
        if (part.pCommand == nullptr) {
            exchange.steps.push_back({true, nullptr, 0});
            ++exchange.nReads;
            exchange.nBytesIn += part.nReplyBytes;
            continue;
        }
        const auto length = static_cast<std::uint32_t>(part.pCommand->size());
        exchange.steps.push_back({false, exchange.bytes.data() + offset, length});
        offset += length;
        ++exchange.nWrites;
    }
    return exchange;
}

} // namespace

const Exchange &ReadAllExchange()
{
    static const Bytes r111 = Request(111), r112 = Request(112), r8 = Request(8), r9 = Request(9);
    static const Exchange exchange = Make(
        {{&r111}, ReadValue(3), {&r112}, ReadValue(3), {&r8}, ReadValue(1), {&r9}, ReadValue(1)});
    return exchange;
}

const Exchange &WriteAllExchange()
{
    static const Exchange exchange =
        Make({{&kInitialize}, {&kEnter}, kReadAcknowledgement, {&kSetValues}, {&kLeave}});
    return exchange;
}

const Exchange &PrintBothExchange()
{
    static const Bytes fontA = FontBlock(0x30), fontB = FontBlock(0x31);
    static const Exchange exchange = Make({{&kInitialize},
                                           {&kCancelKanji},
                                           {&fontA},
                                           {&kLineFeed},
                                           {&fontB},
                                           {&kCut},
                                           {&kInitialize}});
    return exchange;
}

const Exchange &PrintNeitherExchange()
{
    static const Exchange exchange =
        Make({{&kInitialize}, {&kCancelKanji}, {&kCut}, {&kInitialize}});
    return exchange;
}

} // namespace quillor::bench
