// Whole numbers as the tools' users write them: decimal digits only, no sign,
// no spaces.
#pragma once

#include <optional>
#include <string>

namespace quillor::tools {

// The value of text when it is decimal digits only and at most limit;
// nullopt otherwise (empty text, any other character, too large).
std::optional<unsigned> ParseDecimal(const std::string &text, unsigned limit);

// A setting number as command lines and JSON keys write it ("111"): the
// printer numbers its settings 0 to 255.
std::optional<unsigned> ParseSettingNumber(const std::string &text);

// A setting's value: 0 to 65535.
std::optional<unsigned> ParseSettingValue(const std::string &text);

} // namespace quillor::tools
