// quillor.exe's text on a console: the command writes UTF-8; a console takes
// UTF-16 (WriteConsoleW), whatever its code page. A pipe or a file gets the
// UTF-8 bytes as they are.
#pragma once

#include <streambuf>
#include <string>

#include <windows.h>

namespace quillor::cli {

// A stream buffer that writes UTF-8 text to a console as UTF-16, each line
// end as CR LF (as the C runtime writes text to a console). A character split
// across two writes waits for its remaining bytes; a byte that is not UTF-8
// shows as U+FFFD.
class ConsoleTextBuffer : public std::streambuf {
public:
    explicit ConsoleTextBuffer(HANDLE console);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Emit();

    HANDLE m_console;
    char m_buffer[1024];
    std::string m_incomplete; // the start of a character split across writes
};

// The length of the longest prefix of text that ends with a whole UTF-8
// character (or with bytes that can never start one).
std::size_t WholeUtf8Prefix(const std::string &text);

// Points std::cout and std::cerr at a ConsoleTextBuffer where stdout or
// stderr is a console.
void WriteConsolesAsUnicode();

} // namespace quillor::cli
