/*
 * Turns a settings table into JSON text and back, and changes the stored file under a StateLock.
 * Load does the reading and checking and replaces the caller's table only after the whole file has
 * passed. UpdateState runs Load and Write under one lock, so that no other saver can slip in
 * between them; LoadState takes no lock.
 */
#include "state_file.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "decimal.h"
#include "output_file.h"
#include "state_save.h"
#include "text_input.h"

namespace quillor::sim {
namespace {

// The ordered JSON type keeps the order in which the table is walked; the plain one would sort the
// keys as text, "111" before "3".
std::string StateText(const SettingsTable &table)
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto &[setting, value] : table) {
        settings[std::to_string(setting)] = value;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["settings"] = settings;
    return json.dump(2) + "\n";
}

// The save itself, the lock held.
std::string Write(const std::string &path, const SettingsTable &table)
{
    tools::OutputOptions options;
    options.fifo = false;
    options.durable = true;
    return tools::WriteOutputFile(path, StateText(table), options);
}

// LoadState's reading and parsing; missing receives whether there was no
// file.
std::string Load(const std::string &path, SettingsTable &table, bool &missing)
{
    tools::TextInputRequest request;
    request.path = path;
    request.limit = kStateFileLimit;
    request.regularOnly = true;
    std::string text;
    std::string error;
    missing = false;
    switch (tools::ReadTextInput(request, text, error)) {
    case tools::InputEnd::Read:
        break;
    case tools::InputEnd::Missing:
        missing = true;
        return {};
    case tools::InputEnd::TooLarge:
        return path + ": larger than " + std::to_string(kStateFileLimit / 1024) +
               " KiB: not a state file of the virtual printer";
    case tools::InputEnd::Failed:
    case tools::InputEnd::Stopped:
    case tools::InputEnd::Deadline:
        return error.empty() ? path + ": cannot be read" : error;
    }
    // With exceptions turned off by the last argument, a syntax error gives a discarded value,
    // tested next.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return path + ": not valid JSON";
    }
    if (!json.is_object() || !json.contains("settings") || !json["settings"].is_object()) {
        return path + ": expected an object with a \"settings\" object";
    }
    // Works on a copy, so a bad entry late in the file leaves table untouched. Settings that the
    // file omits keep their values from table.
    SettingsTable loaded = table;
    for (const auto &[key, value] : json["settings"].items()) {
        std::optional<unsigned> number = tools::ParseSettingNumber(key);
        // The table passed in decides which settings exist; an empty one rejects any key.
        if (!number || loaded.count(static_cast<std::uint8_t>(*number)) == 0) {
            return path + ": \"" + key + "\" is not a setting of this printer";
        }
        // Checked at 64 bits before narrowing: 65535 passes, while 65536 is refused instead of
        // turning into 0. Negative numbers and fractions such as 1.0 are not unsigned and fail
        // too.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535) {
            return path + ": setting " + key + " must hold a whole number from 0 to 65535";
        }
        loaded[static_cast<std::uint8_t>(*number)] = value.get<std::uint16_t>();
    }
    table = loaded;
    return {};
}

} // namespace

std::string LoadState(const std::string &path, SettingsTable &table)
{
    bool missing = false;
    return Load(path, table, missing);
}

std::string SaveState(const std::string &path, const SettingsTable &table)
{
    // Held until the function returns, thus until Write has finished.
    StateLock lock;
    std::string error = lock.Take(path);
    return error.empty() ? Write(path, table) : error;
}

std::string UpdateState(const std::string &path, const SettingsTable &changes, SettingsTable &table)
{
    StateLock lock;
    std::string error = lock.Take(path);
    if (!error.empty()) {
        return error;
    }
    SettingsTable stored = table;
    bool missing = false;
    error = Load(path, stored, missing);
    if (!error.empty()) {
        return error + " (the settings were not saved)";
    }
    SettingsTable updated = stored;
    for (const auto &[setting, value] : changes) {
        // A change to a setting that the table lacks is dropped without an error; stored, it would
        // make Load refuse the file for such a table.
        if (updated.count(setting) != 0) {
            updated[setting] = value;
        }
    }
    // Setting 5 to 0 when the file already holds 0 writes nothing. A missing file is written even
    // without a change, so that it exists afterwards.
    if (updated != stored || missing) {
        error = Write(path, updated);
        if (!error.empty()) {
            table = stored;
            return error;
        }
    }
    table = updated;
    return {};
}

} // namespace quillor::sim
