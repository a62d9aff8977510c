// Who may use quillor serve: only the local user who started it. Every
// request passes these checks before anything else is done with it; a
// refused one opens no port.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillor::cli {

// A request as the checks see it; header names in any case.
struct RequestHead {
    std::string method;
    std::string path; // without the query
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the header, nullopt when absent; a header given twice
    // reads as "" (a value no check accepts).
    std::optional<std::string> Header(const std::string &name) const;
};

struct Refusal {
    int status; // 401, 403, 404, 405, 413 or 415
    std::string message;
};

// The 256-bit secret of one run, as 64 hexadecimal digits.
class AccessToken {
public:
    // From the system's random source; nullopt with error when it gives none.
    static std::optional<AccessToken> Generate(std::string &error);
    explicit AccessToken(std::string text) : m_text(std::move(text)) {}
    const std::string &Text() const { return m_text; }
    // Compares in a time that does not depend on where they differ.
    bool Matches(const std::string &given) const;

private:
    std::string m_text;
};

// The paths that change something: POST only, with a JSON body.
bool IsChangingPath(const std::string &path);

// The largest body that path takes: 16 MiB where an inventory may come, 1 MiB
// elsewhere.
std::size_t BodyLimit(const std::string &path);
inline constexpr std::size_t kBodyLimit = 1024 * 1024;
inline constexpr std::size_t kInventoryBodyLimit = 16 * 1024 * 1024;

// Checks head against the service on port: Host, Origin and Sec-Fetch-Site
// (cross-site only for a plain navigation to the page), the method, the
// token on /api/, the content type of a change, the declared body size.
// Returns the refusal, or nullopt when the request may go on.
std::optional<Refusal> CheckRequest(const RequestHead &head, unsigned port,
                                    const AccessToken &token);

// The headers that every answer carries.
const std::vector<std::pair<std::string, std::string>> &SecurityHeaders();

} // namespace quillor::cli
