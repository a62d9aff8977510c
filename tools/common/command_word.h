// Where the command stands in a command line of a program with commands, so
// that only that command's options are built.
#pragma once

namespace CLI {
class App;
} // namespace CLI

namespace quillor::tools {

// The index in argv of the first word that is neither an option nor the
// value of one of app's own options; -1 when there is none (or only after
// "--").
int CommandWordIndex(const CLI::App &app, int argc, const char *const *argv);

} // namespace quillor::tools
