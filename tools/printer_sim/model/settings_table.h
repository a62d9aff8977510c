// The virtual printer's table of customized settings and its defaults.
#pragma once

#include <cstdint>
#include <map>

namespace quillor::sim {

using SettingsTable = std::map<std::uint8_t, std::uint16_t>;

// Every setting that the customized-value requests of the library can name,
// with the value a fresh virtual printer holds: 111 = 0, 112 = 1, 8 = 2,
// 9 = 3 (distinct, so that a value read into the wrong field shows), every
// other setting 0.
SettingsTable DefaultSettings();

} // namespace quillor::sim
