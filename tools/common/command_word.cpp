/*
 * Walks the arguments left to right to the first plain word, asking app which options consume the
 * next argument.
 */
#include "command_word.h"

#include <cstring>

#include <CLI/CLI.hpp>

namespace quillor::tools {

int CommandWordIndex(const CLI::App &app, int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            return -1;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            return i;
        }
        // An option written with = holds its own value; one unknown to app is taken to have none.
        if (std::strchr(arg, '=') == nullptr) {
            const CLI::Option *option = app.get_option_no_throw(arg);
            if (option != nullptr && option->get_items_expected_min() > 0) {
                ++i; // its value
            }
        }
    }
    return -1;
}

} // namespace quillor::tools
