// Writes a raster as a PNG file through libpng: one bit per dot, black for
// a burnt dot, white for paper.
#pragma once

#include <string>

#include "output_file.h"
#include "raster.h"

namespace quillor::sim {

// Writes the picture as path as output_file.h writes every output file
// (into a new file beside it, renamed into place; "-" is standard output
// when options allow it). Returns an error text, empty on success; a failed
// write leaves path as it was.
std::string WritePng(const std::string &path, const Raster &raster,
                     const tools::OutputOptions &options = {});

} // namespace quillor::sim
