// quillor.exe's text between UTF-8 and UTF-16 under Wine: the arguments of
// wmain, the paths of UTF-8 names for std::filesystem and the file streams,
// and the text written to a console of the test's own (read back from its
// screen buffer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "console_text_win32.h"
#include "file_names.h"
#include "wide_text_win32.h"

namespace cli = quillor::cli;
namespace tools = quillor::tools;

namespace {

// Latin-1, Cyrillic, CJK and a character outside the Basic Multilingual
// Plane (a surrogate pair in UTF-16).
const std::string kNames[] = {"w\xc3\xbcnsch \xc3\x84rger", "\xd0\xbd\xd0\xb0\xd1\x81",
                              "\xe8\xa8\xad\xe5\xae\x9a", "\xf0\x9f\x96\xa8"};
const std::wstring kWideNames[] = {L"w\u00fcnsch \u00c4rger", L"\u043d\u0430\u0441",
                                   L"\u8a2d\u5b9a", L"\U0001F5A8"};

TEST(WideText, ArgumentsAndNamesRoundTrip)
{
    std::vector<std::wstring> wide(std::begin(kWideNames), std::end(kWideNames));
    std::vector<wchar_t *> argv;
    for (std::wstring &argument : wide) {
        argv.push_back(&argument[0]);
    }
    tools::Utf8Arguments arguments(static_cast<int>(argv.size()), argv.data());
    for (std::size_t i = 0; i < argv.size(); ++i) {
        EXPECT_EQ(arguments.Argv()[i], kNames[i]) << i;
        EXPECT_EQ(tools::WideFromUtf8(kNames[i]), kWideNames[i]) << i;
    }
    EXPECT_EQ(arguments.Argv()[argv.size()], nullptr);
    // What is not UTF-8 (a lone continuation byte, a cut sequence) or not
    // UTF-16 (an unpaired surrogate) becomes U+FFFD, never a lost character.
    EXPECT_EQ(tools::WideFromUtf8("a\x80z"), L"a\ufffdz");
    EXPECT_EQ(tools::WideFromUtf8("a\xe8\xa8"), L"a\ufffd");
    EXPECT_EQ(tools::Utf8FromWide(std::wstring(L"a") + wchar_t(0xD800) + L"z"), "a\xef\xbf\xbdz");
}

TEST(WideText, PathsOfUtf8NamesReachTheWideApi)
{
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const std::wstring wide = folder + kWideNames[i] + L".txt";
        const std::string name = tools::Utf8FromWide(wide);
        {
            std::ofstream file(tools::PathFromUtf8(name), std::ios::binary);
            ASSERT_TRUE(file << "x") << name;
        }
        // The system sees the file under the wide name itself.
        EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        EXPECT_TRUE(std::filesystem::exists(tools::PathFromUtf8(name))) << name;
        EXPECT_EQ(tools::Utf8FromPath(tools::PathFromUtf8(name)), name);
        EXPECT_NE(DeleteFileW(wide.c_str()), 0);
    }
}

TEST(ConsoleText, WholeCharactersOnly)
{
    struct Case {
        std::string text;
        std::size_t whole;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xbc", 2},          // ü whole
        {"a\xc3", 1},             // ü cut after its lead byte
        {"a\xe8\xa8", 1},         // a CJK character cut after two of three
        {"a\xe8\xa8\xad", 4},     // and whole
        {"a\xf0\x9f\x96", 1},     // four bytes cut after three
        {"a\xf0\x9f\x96\xa8", 5}, // and whole
        {"a\x80", 2},             // a stray continuation byte: nothing waits for it
        {"a\x80\x80\x80\x80", 5}, // nor for four
        {"a\xff", 2},             // a byte that starts no character
        {"\xd0\xbd\xd0", 2},      // a whole character, then a cut one
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cli::WholeUtf8Prefix(c.text), c.whole) << testing::PrintToString(c.text);
    }
}

// A console screen buffer of the test's own, read back after each write.
// Under ctest's pipes Wine gives the process no working console and the test
// is skipped; the test quillor_windows_console runs it on a pseudo-terminal,
// where Wine makes one, and sets QUILLOR_TEST_CONSOLE so that it must run.
class ConsoleTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_console = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (m_console == INVALID_HANDLE_VALUE) {
            if (std::getenv("QUILLOR_TEST_CONSOLE") != nullptr) {
                FAIL() << "no console screen buffer (error " << GetLastError() << ")";
            }
            GTEST_SKIP() << "this process has no console (quillor_windows_console has one)";
        }
    }
    void TearDown() override
    {
        if (m_console != INVALID_HANDLE_VALUE) {
            CloseHandle(m_console);
        }
    }

    std::wstring Row(SHORT row, DWORD length)
    {
        std::wstring text(length, L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(m_console, &text[0], length, COORD{0, row}, &read);
        text.resize(read);
        return text;
    }

    HANDLE m_console = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleTextTest, WritesUtf8AsUnicodeWithCharactersSplitAcrossWrites)
{
    cli::ConsoleTextBuffer buffer(m_console);
    std::ostream out(&buffer);
    // "ü設" with each character cut in two writes, then a bad byte, a line end
    // and the second line.
    out << "w\xc3" << std::flush << "\xbc\xe8\xa8" << std::flush << "\xad|\x80|\n"
        << kNames[1] << std::flush;
    ASSERT_TRUE(out.good());
    EXPECT_EQ(Row(0, 6), L"w\u00fc\u8a2d|\ufffd|");
    EXPECT_EQ(Row(1, 3), L"\u043d\u0430\u0441");
}

} // namespace
