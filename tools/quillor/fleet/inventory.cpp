#include "inventory.h"

#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim_port.h"

namespace quillor::cli {
namespace {

// An inventory larger than this is not a file written by hand or a script.
constexpr std::size_t kMaxInventoryBytes = 16u << 20;

// The printers read so far, with where each name and port was given.
struct Taken {
    std::set<std::string> names;
    std::map<std::string, std::string> ports; // canonical port text -> where, and the name
};

// What makes two ports one printer: the canonical port text; for the virtual
// printer, its state file (the default one when none is given), whatever its
// faults. Empty for a virtual printer that keeps no state: each is its own.
std::string PrinterIdentity(const PortLocator &port)
{
    if (const SimSettings *sim = port.As<SimSettings>()) {
        if (sim->statePath && sim->statePath->empty()) {
            return {};
        }
        return sim->statePath ? "sim?state=" + *sim->statePath : "sim";
    }
    return PortText(port);
}

// Adds the printer unless its name or its port is taken; false with error
// otherwise. Two lines with one port would fight over its settings at every
// apply, so the second is refused with both named.
bool AddPrinter(std::vector<InventoryPrinter> &printers, Taken &taken, InventoryPrinter printer,
                const std::string &where, std::string &error)
{
    if (taken.names.count(printer.name) != 0) {
        error = where + ": the name \"" + printer.name + "\" is given twice";
        return false;
    }
    std::string port = PrinterIdentity(printer.port);
    auto first = port.empty() ? taken.ports.end() : taken.ports.find(port);
    if (first != taken.ports.end()) {
        error = where + ": the port " + port + " of \"" + printer.name +
                "\" is given already, at " + first->second +
                ": give each printer once, with the settings of its own";
        return false;
    }
    taken.names.insert(printer.name);
    if (!port.empty()) {
        taken.ports.emplace(port, where + " (\"" + printer.name + "\")");
    }
    printers.push_back(std::move(printer));
    return true;
}

std::optional<PortLocator> ParsePort(const std::string &text, const std::string &where,
                                     std::string &error)
{
    std::optional<PortLocator> port = ParsePortLocator(text, error);
    if (!port) {
        error = where + ": " + error;
    }
    return port;
}

std::optional<std::vector<InventoryPrinter>> ParseText(const std::string &text,
                                                       const std::string &name, std::string &error)
{
    std::vector<InventoryPrinter> printers;
    Taken taken;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string where = name + ":" + std::to_string(number);
        // A line that ends in CR LF, as Windows writes it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream fields(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        if (words.size() < 2) {
            error = where + ": give a name and a port, e.g. \"till-1 tcp://10.0.0.5\"";
            return std::nullopt;
        }
        InventoryPrinter printer;
        printer.name = words[0];
        std::optional<PortLocator> port = ParsePort(words[1], where, error);
        if (!port) {
            return std::nullopt;
        }
        printer.port = *port;
        if (words.size() > 2) {
            std::vector<std::string> assignments(words.begin() + 2, words.end());
            std::optional<SettingsInput> overrides = ParseAssignments(assignments, error);
            if (!overrides) {
                error = where + ": " + error;
                return std::nullopt;
            }
            printer.overrides = *overrides;
        }
        if (!AddPrinter(printers, taken, std::move(printer), where, error)) {
            return std::nullopt;
        }
    }
    return printers;
}

std::optional<std::vector<InventoryPrinter>> ParseJson(const std::string &text,
                                                       const std::string &name, std::string &error)
{
    // Ordered: a printer's settings keep the order in which the file gives them.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = name + ": not valid JSON";
        return std::nullopt;
    }
    if (!document.is_object() || !document.contains("printers") ||
        !document["printers"].is_array()) {
        error = name + ": give {\"printers\": [{\"name\": ..., \"port\": ...}, ...]}";
        return std::nullopt;
    }
    std::vector<InventoryPrinter> printers;
    Taken taken;
    std::size_t index = 0;
    for (const nlohmann::ordered_json &entry : document["printers"]) {
        std::string where = name + ": printer " + std::to_string(++index);
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
            !entry.contains("port") || !entry["port"].is_string() ||
            entry["name"].get<std::string>().empty()) {
            error = where + ": give \"name\" and \"port\" as strings";
            return std::nullopt;
        }
        InventoryPrinter printer;
        printer.name = entry["name"].get<std::string>();
        std::optional<PortLocator> port = ParsePort(entry["port"].get<std::string>(), where, error);
        if (!port) {
            return std::nullopt;
        }
        printer.port = *port;
        if (entry.contains("settings")) {
            nlohmann::ordered_json wrapped = {{"settings", entry["settings"]}};
            std::optional<SettingsInput> overrides =
                ParseSettingsJson(wrapped.dump(), where, error);
            if (!overrides) {
                return std::nullopt;
            }
            printer.overrides = *overrides;
        }
        if (!AddPrinter(printers, taken, std::move(printer), where, error)) {
            return std::nullopt;
        }
    }
    return printers;
}

} // namespace

std::optional<std::vector<InventoryPrinter>>
ParseInventory(const std::string &text, const std::string &name, std::string &error)
{
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::optional<std::vector<InventoryPrinter>> printers =
        first != std::string::npos && text[first] == '{' ? ParseJson(text, name, error)
                                                         : ParseText(text, name, error);
    if (printers && printers->empty()) {
        error = name + ": no printers: give one a line, \"NAME PORT [NUMBER=VALUE...]\"";
        return std::nullopt;
    }
    return printers;
}

std::optional<std::vector<InventoryPrinter>> LoadInventory(const std::string &path,
                                                           const tools::WaitLimits &limits,
                                                           tools::InputEnd &end, std::string &error)
{
    tools::TextInputRequest request;
    request.path = path;
    request.limit = kMaxInventoryBytes;
    request.limits = limits;
    std::string text;
    end = tools::ReadTextInput(request, text, error);
    const std::string name = tools::InputName(path);
    const std::string unreadable = name + ": cannot be read: ";
    if (end == tools::InputEnd::TooLarge) {
        error = name + ": larger than 16 MiB: not an inventory";
    } else if (error.rfind(unreadable, 0) == 0) {
        // As the inventory's messages have always put it.
        error = "cannot read " + name + ": " + error.substr(unreadable.size());
    }
    if (end != tools::InputEnd::Read) {
        return std::nullopt;
    }
    return ParseInventory(text, name, error);
}

std::optional<std::vector<InventoryPrinter>> LoadInventory(const std::string &path,
                                                           std::string &error)
{
    tools::InputEnd end = tools::InputEnd::Read;
    return LoadInventory(path, tools::WaitLimits{}, end, error);
}

} // namespace quillor::cli
