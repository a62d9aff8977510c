# Writes OUTPUT, a C++ file that holds every file under PAGE_DIR as bytes,
# for the page that quillor serve answers from its binary (page_files.h):
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P QuillorEmbedPage.cmake
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(rows "")
set(index 0)
foreach(file IN LISTS files)
  file(READ ${PAGE_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0};\n")
  string(APPEND rows "        {\"/${file}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Written by cmake/QuillorEmbedPage.cmake from the files of the page; do not edit.
#include \"page_files.h\"

namespace quillor::cli {
namespace {

${arrays}
} // namespace

const std::vector<PageFile> &PageFiles()
{
    static const std::vector<PageFile> files = {
${rows}    };
    return files;
}

} // namespace quillor::cli
")
# Written only when it changed, so that an unchanged page builds nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
