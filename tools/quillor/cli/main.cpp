// quillor: the command line host of the Quillor library for Linux and Windows.
#include "command_run.h"

#ifdef _WIN32
#include "wide_text_win32.h"

// Windows hands the arguments over as UTF-16 (wmain, linked with -municode),
// whatever the ANSI code page; the command carries them as UTF-8.
int wmain(int argc, wchar_t **argv)
{
    quillor::tools::Utf8Arguments arguments(argc, argv);
    return quillor::cli::RunQuillor(argc, arguments.Argv());
}
#else
int main(int argc, char **argv) { return quillor::cli::RunQuillor(argc, argv); }
#endif
