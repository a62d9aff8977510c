// The bitmap fonts that draw the virtual printer's pages: Terminus, as
// Debian's xfonts-terminus ships it, 12x24 for font A and 8x16 for font B
// (centred in its 9x17 cell).
#pragma once

#include <string>

#include "bitmap_font.h"
#include "page_picture.h"

namespace quillor::sim {

inline constexpr const char *kFontAFile = "/usr/share/fonts/X11/misc/ter-u24n_unicode.pcf.gz";
inline constexpr const char *kFontBFile = "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
inline constexpr const char *kFontPackage = "xfonts-terminus";

struct PrinterFonts {
    BitmapFont fontA;
    BitmapFont fontB;

    // A print head of the given width that draws with these fonts; they must
    // outlive it.
    PrintHead Head(unsigned widthDots) const { return {widthDots, &fontA, &fontB}; }
};

// Loads both fonts. Returns an error text that names the package to install,
// empty on success.
std::string LoadPrinterFonts(PrinterFonts &fonts);

// Whether this build draws pictures of pages at all; without, a page
// directory gets the pages' text alone (the Windows build).
bool DrawsPagePictures();

} // namespace quillor::sim
