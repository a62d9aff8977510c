/*
 * Builds a number digit by digit under a caller's limit, which the two setting parsers fix.
 */
#include "decimal.h"

namespace quillor::tools {

std::optional<unsigned> ParseDecimal(const std::string &text, unsigned limit)
{
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(digit - '0');
        // Tested after each digit, so value cannot wrap however long the text: with limit 255,
        // "2569" ends at 256.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<unsigned>(value);
}

std::optional<unsigned> ParseSettingNumber(const std::string &text)
{
    return ParseDecimal(text, 255);
}

std::optional<unsigned> ParseSettingValue(const std::string &text)
{
    return ParseDecimal(text, 65535);
}

} // namespace quillor::tools
