// The value-reply parsers on any reply, against a reference written another
// way: the reference finds the first header with std::search and compares the
// numbers as digit strings, so that it shares neither the search nor the
// arithmetic with the library. Besides agreeing with it, every success must
// have its header and its digits in the input, stay within 255 and 65535, and
// survive being written out again and parsed back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reply/cust_value_reply.h"
#include "fuzz_check.h"

namespace {

using quillor::BuildCode;
using quillor::fuzz::ExactCopy;
using quillor::fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSeparator = 0x1F;
constexpr std::uint8_t kTerminator = 0x00;
const Bytes kValueHeader = {0x37, 0x27};

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The digits from begin to end without their leading zeros: "" for zero.
std::string Significant(const std::uint8_t *begin, const std::uint8_t *end)
{
    while (begin != end && *begin == '0') {
        ++begin;
    }
    return std::string(begin, end);
}

bool AtMost(const std::string &significant, const std::string &limit)
{
    return significant.size() < limit.size() ||
           (significant.size() == limit.size() && significant <= limit);
}

// A number as the library reads it: beyond 32 bits it stays at the largest.
std::uint32_t Saturated(const std::string &significant)
{
    if (!AtMost(significant, "4294967295")) {
        return 0xFFFFFFFF;
    }
    return significant.empty() ? 0 : static_cast<std::uint32_t>(std::stoull(significant));
}

struct Expected {
    BuildCode code = quillor::kBuildMalformedReply;
    std::uint32_t setting = 0;
    std::uint32_t value = 0;
    bool valueFits16Bits = false;
};

// The record behind the first occurrence of header.
Expected Reference(const Bytes &header, const std::uint8_t *data, std::size_t size)
{
    Expected expected;
    const std::uint8_t *end = data + size;
    const std::uint8_t *at = std::search(data, end, header.begin(), header.end());
    if (size < header.size() || at == end) {
        return expected;
    }
    const std::uint8_t *digits = at + header.size();
    const std::uint8_t *behind = std::find_if_not(digits, end, IsDigit);
    if (behind == digits || behind == end || *behind != kSeparator) {
        return expected;
    }
    const std::string setting = Significant(digits, behind);
    if (!AtMost(setting, "255")) {
        return expected;
    }
    digits = behind + 1;
    behind = std::find_if_not(digits, end, IsDigit);
    if (behind == digits || behind == end || *behind != kTerminator) {
        return expected;
    }
    const std::string value = Significant(digits, behind);
    expected.code = quillor::kBuildOk;
    expected.setting = Saturated(setting);
    expected.value = Saturated(value);
    expected.valueFits16Bits = AtMost(value, "65535");
    return expected;
}

// Whether 37 27, the setting's digits, 1F, the value's digits and 00 follow
// each other somewhere in the input, the numbers with or without leading
// zeros.
bool DigitsAppear(const std::uint8_t *data, std::size_t size, std::uint32_t setting,
                  std::uint32_t value)
{
    const std::uint8_t *end = data + size;
    // The digits at p, if they are the number n with any leading zeros: the
    // position behind them, otherwise null.
    auto match = [end](const std::uint8_t *p, std::uint32_t n) -> const std::uint8_t * {
        const std::uint8_t *behind = std::find_if_not(p, end, IsDigit);
        const std::string written = n == 0 ? std::string() : std::to_string(n);
        return behind != p && Significant(p, behind) == written ? behind : nullptr;
    };
    for (const std::uint8_t *at = data; end - at >= 2; ++at) {
        if (at[0] != 0x37 || at[1] != 0x27) {
            continue;
        }
        const std::uint8_t *p = match(at + 2, setting);
        if (p == nullptr || p == end || *p != kSeparator) {
            continue;
        }
        p = match(p + 1, value);
        if (p != nullptr && p != end && *p == kTerminator) {
            return true;
        }
    }
    return false;
}

void CheckRecordParser(const Bytes &header, const std::uint8_t *data, std::size_t size)
{
    const ExactCopy reply(data, size);
    const ExactCopy headerBytes(header.data(), header.size());
    const quillor::ResponseHeader descriptor{headerBytes.count(), headerBytes.data()};
    quillor::ResponseRecord record{0xEE, 0xEEEEEEEE};

    const BuildCode code =
        quillor::ParseResponseRecord(&descriptor, reply.data(), reply.count(), &record);

    if (size == 0) {
        Require(code == quillor::kBuildBadArgument, "an empty reply is a bad argument");
        return;
    }
    const Expected expected = Reference(header, data, size);
    Require(code == expected.code, "ParseResponseRecord agrees with the reference");
    if (code == quillor::kBuildOk) {
        Require(record.bySetting == expected.setting && record.dwValue == expected.value,
                "ParseResponseRecord decodes what the reference decodes");
    }
}

void CheckValueParsers(const std::uint8_t *data, std::size_t size)
{
    const ExactCopy reply(data, size);
    const Expected expected = Reference(kValueHeader, data, size);
    BuildCode expectedCode = expected.code;
    if (expectedCode == quillor::kBuildOk && !expected.valueFits16Bits) {
        expectedCode = quillor::kBuildMalformedReply;
    }
    if (size == 0) {
        expectedCode = quillor::kBuildBadArgument;
    }

    quillor::CustValueItem item{0xEE, 0xEEEE};
    const BuildCode code = quillor::ParseCustValueResponse(reply.data(), reply.count(), &item);
    Require(code == expectedCode, "ParseCustValueResponse agrees with the reference");

    // Asked for the setting in the input's first byte: a mismatch is all that
    // can differ from the parse.
    const std::uint8_t asked = size > 0 ? data[0] : 0;
    std::uint16_t value = 0xEEEE;
    const BuildCode asCode =
        quillor::GetCustValueFromResponse(reply.data(), reply.count(), asked, &value);
    if (code != quillor::kBuildOk) {
        Require(item.bySetting == 0xEE && item.wValue == 0xEEEE, "a failed parse leaves the item");
        Require(asCode == code, "GetCustValueFromResponse fails as the parse does");
        Require(value == 0xEEEE, "a failed read leaves the destination");
        return;
    }
    Require(asCode ==
                (item.bySetting == asked ? quillor::kBuildOk : quillor::kBuildSettingMismatch),
            "GetCustValueFromResponse checks the setting");
    Require(value == (asCode == quillor::kBuildOk ? item.wValue : 0xEEEE),
            "the destination is written only on success");

    Require(item.bySetting == expected.setting && item.wValue == expected.value,
            "ParseCustValueResponse decodes what the reference decodes");
    Require(std::search(data, data + size, kValueHeader.begin(), kValueHeader.end()) != data + size,
            "no success without the header");
    Require(expected.setting <= 255 && expected.value <= 65535, "success stays in range");
    Require(DigitsAppear(data, size, item.bySetting, item.wValue),
            "the decoded numbers are written in the input");

    // Written out again, the pair parses back to itself.
    Bytes encoded = kValueHeader;
    for (const char digit : std::to_string(item.bySetting)) {
        encoded.push_back(static_cast<std::uint8_t>(digit));
    }
    encoded.push_back(kSeparator);
    for (const char digit : std::to_string(item.wValue)) {
        encoded.push_back(static_cast<std::uint8_t>(digit));
    }
    encoded.push_back(kTerminator);
    const ExactCopy again(encoded.data(), encoded.size());
    std::uint16_t reread = 0;
    Require(quillor::GetCustValueFromResponse(again.data(), again.count(), item.bySetting,
                                              &reread) == quillor::kBuildOk &&
                reread == item.wValue,
            "the re-encoded reply parses to the same setting and value");
}

void CheckParseDecimal(const std::uint8_t *data, std::size_t size, std::size_t start)
{
    const ExactCopy bytes(data, size);
    std::int32_t position = static_cast<std::int32_t>(start);
    const std::uint32_t number = quillor::ParseDecimal(bytes.data(), bytes.count(), &position);
    if (start >= size) {
        Require(number == 0 && position == static_cast<std::int32_t>(start),
                "no digit at or beyond the count");
        return;
    }
    const std::uint8_t *behind = std::find_if_not(data + start, data + size, IsDigit);
    Require(position == behind - data, "the position moves behind the digits");
    Require(number == Saturated(Significant(data + start, behind)), "the digits' number");
}

void CheckArguments(const std::uint8_t *data, std::size_t size)
{
    const ExactCopy reply(data, size);
    const quillor::ResponseHeader header{2, kValueHeader.data()};
    quillor::ResponseRecord record{};
    quillor::CustValueItem item{};
    std::uint16_t value = 0;
    Require(quillor::ParseResponseRecord(nullptr, reply.data(), reply.count(), &record) ==
                    quillor::kBuildBadArgument &&
                quillor::ParseResponseRecord(&header, nullptr, reply.count(), &record) ==
                    quillor::kBuildBadArgument &&
                quillor::ParseResponseRecord(&header, reply.data(), reply.count(), nullptr) ==
                    quillor::kBuildBadArgument &&
                quillor::ParseCustValueResponse(nullptr, reply.count(), &item) ==
                    quillor::kBuildBadArgument &&
                quillor::ParseCustValueResponse(reply.data(), reply.count(), nullptr) ==
                    quillor::kBuildBadArgument &&
                quillor::GetCustValueFromResponse(nullptr, reply.count(), 0, &value) ==
                    quillor::kBuildBadArgument &&
                quillor::GetCustValueFromResponse(reply.data(), reply.count(), 0, nullptr) ==
                    quillor::kBuildBadArgument,
            "a null argument is a bad argument");
    // Headers of one byte or less are not searched for.
    for (const std::int32_t length : {1, 0, -1}) {
        const quillor::ResponseHeader shortHeader{length, kValueHeader.data()};
        Require(quillor::ParseResponseRecord(&shortHeader, reply.data(), reply.count(), &record) ==
                    (size == 0 ? quillor::kBuildBadArgument : quillor::kBuildUnsupported),
                "a header of one byte or less is unsupported");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 0x7FFFFFF0) {
        return 0;
    }
    CheckValueParsers(data, size);
    CheckRecordParser(kValueHeader, data, size);
    CheckArguments(data, size);

    CheckParseDecimal(data, size, 0);
    CheckParseDecimal(data, size, size);
    if (size > 0) {
        // Anywhere in the input, and once in a while past its end.
        CheckParseDecimal(data, size, data[0] % (size + 2));
        // A header of two to four bytes taken from the input, searched for in
        // the rest of it.
        const std::size_t length = 2 + data[0] % 3;
        if (size > length) {
            CheckRecordParser(Bytes(data + 1, data + 1 + length), data + 1 + length,
                              size - 1 - length);
        }
    }
    return 0;
}
