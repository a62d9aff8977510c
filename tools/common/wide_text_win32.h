// UTF-8 and UTF-16 text on Windows: the tools carry UTF-8, the system's wide
// API takes UTF-16.
#pragma once

#include <string>
#include <vector>

namespace quillor::tools {

// A byte that is not part of valid UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(const std::string &text);
// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const std::wstring &text);

// The arguments of wmain as UTF-8, with an argv of their own that lives as
// long as this object.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, wchar_t **argv);
    Utf8Arguments(const Utf8Arguments &) = delete;
    Utf8Arguments &operator=(const Utf8Arguments &) = delete;
    char **Argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_text;
    std::vector<char *> m_pointers;
};

// The value of an environment variable as UTF-8; empty when it is not set.
std::string Utf8Environment(const wchar_t *name);

} // namespace quillor::tools
