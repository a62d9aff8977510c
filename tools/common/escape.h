// Text from the user's input (arguments, files) made safe for one line of a
// message: valid UTF-8 stays as it is, every other byte is shown as \xHH.
#pragma once

#include <cstddef>
#include <string>

namespace quillor::tools {

// Control bytes (below 20h, 7Fh) and bytes that are not part of a valid UTF-8
// sequence are written as \xHH, so that the line
// stays one line and shows what was given.
std::string EscapeText(const std::string &text);

// The text cut to at most limit bytes (at a character boundary) with "..."
// appended when it was longer, so that a huge input never floods a message.
std::string Shorten(const std::string &text, std::size_t limit);

} // namespace quillor::tools
