// The command line parser's refusals in the tools' own words: the option or
// argument named, what is wrong with it and nothing of the parser's inner
// terms.
#pragma once

#include <string>

namespace CLI {
class ParseError;
} // namespace CLI

namespace quillor::tools {

// One line, without the program's name, for a parse error; text that the
// user gave is escaped.
std::string ParserMessage(const CLI::ParseError &error);

} // namespace quillor::tools
