// The checks of quillor serve in process: the loopback-only --listen and
// the guard that every request passes first, each row a request and what the
// guard answers.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listen_address.h"
#include "request_guard.h"

namespace quillor::cli {
namespace {

// Runs ParseListenAddress over one table. A row with a host must parse to exactly that host and
// port; a row without one must give no address and an error that quotes the text as it was passed
// in.
TEST(ServeListenAddress, TakesLoopbackOnlyAndTellsTheSafeWayOtherwise)
{
    struct Case {
        const char *text;
        const char *host; // null: refused
        // Compared for accepted rows only: the loop moves on from a refused row before it looks at
        // the port.
        unsigned port;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:8631", "127.0.0.1", 8631},
        {"127.0.0.1", "127.0.0.1", 0},
        {"127.255.0.9:0", "127.255.0.9", 0},
        {"localhost:80", "127.0.0.1", 80},
        {"[::1]:8631", "::1", 8631},
        {"0.0.0.0:8631", nullptr, 0},
        {"[::]:8631", nullptr, 0},
        {"10.0.0.5:8631", nullptr, 0},
        {"128.0.0.1:1", nullptr, 0},
        {"127.0.0.256:1", nullptr, 0},
        {"127.0.0:1", nullptr, 0},
        {"127.0.0.1.5:1", nullptr, 0},
        {"localhost.example:1", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop so that a message left by an earlier row cannot satisfy the
        // search in this one.
        std::string error;
        std::optional<ListenAddress> address = ParseListenAddress(c.text, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(address);
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            continue;
        }
        // An ASSERT, because the next lines dereference the optional; a failure here ends the test
        // and the later rows do not run.
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    std::string error;
    EXPECT_FALSE(ParseListenAddress("192.168.1.2:9000", error));
    EXPECT_NE(error.find("ssh -L 9000:127.0.0.1:9000 HOST"), std::string::npos) << error;
}

// Generates two tokens so that each is a well-formed but wrong value for the other, then tries
// near misses of the first.
TEST(ServeAccessToken, IsNewEachTimeAndMatchesOnlyItself)
{
    std::string error;
    std::optional<AccessToken> one = AccessToken::Generate(error);
    std::optional<AccessToken> two = AccessToken::Generate(error);
    ASSERT_TRUE(one && two) << error;
    EXPECT_EQ(one->Text().size(), 64u);
    // Lower-case hex digits only; a capital A to F would fail here.
    EXPECT_EQ(one->Text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(one->Text(), two->Text());
    EXPECT_TRUE(one->Matches(one->Text()));
    EXPECT_FALSE(one->Matches(two->Text()));
    std::string last = one->Text();
    // Changes the last digit alone: a 0 becomes 1, anything else becomes 0, so the text always
    // differs from the token. A comparison that stopped before the end would still accept it.
    last.back() = last.back() == '0' ? '1' : '0';
    EXPECT_FALSE(one->Matches(last));
    // Too short by one here and too long by one below: the shared digits all agree, so the length
    // has to count as well.
    EXPECT_FALSE(one->Matches(one->Text().substr(0, 63)));
    EXPECT_FALSE(one->Matches(one->Text() + "0"));
    EXPECT_FALSE(one->Matches(""));
}

// Calls CheckRequest directly on hand-built request heads, with no socket or running service. The
// fixed token and port let each row spell out its headers.
TEST(ServeRequestGuard, EachRequestGetsItsAnswer)
{
    const AccessToken token(std::string(64, 'b'));
    const unsigned port = 40417;
    const std::string bearer = "Bearer " + std::string(64, 'b');
    struct Case {
        const char *what;
        RequestHead head;
        int status; // 0: let through
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The path is a C string, so a row can hold a line break or the byte 0xFF, but a zero byte
    // would end it early.
    auto head = [](const char *method, const char *path, Headers headers) {
        return RequestHead{method, path, std::move(headers)};
    };
    // Named rather than built inside its row, so that the pointer from c_str() stays valid as long
    // as the table. At 5001 bytes, a refusal that quoted it whole would break the 300-byte limit
    // checked below.
    const std::string longPath = "/" + std::string(5000, 'a');
    // Enough on its own for a POST that is let through, so a row that adds one header to it tests
    // that header alone.
    const Headers own = {{"Host", "127.0.0.1:40417"},
                         {"Authorization", bearer},
                         {"Content-Type", "application/json"}};
    // Appends to a copy and replaces nothing: passing a name that is already there would make a
    // duplicate. Rows that need a header changed or absent therefore write out their whole list.
    auto with = [&](Headers extra) {
        Headers all = own;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // Sizes are tested on both sides of the limit: 1048576 bytes pass for /api/set and 1048577 do
    // not, while /api/fleet takes up to 16777216. A repeated Host or Authorization is refused,
    // even when both copies of the token are right.
    const std::vector<Case> cases = {
        {"a change done right", head("POST", "/api/set", own), 0},
        {"JSON with its charset",
         head("POST", "/api/set",
              {{"Host", "localhost:40417"},
               {"Authorization", bearer},
               {"Content-Type", "application/json; charset=utf-8"}}),
         0},
        {"the scheme in capitals",
         head("POST", "/api/get",
              {{"host", "[::1]:40417"},
               {"authorization", "BEARER " + std::string(64, 'b')},
               {"content-type", "application/json"}}),
         0},
        {"the page's own Origin",
         head("POST", "/api/get", with({{"Origin", "http://127.0.0.1:40417"}})), 0},
        {"same-origin", head("POST", "/api/get", with({{"Sec-Fetch-Site", "same-origin"}})), 0},
        {"typed in the address bar",
         head("GET", "/", {{"Host", "127.0.0.1:40417"}, {"Sec-Fetch-Site", "none"}}), 0},
        {"the page needs no token", head("GET", "/index.html", {{"Host", "127.0.0.1:40417"}}), 0},
        {"no Host", head("GET", "/", {}), 403},
        {"another port", head("GET", "/", {{"Host", "127.0.0.1:40418"}}), 403},
        {"a rebound name", head("GET", "/", {{"Host", "evil.example:40417"}}), 403},
        {"two Host headers",
         head("GET", "/", {{"Host", "127.0.0.1:40417"}, {"Host", "evil.example:40417"}}), 403},
        {"the page's Origin on another port",
         head("POST", "/api/get", with({{"Origin", "http://127.0.0.1:1"}})), 403},
        {"Origin null", head("POST", "/api/get", with({{"Origin", "null"}})), 403},
        {"same-site", head("POST", "/api/get", with({{"Sec-Fetch-Site", "same-site"}})), 403},
        {"PUT", head("PUT", "/api/set", own), 405},
        {"DELETE", head("DELETE", "/api/set", own), 405},
        {"OPTIONS", head("OPTIONS", "/api/set", own), 405},
        {"no token",
         head("POST", "/api/set",
              {{"Host", "127.0.0.1:40417"}, {"Content-Type", "application/json"}}),
         401},
        {"an empty token",
         head("GET", "/api/ports", {{"Host", "127.0.0.1:40417"}, {"Authorization", "Bearer "}}),
         401},
        {"the token twice",
         head("GET", "/api/ports",
              {{"Host", "127.0.0.1:40417"}, {"Authorization", bearer}, {"Authorization", bearer}}),
         401},
        {"GET of a change", head("GET", "/api/get", own), 405},
        {"POST of what changes nothing", head("POST", "/api/ports", own), 405},
        {"POST of a path with a line break", head("POST", "/a\r\nb", own), 405},
        {"POST of a path that is not UTF-8", head("POST", "/\xff", own), 405},
        {"POST of a long path", head("POST", longPath.c_str(), own), 405},
        {"no content type",
         head("POST", "/api/set", {{"Host", "127.0.0.1:40417"}, {"Authorization", bearer}}), 415},
        {"multipart",
         head("POST", "/api/set",
              {{"Host", "127.0.0.1:40417"},
               {"Authorization", bearer},
               {"Content-Type", "multipart/form-data; boundary=x"}}),
         415},
        {"JSON in disguise",
         head("POST", "/api/set",
              {{"Host", "127.0.0.1:40417"},
               {"Authorization", bearer},
               {"Content-Type", "text/plain; application/json"}}),
         415},
        {"a body of 1 MiB and a byte",
         head("POST", "/api/set", with({{"Content-Length", "1048577"}})), 413},
        {"a body of 1 MiB", head("POST", "/api/set", with({{"Content-Length", "1048576"}})), 0},
        {"an inventory of 16 MiB",
         head("POST", "/api/fleet", with({{"Content-Length", "16777216"}})), 0},
        {"an inventory over 16 MiB",
         head("POST", "/api/fleet", with({{"Content-Length", "16777217"}})), 413},
        {"a length that is no number", head("POST", "/api/set", with({{"Content-Length", "-1"}})),
         413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Refusal> refusal = CheckRequest(c.head, port, token);
        if (c.status == 0) {
            // The message is read only if the expectation fails, which is exactly when there is a
            // refusal to dereference.
            EXPECT_FALSE(refusal) << refusal->message;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->status, c.status) << refusal->message;
            EXPECT_FALSE(refusal->message.empty());
            // One short line of UTF-8 (the error body's JSON takes nothing else).
            EXPECT_EQ(refusal->message.find_first_of("\r\n\xff"), std::string::npos)
                << refusal->message;
            // Counted in bytes. The long-path row is the one that puts this bound to the test.
            EXPECT_LE(refusal->message.size(), 300u);
        }
    }
}

} // namespace
} // namespace quillor::cli
