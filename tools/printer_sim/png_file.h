// Writes a raster as a PNG file through libpng: one bit per dot, black for
// a burnt dot, white for paper.
#pragma once

#include <string>

#include "raster.h"

namespace quillor::sim {

// Returns an error text, empty on success. A failed write leaves no file.
std::string WritePng(const std::string &path, const Raster &raster);

} // namespace quillor::sim
