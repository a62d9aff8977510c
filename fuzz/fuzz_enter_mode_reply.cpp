// CheckEnterModeResponse on any reply: true exactly when a plain search finds
// 37 20 00 in it, and no read outside the reply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "reply/cust_value_reply.h"
#include "fuzz_check.h"

namespace {

constexpr std::uint8_t kAcknowledgement[] = {0x37, 0x20, 0x00};

bool Contains(const std::uint8_t *data, std::size_t size)
{
    const std::uint8_t *end = data + size;
    return std::search(data, end, std::begin(kAcknowledgement), std::end(kAcknowledgement)) != end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using quillor::fuzz::Require;
    if (size > 0x7FFFFFFF) {
        return 0;
    }
    const quillor::fuzz::ExactCopy reply(data, size);

    Require(quillor::CheckEnterModeResponse(reply.data(), reply.count()) == Contains(data, size),
            "acknowledged exactly when 37 20 00 occurs");
    Require(!quillor::CheckEnterModeResponse(nullptr, reply.count()),
            "no reply, no acknowledgement");
    // A count that leaves the last byte out sees only the bytes before it.
    if (size > 0) {
        Require(quillor::CheckEnterModeResponse(reply.data(), reply.count() - 1) ==
                    Contains(data, size - 1),
                "nothing beyond the count is looked at");
    }
    return 0;
}
