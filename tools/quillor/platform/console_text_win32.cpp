#include "console_text_win32.h"

#include <iostream>

#include "wide_text_win32.h"

namespace quillor::cli {

ConsoleTextBuffer::ConsoleTextBuffer(HANDLE console) : m_console(console)
{
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c)
{
    if (!Emit()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int ConsoleTextBuffer::sync() { return Emit() ? 0 : -1; }

std::size_t WholeUtf8Prefix(const std::string &text)
{
    // Look back over at most three continuation bytes for the lead byte of
    // the last character: cut before it if its sequence is not complete.
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        unsigned char byte = static_cast<unsigned char>(text[end - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte
        }
        std::size_t needed = byte >= 0xF0 && byte <= 0xF4   ? 4
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                                                            : 1;
        return back < needed ? end - back : end;
    }
    return end;
}

bool ConsoleTextBuffer::Emit()
{
    std::string text = m_incomplete;
    text.append(pbase(), pptr());
    setp(m_buffer, m_buffer + sizeof m_buffer);
    std::size_t whole = WholeUtf8Prefix(text);
    m_incomplete = text.substr(whole);
    text.resize(whole);
    std::string lines;
    for (char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    std::wstring wide = tools::WideFromUtf8(lines);
    const wchar_t *next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        DWORD written = 0;
        DWORD chunk = left < 8192 ? static_cast<DWORD>(left) : 8192;
        if (!WriteConsoleW(m_console, next, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

namespace {

// The console behind a standard handle, or null when it is a pipe, a file
// or nothing.
HANDLE ConsoleOf(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

} // namespace

void WriteConsolesAsUnicode()
{
    // Never freed: std::cout and std::cerr are flushed at exit, after every
    // static object of the program is gone.
    if (HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE)) {
        std::cout.flush();
        std::cout.rdbuf(new ConsoleTextBuffer(console));
    }
    if (HANDLE console = ConsoleOf(STD_ERROR_HANDLE)) {
        std::cerr.flush();
        std::cerr.rdbuf(new ConsoleTextBuffer(console));
    }
}

} // namespace quillor::cli
