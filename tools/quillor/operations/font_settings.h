// The four font settings that the library reads and writes, in one table.
#pragma once

#include <array>
#include <cstdint>

#include "Quillor.h"

namespace quillor::cli {

struct FontSettingInfo {
    unsigned number;    // 111, 112, 8, 9
    std::uint32_t mask; // QUILLOR_VALID_*
    std::uint16_t FontSetting::*field;
};

// In the order in which the library reads them and output shows them.
inline constexpr std::array<FontSettingInfo, 4> kFontSettings = {{
    {111, QUILLOR_VALID_SETTING111, &FontSetting::wSetting111},
    {112, QUILLOR_VALID_SETTING112, &FontSetting::wSetting112},
    {8, QUILLOR_VALID_SETTING8, &FontSetting::wSetting8},
    {9, QUILLOR_VALID_SETTING9, &FontSetting::wSetting9},
}};

// The row of a setting number, or null for a number other than the four.
inline const FontSettingInfo *FindFontSetting(unsigned number)
{
    for (const FontSettingInfo &info : kFontSettings) {
        if (info.number == number) {
            return &info;
        }
    }
    return nullptr;
}

} // namespace quillor::cli
