// The inventory of quillor fleet as its parser reads it: any text, in the
// hand-written form of one printer a line or, from a '{', as JSON. Nothing
// throws; a refusal names the file and is told in one line; an inventory that is
// taken has at least one printer, each with a name (unique, and in the text
// form free of spaces and '#') and a port that prints (PortText) to a text
// that parses; and the printers written back as JSON, and as text where
// every field can be written so, parse to the same printers: names, ports and
// overrides (values, their order and the settings skipped).
//
// Input: the text of the inventory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escape.h"
#include "font_settings.h"
#include "fuzz_check.h"
#include "inventory.h"
#include "port_locator.h"

namespace {

using quillor::cli::InventoryPrinter;
using quillor::fuzz::Require;

const char kName[] = "inventory.txt";

bool OneLine(const std::string &text)
{
    return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

// A word of the text form: no space, tab or line break, no '#', not empty.
bool Writable(const std::string &word)
{
    return !word.empty() && word.find_first_of(" \t\r\n\v\f#") == std::string::npos;
}

std::uint16_t Value(const FontSetting &setting, unsigned number)
{
    const quillor::cli::FontSettingInfo *info = quillor::cli::FindFontSetting(number);
    Require(info != nullptr, "an override names a setting of the table");
    return setting.*info->field;
}

std::string AsJson(const std::vector<InventoryPrinter> &printers)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const InventoryPrinter &printer : printers) {
        nlohmann::ordered_json entry;
        entry["name"] = printer.name;
        entry["port"] = quillor::cli::PortText(printer.port);
        if (!printer.overrides.order.empty() || !printer.overrides.skipped.empty()) {
            nlohmann::ordered_json settings = nlohmann::ordered_json::object();
            for (unsigned number : printer.overrides.order) {
                settings[std::to_string(number)] = Value(printer.overrides.setting, number);
            }
            for (unsigned number : printer.overrides.skipped) {
                settings[std::to_string(number)] = nullptr;
            }
            entry["settings"] = settings;
        }
        list.push_back(entry);
    }
    return nlohmann::ordered_json{{"printers", list}}.dump();
}

// The text form, or nothing when a name or a port holds what a word cannot,
// or a printer skips a setting (the text form has no null).
std::optional<std::string> AsText(const std::vector<InventoryPrinter> &printers)
{
    std::string text = "# written back\n";
    for (const InventoryPrinter &printer : printers) {
        const std::string port = quillor::cli::PortText(printer.port);
        if (!Writable(printer.name) || !Writable(port) || !printer.overrides.skipped.empty()) {
            return std::nullopt;
        }
        text += printer.name + "\t" + port;
        for (unsigned number : printer.overrides.order) {
            text += " " + std::to_string(number) + "=" +
                    std::to_string(Value(printer.overrides.setting, number));
        }
        text += "  # comment\r\n";
    }
    return text;
}

void RequireSame(const std::vector<InventoryPrinter> &a, const std::vector<InventoryPrinter> &b)
{
    Require(a.size() == b.size(), "written back, the same number of printers");
    for (std::size_t i = 0; i < a.size(); ++i) {
        Require(a[i].name == b[i].name, "written back, the same names");
        Require(quillor::cli::PortText(a[i].port) == quillor::cli::PortText(b[i].port),
                "written back, the same ports");
        const quillor::cli::SettingsInput &x = a[i].overrides;
        const quillor::cli::SettingsInput &y = b[i].overrides;
        Require(x.setting.dwValidMask == y.setting.dwValidMask && x.order == y.order &&
                    x.skipped == y.skipped,
                "written back, the same overrides");
        for (unsigned number : x.order) {
            Require(Value(x.setting, number) == Value(y.setting, number),
                    "written back, the same override values");
        }
    }
}

void RequireReparsed(const std::string &text, const std::vector<InventoryPrinter> &printers,
                     const char *form)
{
    std::string error;
    std::optional<std::vector<InventoryPrinter>> again =
        quillor::cli::ParseInventory(text, kName, error);
    if (!again) {
        std::fprintf(stderr, "%s written back is refused: %s\n", form, error.c_str());
    }
    Require(again.has_value(), "an inventory written back is taken");
    RequireSame(printers, *again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    std::optional<std::vector<InventoryPrinter>> printers =
        quillor::cli::ParseInventory(text, kName, error);
    if (!printers) {
        Require(error.rfind(std::string(kName) + ":", 0) == 0, "the refusal names the file");
        // The reason quotes what the file gave, a line break too: the fleet
        // command escapes it (tools::EscapeText) to tell it in one line.
        Require(OneLine(quillor::tools::EscapeText(error)), "the refusal is told in one line");
        return 0;
    }
    Require(!printers->empty(), "an inventory taken has a printer");
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = text[first] == '{';
    for (std::size_t i = 0; i < printers->size(); ++i) {
        const InventoryPrinter &printer = (*printers)[i];
        Require(!printer.name.empty(), "every printer has a name");
        Require(json || Writable(printer.name), "a name of the text form is one word");
        for (std::size_t j = 0; j < i; ++j) {
            Require((*printers)[j].name != printer.name, "names are unique");
        }
        std::string portError;
        Require(quillor::cli::ParsePortLocator(quillor::cli::PortText(printer.port), portError)
                    .has_value(),
                "a port prints to a text that parses");
    }
    // A name or a port of the text form may hold any bytes; JSON holds UTF-8 only.
    std::string asJson;
    try {
        asJson = AsJson(*printers);
    } catch (const nlohmann::json::type_error &) {
    }
    if (!asJson.empty()) {
        RequireReparsed(asJson, *printers, "JSON");
    }
    if (std::optional<std::string> asText = AsText(*printers)) {
        RequireReparsed(*asText, *printers, "text");
    }
    return 0;
}
