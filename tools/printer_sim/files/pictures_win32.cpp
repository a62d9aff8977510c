// The Windows build of the virtual printer draws no page pictures: the fonts
// that it draws with are Linux files (xfonts-terminus), and Debian builds no
// PNG library for Windows. Everything that asks for fonts or a PNG file hears
// why, and the pages' text is still kept.
#include "png_file.h"
#include "printer_fonts.h"

namespace quillor::sim {
namespace {

const char kNoPictures[] = "the Windows build of quillor draws no page pictures (--preview; "
                           "sim?pages=DIR writes the pages' text alone): use the Linux build for "
                           "them";

} // namespace

std::string LoadPrinterFonts(PrinterFonts &) { return kNoPictures; }

bool DrawsPagePictures() { return false; }

std::string WritePng(const std::string &, const Raster &, const tools::OutputOptions &)
{
    return kNoPictures;
}

} // namespace quillor::sim
