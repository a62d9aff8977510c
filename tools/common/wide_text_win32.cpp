/*
 * Converts between UTF-8 and the system's UTF-16. Both directions call the system function twice,
 * first without a buffer to learn the length, then to fill a string of exactly that size; wmain's
 * arguments and environment values go through Utf8FromWide.
 */
#include "wide_text_win32.h"

#include <cstdlib>

#include <windows.h>

namespace quillor::tools {

std::wstring WideFromUtf8(const std::string &text)
{
    // The system call reports an error for a size of 0, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const std::wstring &text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t **argv)
{
    for (int i = 0; i < argc; ++i) {
        m_text.push_back(Utf8FromWide(argv[i]));
    }
    // A second loop, because growing m_text can move its strings and with them the characters of
    // short ones; pointers are taken once it has its final size.
    for (std::string &text : m_text) {
        m_pointers.push_back(&text[0]);
    }
    m_pointers.push_back(nullptr); // argv[argc], as main's
}

std::string Utf8Environment(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    return value != nullptr ? Utf8FromWide(value) : std::string();
}

} // namespace quillor::tools
