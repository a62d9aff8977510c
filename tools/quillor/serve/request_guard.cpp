/*
 * Decides from the request head alone whether a request may reach its handler. CheckRequest runs
 * its tests in a fixed order and returns the first refusal: Host, Origin, Sec-Fetch-Site, method,
 * token, the rules of the path, then the declared body size. The Host test must stay first,
 * because the Origin test compares against that already accepted value. AccessToken makes and
 * compares the secret that paths under /api need.
 */
#include "request_guard.h"

#include <algorithm>
#include <cctype>

#include "decimal.h"
#include "escape.h"
#include "serve_platform.h"

namespace quillor::cli {
namespace {

std::string Lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for the negative values that a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string &text)
{
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The names of the service on port as a browser writes them in Host.
std::vector<std::string> OwnHosts(unsigned port)
{
    const std::string suffix = ":" + std::to_string(port);
    return {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
}

bool IsOwnHost(const std::string &host, unsigned port)
{
    // The port is part of the comparison, so a Host without one, such as a bare localhost, is
    // refused.
    const std::vector<std::string> own = OwnHosts(port);
    return std::find(own.begin(), own.end(), Lower(host)) != own.end();
}

// A page's origin may be this service only when it is the host that the
// request went to (the page the user opened).
bool IsOwnOrigin(const std::string &origin, const std::string &host)
{
    return Lower(origin) == "http://" + Lower(host);
}

Refusal Forbidden(const std::string &message) { return {403, message}; }

} // namespace

// Looks a header up without regard to case. One that occurs twice yields an empty string instead
// of either value, so a doubled Host, Origin or Authorization fails its check, while an absent
// header gives nullopt.
std::optional<std::string> RequestHead::Header(const std::string &name) const
{
    std::optional<std::string> found;
    const std::string wanted = Lower(name);
    for (const auto &[key, value] : headers) {
        if (Lower(key) == wanted) {
            if (found) {
                return std::string();
            }
            found = value;
        }
    }
    return found;
}

std::optional<AccessToken> AccessToken::Generate(std::string &error)
{
    std::uint8_t bytes[32];
    // An empty error means that the random bytes were filled in. The 32 bytes become 64
    // hexadecimal digits, high half first: 0xA7 is written as a7.
    error = SystemRandom(bytes, sizeof(bytes));
    if (!error.empty()) {
        return std::nullopt;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return AccessToken(text);
}

bool AccessToken::Matches(const std::string &given) const
{
    // Every byte is compared whatever came before; only the length, which
    // is no secret, ends it early.
    if (given.size() != m_text.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < m_text.size(); ++i) {
        // The differing bits of each pair are gathered, so the result stays 0 only when all bytes
        // are equal.
        difference |= static_cast<unsigned char>(given[i] ^ m_text[i]);
    }
    return difference == 0;
}

// Paths that must be sent as POST with a JSON body. /api/get belongs here although it only reads,
// because it reaches a printer.
bool IsChangingPath(const std::string &path)
{
    return path == "/api/get" || path == "/api/set" || path == "/api/test-print" ||
           path == "/api/fleet";
}

std::size_t BodyLimit(const std::string &path)
{
    return path == "/api/fleet" ? kInventoryBodyLimit : kBodyLimit;
}

std::optional<Refusal> CheckRequest(const RequestHead &head, unsigned port,
                                    const AccessToken &token)
{
    // A page of another site that a DNS name rebound to 127.0.0.1 still
    // sends its own name.
    const std::optional<std::string> host = head.Header("Host");
    if (!host || !IsOwnHost(*host, port)) {
        return Forbidden("the Host header must be 127.0.0.1:" + std::to_string(port) +
                         ", localhost:" + std::to_string(port) + " or [::1]:" +
                         std::to_string(port) + "; open the address that quillor serve printed");
    }
    // rfind from position 0 tests the prefix only. The slash matters: /api and /api/get need the
    // token, /apiary does not.
    const bool api = head.path.rfind("/api/", 0) == 0 || head.path == "/api";
    // A request without an Origin passes here, since clients other than browsers commonly send
    // none; the token still guards the paths under /api.
    if (const std::optional<std::string> origin = head.Header("Origin")) {
        if (!IsOwnOrigin(*origin, *host)) {
            return Forbidden("a request from another page (Origin " +
                             tools::EscapeText(tools::Shorten(*origin, 80)) +
                             ") is refused: only the page of this service may use it");
        }
    }
    if (const std::optional<std::string> site = head.Header("Sec-Fetch-Site")) {
        const std::string value = Lower(Trim(*site));
        // A link or a typed address that opens the page itself is a plain
        // navigation: it changes nothing and carries no token.
        const bool navigation = !api && head.method == "GET" &&
                                Lower(head.Header("Sec-Fetch-Mode").value_or("")) == "navigate";
        // The value none is what browsers send for an address the user typed. Other values,
        // same-site included, pass only as a navigation outside /api.
        if (value != "same-origin" && value != "none" && !navigation) {
            return Forbidden("a request from another site (Sec-Fetch-Site " +
                             tools::EscapeText(tools::Shorten(value, 40)) +
                             ") is refused: only the page of this service may use it");
        }
    }
    // HEAD passes here but is refused further down on the paths that need POST.
    if (head.method != "GET" && head.method != "POST" && head.method != "HEAD") {
        return Refusal{405, "the method " + tools::EscapeText(tools::Shorten(head.method, 20)) +
                                " is not taken: the service answers GET, and POST for a change"};
    }
    if (api) {
        const std::string authorization = head.Header("Authorization").value_or("");
        const std::string scheme = "bearer ";
        // The order of the two tests matters: substr throws when its start lies beyond the end,
        // and the matching scheme proves that the text has at least those 7 characters.
        if (Lower(authorization.substr(0, scheme.size())) != scheme ||
            !token.Matches(Trim(authorization.substr(scheme.size())))) {
            return Refusal{401, "give the token that quillor serve printed, as "
                                "Authorization: Bearer TOKEN"};
        }
    }
    if (IsChangingPath(head.path)) {
        if (head.method != "POST") {
            return Refusal{405, head.path + " changes or reaches a printer: use POST"};
        }
        const std::string type = Lower(head.Header("Content-Type").value_or(""));
        // Parameters are cut off before the comparison, so application/json; charset=utf-8 is
        // accepted. A plain HTML form cannot send this type, and a script of another site needs a
        // CORS preflight for it.
        const std::string media = Trim(type.substr(0, type.find(';')));
        if (media != "application/json") {
            return Refusal{415, "the body must be JSON, sent with Content-Type: application/json"};
        }
    } else if (head.method == "POST") {
        // The path is the client's: escaped and cut, so that the message
        // stays one short line of UTF-8 that the error body can carry.
        return Refusal{405, tools::EscapeText(tools::Shorten(head.path, 80)) +
                                " changes nothing: use GET"};
    }
    if (const std::optional<std::string> length = head.Header("Content-Length")) {
        const std::size_t limit = BodyLimit(head.path);
        // A length that does not parse, or exceeds 32 bits, gets the same 413 as one over the
        // limit. A request without Content-Length skips this test.
        std::optional<unsigned> size = tools::ParseDecimal(Trim(*length), 0xFFFFFFFFu);
        if (!size || *size > limit) {
            return Refusal{413, "the body is larger than " + std::to_string(limit / 1024 / 1024) +
                                    " MiB"};
        }
    }
    return std::nullopt;
}

// The headers are built once and returned by reference. With default-src 'self' the browser
// refuses inline scripts and styles, so the page has to load them from files of its own;
// frame-ancestors 'none' keeps other pages from framing it.
const std::vector<std::pair<std::string, std::string>> &SecurityHeaders()
{
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Security-Policy",
         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

} // namespace quillor::cli
