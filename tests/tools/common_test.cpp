// What both programs share: decimal numbers, HOST:PORT, user text in
// messages and the encodings of text inputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decimal.h"
#include "escape.h"
#include "host_port.h"
#include "text_input.h"

namespace quillor::test {
namespace {

// 255 is the highest value that passes, so 256 is the first one refused. Leading zeros are allowed
// and do not switch to octal: "00017" gives 17. The twenty nines do not fit in 64 bits, so a
// parser that wrapped around instead of checking could return a wrong number in range.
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
    // These two parsers carry limits of their own: 111 passes as a setting number and 1111 does
    // not, while values end at 65535, the largest 16-bit number.
    EXPECT_EQ(tools::ParseSettingNumber("111"), 111u);
    EXPECT_EQ(tools::ParseSettingNumber("1111"), std::nullopt);
    EXPECT_EQ(tools::ParseSettingValue("65535"), 65535u);
    EXPECT_EQ(tools::ParseSettingValue("65536"), std::nullopt);
}

// One row of the table below. A refused row has a null host and a reason, which only has to occur
// somewhere in the error; its port is not looked at.
struct HostPortCase {
    const char *text;
    tools::HostPortRules rules;
    const char *host; // null: refused
    unsigned port;
    const char *reason;
};

const tools::HostPortRules kClient = {9100u, 1};
const tools::HostPortRules kServer = {std::nullopt, 0};

// Brackets are taken off an IPv6 host, so "[::1]" gives "::1". 65536 and 65537 are both tried
// because, cut to 16 bits, they would become 0 and 1, which kServer would accept.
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
        // The lines below dereference the optional, so an empty one must end the test here.
        ASSERT_TRUE(parsed) << c.text << ": " << error;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(EscapeText, KeepsUtf8AndShowsEveryOtherByteAsHex)
{
    // The third text is split into two literals because a \x escape takes every hex digit that
    // follows, so "\xFF1" would be one escape. The last text gives its length, 3, since a plain
    // literal would end at the NUL.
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
    // The limit counts the bytes kept and the dots come on top: 60 + 3 = 63.
    EXPECT_EQ(tools::Shorten(std::string(200000, 'x'), 60).size(), 63u);
}

TEST(TextEncoding, ReadsUtf8AndUtf16WithTheirMarksAndRefusesTheRest)
{
    using namespace std::string_literals;
    struct Case {
        const char *name;
        std::string given;
        std::optional<std::string> read; // nullopt: refused
    };
    // The s suffix keeps the NUL bytes inside the UTF-16 texts. In the pair, the bytes 3D D8 00 DE
    // are the units D83Dh and DE00h, which make U+1F600, in UTF-8 F0 9F 98 80. UTF-32LE starts
    // with the same FF FE as UTF-16LE, so it needs a case of its own.
    const Case cases[] = {
        {"no mark", "{\"a\": 1}\r\n", "{\"a\": 1}\r\n"s},
        {"utf-8 mark", "\xEF\xBB\xBF# x", "# x"s},
        {"only the mark", "\xEF\xBB\xBF", ""s},
        {"utf-16le",
         "\xFF\xFE"
         "a\0\xE9\0"s,
         "a\xC3\xA9"s},
        {"utf-16be",
         "\xFE\xFF"
         "\0a\x8A\x2D"s,
         "a\xE8\xA8\xAD"s},
        {"utf-16le pair",
         "\xFF\xFE"
         "\x3D\xD8\x00\xDE"s,
         "\xF0\x9F\x98\x80"s},
        {"odd length",
         "\xFF\xFE"
         "a\0b"s,
         std::nullopt},
        {"lone low surrogate",
         "\xFF\xFE"
         "\x00\xDC"s,
         std::nullopt},
        {"high surrogate at the end",
         "\xFF\xFE"
         "\x3D\xD8"s,
         std::nullopt},
        {"utf-32le",
         "\xFF\xFE\0\0"
         "a\0\0\0"s,
         std::nullopt},
        {"utf-32be",
         "\0\0\xFE\xFF"
         "\0\0\0a"s,
         std::nullopt},
    };
    for (const Case &c : cases) {
        // DecodeTextEncoding rewrites the text in place, so it gets a copy of the constant row.
        std::string text = c.given;
        std::string error;
        bool read = tools::DecodeTextEncoding(text, "in.txt", error);
        EXPECT_EQ(read, c.read.has_value()) << c.name << ": " << error;
        if (c.read) {
            EXPECT_EQ(text, *c.read) << c.name;
        } else {
            // rfind from position 0 can match only at the start, so this checks that the error
            // begins with the name of the input.
            EXPECT_EQ(error.rfind("in.txt: ", 0), 0u) << c.name << ": " << error;
            EXPECT_NE(error.find("save it as UTF-8"), std::string::npos) << c.name << ": " << error;
        }
    }
}

} // namespace
} // namespace quillor::test
