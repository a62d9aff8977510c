// A command line option that takes a whole number as every number of the
// tools is written (decimal.h): decimal digits only, within its limits, and a
// refusal that names the text and the limits in plain words.
#pragma once

#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace quillor::tools {

// Adds name VALUE to app, taking min to max into target. valueName is what
// the help calls the value ("MS", "N"); help says what it is, and the limits
// and the default (target's value now) are added to it.
CLI::Option *AddNumberOption(CLI::App &app, const std::string &name, unsigned &target, unsigned min,
                             unsigned max, const std::string &valueName, const std::string &help);
CLI::Option *AddNumberOption(CLI::App &app, const std::string &name, int &target, unsigned min,
                             unsigned max, const std::string &valueName, const std::string &help);

// The refusal of text for such an option, empty when text is taken.
std::string NumberRefusal(const std::string &text, unsigned min, unsigned max);

} // namespace quillor::tools
