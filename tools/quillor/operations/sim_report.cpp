/*
 * Renders what a SimPort has recorded, as text on a stream or as JSON values, without changing the
 * port. Text and JSON come from the same accessors, so both describe the same pages, faults and
 * complaints. The state path and the complaints pass through EscapeText in either form.
 */
#include "sim_report.h"

#include <string>

#include "escape.h"
#include "page.h"

namespace quillor::cli {
namespace {

// ": font A lines 1-19, font B lines 20-37", or "" for an empty page.
std::string FontRuns(const sim::Page &page)
{
    std::string text;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= page.lines.size(); ++i) {
        if (i == page.lines.size() || page.lines[i].font != page.lines[start].font) {
            text += text.empty() ? ": " : ", ";
            text += std::string("font ") + page.lines[start].font + " line";
            // start counts from 0 and i is one past the run, so start + 1 and i are its first and
            // last line counted from 1.
            text += i - start == 1 ? " " + std::to_string(start + 1)
                                   : "s " + std::to_string(start + 1) + "-" + std::to_string(i);
            start = i;
        }
    }
    return text;
}

} // namespace

void WriteSimHeading(std::ostream &out, const SimPort &sim)
{
    std::string state = sim.StatePath().empty() ? "not kept between runs"
                                                : "kept in " + tools::EscapeText(sim.StatePath());
    out << "port: sim: the virtual printer answered, not a real printer (settings " << state
        << ")\n";
    if (sim.GetFaults().Any()) {
        out << "virtual printer faults: " << sim::DescribeFaults(sim.GetFaults()) << "\n";
    }
}

void WritePages(std::ostream &out, const SimPort &sim)
{
    const std::string rule(40, '-');
    for (const sim::Page &page : sim.Pages()) {
        // The closing rule follows PageText directly, so the line end before it has to come from
        // that text.
        out << "\nThe virtual printer printed page " << page.number << " (" << page.lines.size()
            << " lines" << FontRuns(page) << "):\n"
            << rule << "\n"
            << sim::PageText(page) << rule << " cut\n";
    }
}

nlohmann::ordered_json PagesJson(const SimPort &sim)
{
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const sim::Page &page : sim.Pages()) {
        nlohmann::ordered_json lines = nlohmann::ordered_json::array();
        // A line without bytes still adds an empty string, which keeps array positions equal to
        // line positions on the page.
        for (const sim::PrintedLine &line : page.lines) {
            std::string text;
            for (std::uint8_t byte : line.text) {
                text += sim::GlyphOf(byte);
            }
            lines.push_back(text);
        }
        pages.push_back({{"number", page.number}, {"lines", lines}});
    }
    return pages;
}

void WriteComplaints(std::ostream &err, const SimPort &sim)
{
    for (const std::string &complaint : sim.Complaints()) {
        err << "quillor: virtual printer: " << tools::EscapeText(complaint) << "\n";
    }
}

nlohmann::ordered_json SimJson(const SimPort &sim)
{
    // Starting from array() makes an empty list come out as [] and not as null.
    nlohmann::ordered_json complaints = nlohmann::ordered_json::array();
    for (const std::string &complaint : sim.Complaints()) {
        complaints.push_back(tools::EscapeText(complaint));
    }
    // The faults member is present even when there are none, unlike the line in WriteSimHeading.
    return {{"state_file", tools::EscapeText(sim.StatePath())},
            {"faults", sim::DescribeFaults(sim.GetFaults())},
            {"complaints", complaints}};
}

} // namespace quillor::cli
