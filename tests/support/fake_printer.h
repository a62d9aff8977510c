// A fake printer behind a FakePort: acknowledges user setting mode and answers
// value requests from its table of settings, as a printer does.
#pragma once

#include <cstdint>
#include <map>

#include "support/fake_port.h"

namespace quillor::test {

class FakePrinter {
public:
    // Answers the reads of port from now on.
    explicit FakePrinter(FakePort &port);

    std::map<std::uint8_t, std::uint16_t> settings = {{111, 1}, {112, 2}, {8, 3}, {9, 4}};

    // The reply bytes for one setting and value, as the printer writes them.
    static Bytes ValueReply(unsigned setting, unsigned value);
    static const Bytes kAcknowledgement;

private:
    ReadAnswer Answer(const Bytes &commands) const;
};

} // namespace quillor::test
