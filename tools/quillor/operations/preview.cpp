/*
 * Turns the last page that the virtual printer cut into a PNG. Reasons for failure come back as
 * text, empty meaning success. The fonts come from a call of their own and are passed in for the
 * drawing, so that missing ones show before anything is printed.
 */
#include "preview.h"

#include "page_picture.h"
#include "png_file.h"

namespace quillor::cli {

std::string PreviewPortError(const std::string &port)
{
    return "--preview draws the page of the virtual printer (--port sim); the printer at " + port +
           " prints on paper, so there is no picture to write: leave out --preview";
}

std::unique_ptr<sim::PrinterFonts> LoadPreviewFonts(std::string &error)
{
    auto fonts = std::make_unique<sim::PrinterFonts>();
    error = sim::LoadPrinterFonts(*fonts);
    if (!error.empty()) {
        error = "cannot draw the preview: " + error;
        return nullptr;
    }
    return fonts;
}

std::string WritePreview(const SimPort &sim, const sim::PrinterFonts &fonts,
                         const std::string &path, const tools::WaitLimits &limits)
{
    // Pages().back() below needs at least one page.
    if (sim.Pages().empty()) {
        return "no preview: the virtual printer cut no page";
    }
    tools::OutputOptions options;
    options.standardOutput = true;
    options.limits = limits;
    std::string error = sim::WritePng(
        path, sim::DrawPage(sim.Pages().back(), fonts.Head(sim::kPrintWidth80mm)), options);
    return error.empty() ? error : "no preview: " + error;
}

} // namespace quillor::cli
