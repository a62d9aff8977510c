// test-print --preview: the picture of the page that the virtual printer
// printed, written as a PNG file.
#pragma once

#include <memory>
#include <string>

#include "file_system.h"
#include "printer_fonts.h"
#include "sim_port.h"

namespace quillor::cli {

// Why --preview cannot be given with a real printer's port.
std::string PreviewPortError(const std::string &port);

// The fonts that draw the picture, loaded before anything is printed; null
// with the reason (and the package to install) in error.
std::unique_ptr<sim::PrinterFonts> LoadPreviewFonts(std::string &error);

// Draws the last page that sim printed, on 80 mm paper, into path ("-":
// standard output), as every output file is written (output_file.h); a FIFO
// waits for its reader within limits. Returns an error text, empty on
// success.
std::string WritePreview(const SimPort &sim, const sim::PrinterFonts &fonts,
                         const std::string &path, const tools::WaitLimits &limits);

} // namespace quillor::cli
