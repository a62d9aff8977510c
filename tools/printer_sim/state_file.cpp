/*
 * Carries a settings table to and from a JSON object whose keys are setting numbers. Loading
 * checks the entries on a copy and hands the result over only when the whole file is good; saving
 * builds the full text first and leaves the replacing of the file to ReplaceStateFile.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "decimal.h"
#include "file_names.h"
#include "state_save.h"

namespace quillor::sim {

std::string LoadState(const std::string &path, SettingsTable &table)
{
    std::ifstream in(tools::PathFromUtf8(path), std::ios::binary);
    if (!in) {
        if (errno == ENOENT) {
            return {};
        }
        return path + ": cannot be read: " + std::strerror(errno);
    }
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value.
    nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) {
        return path + ": not valid JSON";
    }
    if (!json.is_object() || !json.contains("settings") || !json["settings"].is_object()) {
        return path + ": expected an object with a \"settings\" object";
    }
    // A bad entry late in the file must not leave table half changed. Starting from a copy also
    // lets settings absent from the file keep their present values.
    SettingsTable loaded = table;
    for (const auto &[key, value] : json["settings"].items()) {
        std::optional<unsigned> number = tools::ParseSettingNumber(key);
        if (!number || loaded.count(static_cast<std::uint8_t>(*number)) == 0) {
            return path + ": \"" + key + "\" is not a setting of this printer";
        }
        // Rejects -1, 1.5 and quoted numbers. The value is compared at 64 bits because 65536 read
        // straight into 16 bits would wrap to 0 and pass.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535) {
            return path + ": setting " + key + " must hold a whole number from 0 to 65535";
        }
        loaded[static_cast<std::uint8_t>(*number)] = value.get<std::uint16_t>();
    }
    table = loaded;
    return {};
}

std::string SaveState(const std::string &path, const SettingsTable &table)
{
    // Keeps the keys in the table's order; a plain json object would sort them as text, "111"
    // before "3".
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto &[setting, value] : table) {
        settings[std::to_string(setting)] = value;
    }
    nlohmann::ordered_json json;
    json["settings"] = settings;
    return ReplaceStateFile(path, json.dump(2) + "\n");
}

} // namespace quillor::sim
