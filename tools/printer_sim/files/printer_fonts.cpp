/*
 * Loads the two PCF fonts in turn, font B only after font A succeeded, and adds the package to
 * install to the first error.
 */
#include "printer_fonts.h"

#include "pcf_font_file.h"

namespace quillor::sim {

std::string LoadPrinterFonts(PrinterFonts &fonts)
{
    std::string error = LoadPcfFont(kFontAFile, kFontACell, fonts.fontA);
    if (error.empty()) {
        error = LoadPcfFont(kFontBFile, kFontBCell, fonts.fontB);
    }
    if (!error.empty()) {
        return error + " (the pages are drawn with the Terminus font: install the Debian package " +
               kFontPackage + ")";
    }
    return {};
}

bool DrawsPagePictures() { return true; }

} // namespace quillor::sim
