// Linux takes a file name as bytes: UTF-8 as it is.
#include "file_names.h"

namespace quillor::tools {

std::FILE *OpenFile(const std::string &name, const char *mode)
{
    return std::fopen(name.c_str(), mode);
}

} // namespace quillor::tools
