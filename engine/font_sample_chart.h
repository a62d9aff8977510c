// The character chart of the test print: every code from 20h to FFh once, in
// 16 rows (the low hex digit) and 14 columns (the high hex digit, 2 to F),
// each character in a two-byte cell of a space and the character, under a
// header line of lowercase column digits.
#pragma once

#include <array>
#include <cstdint>

namespace quillor {

inline constexpr std::uint32_t kFontSampleChartSize = 528;

namespace detail {

constexpr std::uint8_t HexDigit(unsigned digit)
{
    return static_cast<std::uint8_t>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
}

constexpr std::array<std::uint8_t, kFontSampleChartSize> MakeFontSampleChart()
{
    std::array<std::uint8_t, kFontSampleChartSize> chart{};
    std::uint32_t at = 0;
    // Header: two spaces above the row label and its space, then " h" for
    // each column, then an empty line.
    chart[at++] = ' ';
    chart[at++] = ' ';
    for (unsigned high = 2; high <= 15; ++high) {
        chart[at++] = ' ';
        chart[at++] = HexDigit(high);
    }
    chart[at++] = '\n';
    chart[at++] = '\n';
    // Rows: the label, a space, then " c" for each column.
    for (unsigned low = 0; low <= 15; ++low) {
        chart[at++] = HexDigit(low);
        chart[at++] = ' ';
        for (unsigned high = 2; high <= 15; ++high) {
            chart[at++] = ' ';
            chart[at++] = static_cast<std::uint8_t>(high * 16 + low);
        }
        chart[at++] = '\n';
    }
    return chart;
}

} // namespace detail

inline constexpr std::array<std::uint8_t, kFontSampleChartSize> FontSampleChart =
    detail::MakeFontSampleChart();

static_assert(FontSampleChart[31] == '\n' && FontSampleChart[527] == '\n',
              "the header ends with an empty line and row f with a line feed");

} // namespace quillor
