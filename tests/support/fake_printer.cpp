/*
 * Answers a FakePort's reads from the end of the commands written since the last read: an enter
 * command gets the acknowledgement, a value request gets the setting's value, and the rest time
 * out.
 */
#include "support/fake_printer.h"

#include <algorithm>
#include <string>

namespace quillor::test {
namespace {

const Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kRequestPrefix = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06};

bool EndsWith(const Bytes &bytes, const Bytes &tail)
{
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(),
                      bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

} // namespace

const Bytes FakePrinter::kAcknowledgement = {0x37, 0x20, 0x00};

FakePrinter::FakePrinter(FakePort &port)
{
    // The responder keeps this pointer, so the printer must outlive the last read that reaches it.
    port.SetResponder([this](const Bytes &commands) { return Answer(commands); });
}

Bytes FakePrinter::ValueReply(unsigned setting, unsigned value)
{
    // Both numbers go out as decimal digits: setting 111 with value 1 gives 37 27 31 31 31 1F 31
    // 00.
    Bytes reply = {0x37, 0x27};
    for (char c : std::to_string(setting)) {
        reply.push_back(static_cast<std::uint8_t>(c));
    }
    reply.push_back(0x1F);
    for (char c : std::to_string(value)) {
        reply.push_back(static_cast<std::uint8_t>(c));
    }
    reply.push_back(0x00);
    return reply;
}

ReadAnswer FakePrinter::Answer(const Bytes &commands) const
{
    if (EndsWith(commands, kEnter)) {
        return {QUILLOR_PORT_OK, kAcknowledgement, std::nullopt};
    }
    // The prefix must stand just before the last byte, which is the setting: a final 6F asks for
    // 111. A setting missing from the table falls through to the timeout.
    if (commands.size() >= kRequestPrefix.size() + 1 &&
        std::equal(kRequestPrefix.begin(), kRequestPrefix.end(),
                   commands.end() - static_cast<std::ptrdiff_t>(kRequestPrefix.size() + 1))) {
        const std::uint8_t setting = commands.back();
        const auto found = settings.find(setting);
        if (found != settings.end()) {
            return {QUILLOR_PORT_OK, ValueReply(setting, found->second), std::nullopt};
        }
    }
    // Nothing to answer: the wait runs out with no byte.
    return {QUILLOR_PORT_TIMEOUT, {}, std::nullopt};
}

} // namespace quillor::test
