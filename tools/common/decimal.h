// Whole numbers as the tools' users write them: decimal digits only, no sign,
// no spaces.
#pragma once

#include <optional>
#include <string>

namespace quillor::tools {

// The value of text when it is decimal digits only and at most limit;
// nullopt otherwise (empty text, any other character, too large).
std::optional<unsigned> ParseDecimal(const std::string &text, unsigned limit);

} // namespace quillor::tools
