// What both programs share: decimal numbers, HOST:PORT and user text in
// messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decimal.h"
#include "escape.h"
#include "host_port.h"

namespace quillor::test {
namespace {

TEST(Decimal, TakesDigitsUpToTheLimitOnly)
{
    const std::pair<const char *, std::optional<unsigned>> cases[] = {
        {"0", 0u},
        {"255", 255u},
        {"00017", 17u},
        {"256", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(tools::ParseDecimal(text, 255), expected) << text;
    }
    EXPECT_EQ(tools::ParseSettingNumber("111"), 111u);
    EXPECT_EQ(tools::ParseSettingNumber("1111"), std::nullopt);
    EXPECT_EQ(tools::ParseSettingValue("65535"), 65535u);
    EXPECT_EQ(tools::ParseSettingValue("65536"), std::nullopt);
}

struct HostPortCase {
    const char *text;
    tools::HostPortRules rules;
    const char *host; // null: refused
    unsigned port;
    const char *reason;
};

const tools::HostPortRules kClient = {9100u, 1};
const tools::HostPortRules kServer = {std::nullopt, 0};

const HostPortCase kHostPortCases[] = {
    {"10.0.0.9", kClient, "10.0.0.9", 9100, nullptr},
    {"10.0.0.9:9101", kClient, "10.0.0.9", 9101, nullptr},
    {"printer.local:1", kClient, "printer.local", 1, nullptr},
    {"[::1]", kClient, "::1", 9100, nullptr},
    {"[::1]:65535", kClient, "::1", 65535, nullptr},
    {"127.0.0.1:0", kServer, "127.0.0.1", 0, nullptr},
    {"[::1]:9100", kServer, "::1", 9100, nullptr},
    {"10.0.0.9:0", kClient, nullptr, 0, "from 1 to 65535"},
    {"127.0.0.1:65536", kServer, nullptr, 0, "from 0 to 65535"},
    {"127.0.0.1:65537", kServer, nullptr, 0, "from 0 to 65535"},
    {"127.0.0.1:", kServer, nullptr, 0, "from 0 to 65535"},
    {"127.0.0.1:-1", kServer, nullptr, 0, "from 0 to 65535"},
    {"127.0.0.1:http", kServer, nullptr, 0, "from 0 to 65535"},
    {"127.0.0.1", kServer, nullptr, 0, "no port"},
    {":9100", kServer, nullptr, 0, "no host"},
    {"", kClient, nullptr, 0, "no host"},
    {"[::1", kClient, nullptr, 0, "missing ']'"},
    {"[::1]9100", kClient, nullptr, 0, "expected ':PORT'"},
};

TEST(HostPort, ParsesHostAndPortAndChecksThePort)
{
    for (const HostPortCase &c : kHostPortCases) {
        std::string error;
        std::optional<tools::HostPort> parsed = tools::ParseHostPort(c.text, c.rules, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(parsed) << c.text;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text << ": " << error;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(EscapeText, KeepsUtf8AndShowsEveryOtherByteAsHex)
{
    const std::pair<std::string, std::string> cases[] = {
        {"set 111=3", "set 111=3"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
        {"1\xFF"
         "1",
         "1\\xFF1"},
        {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
        {"\xC0\x80", "\\xC0\\x80"},                   // overlong NUL
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above 10FFFFh
        {"\xE2\x82", "\\xE2\\x82"},                   // cut short
        {"\x80x", "\\x80x"},                          // a stray continuation byte
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(tools::EscapeText(text), shown) << shown;
    }
}

TEST(Shorten, CutsLongTextAtACharacterBoundary)
{
    EXPECT_EQ(tools::Shorten("short", 10), "short");
    EXPECT_EQ(tools::Shorten("0123456789", 10), "0123456789");
    EXPECT_EQ(tools::Shorten("0123456789abc", 10), "0123456789...");
    // An e-acute (2 bytes) across the limit stays whole or goes.
    EXPECT_EQ(tools::Shorten("abcdefghi\xC3\xA9z", 10), "abcdefghi...");
    EXPECT_EQ(tools::Shorten(std::string(200000, 'x'), 60).size(), 63u);
}

} // namespace
} // namespace quillor::test
