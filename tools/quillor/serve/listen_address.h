// Where quillor serve listens: a loopback address only, so that no other
// machine can reach the service.
#pragma once

#include <optional>
#include <string>

namespace quillor::cli {

struct ListenAddress {
    std::string host;  // "127.0.0.1", "::1", "127.0.0.5"; localhost is 127.0.0.1
    unsigned port = 0; // 0: any free port
};

// Parses --listen: 127.0.0.0/8, [::1] or localhost, with :PORT (0 to 65535,
// 0 when not given). Any other address is refused with a reason that says
// how to reach the page from another machine safely.
std::optional<ListenAddress> ParseListenAddress(const std::string &text, std::string &error);

} // namespace quillor::cli
