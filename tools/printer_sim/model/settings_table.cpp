/*
 * Builds a map in which having an entry matters as much as its value: VirtualPrinter answers and
 * sets only settings found in its table, so zeros are stored too.
 */
#include "settings_table.h"

namespace quillor::sim {

SettingsTable DefaultSettings()
{
    SettingsTable table;
    static constexpr std::uint8_t kOthers[] = {3,   5,   6,   10,  11,  97,  98,  100,
                                               101, 102, 103, 104, 105, 117, 119, 120,
                                               121, 122, 123, 124, 125, 126};
    for (std::uint8_t setting : kOthers) {
        table[setting] = 0;
    }
    table[111] = 0;
    table[112] = 1;
    table[8] = 2;
    table[9] = 3;
    return table;
}

} // namespace quillor::sim
