// Windows opens a UTF-8 name through the wide API: the ANSI one would turn
// every character outside the code page into '?'.
#include "file_names.h"

#include "wide_text_win32.h"

namespace quillor::tools {

std::FILE *OpenFile(const std::string &name, const char *mode)
{
    return _wfopen(WideFromUtf8(name).c_str(), WideFromUtf8(mode).c_str());
}

} // namespace quillor::tools
