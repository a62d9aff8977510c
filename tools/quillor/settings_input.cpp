/*
 * Turns NUMBER=VALUE arguments or a JSON text into a SettingsInput, or returns nullopt with the
 * reason in error. Both parsers take one entry at a time: the number is looked up as a table row,
 * the value is checked, and Store writes it and marks it as given. The file loader only reads and
 * limits the bytes, then hands them to the JSON parser. The first bad entry ends the parse, so a
 * partly filled result never reaches the caller.
 */
#include "settings_input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "decimal.h"
#include "font_settings.h"

namespace quillor::cli {
namespace {

const char kOnlyFour[] = "only the settings 111, 112, 8 and 9 exist";

// The row of a setting number as text, or null.
const FontSettingInfo *FindSetting(const std::string &number)
{
    // Null covers two cases that callers report alike: text that does not parse as a number, and a
    // number without a row.
    std::optional<unsigned> parsed = tools::ParseSettingNumber(number);
    return parsed ? FindFontSetting(*parsed) : nullptr;
}

// Stores value for setting number into input; false with error on a
// repeated setting.
bool Store(SettingsInput &input, const FontSettingInfo &info, std::uint16_t value,
           const std::string &where, std::string &error)
{
    // The mask doubles as the record of what was seen, so 111=3 followed by 111=3 is refused
    // although the values agree.
    if ((input.setting.dwValidMask & info.mask) != 0) {
        error = where + ": setting " + std::to_string(info.number) + " is given twice";
        return false;
    }
    // The row's field is a pointer to member, so one line serves every setting. The mask bit must
    // go with it: 0 is a legal value and cannot mean "not given".
    input.setting.*info.field = value;
    input.setting.dwValidMask |= info.mask;
    return true;
}

} // namespace

std::optional<SettingsInput> ParseAssignments(const std::vector<std::string> &assignments,
                                              std::string &error)
{
    if (assignments.empty()) {
        error = "nothing to write: give NUMBER=VALUE for 111, 112, 8 or 9, or --from FILE.json";
        return std::nullopt;
    }
    SettingsInput input;
    for (const std::string &assignment : assignments) {
        // Splits at the first '=': "111=3=4" leaves "3=4" as the value text, and "=3" an empty
        // number.
        std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            error = "\"" + assignment + "\" is not NUMBER=VALUE (for example 111=3)";
            return std::nullopt;
        }
        std::string number = assignment.substr(0, equals);
        std::string value = assignment.substr(equals + 1);
        const FontSettingInfo *info = FindSetting(number);
        if (info == nullptr) {
            error = "\"" + assignment + "\": " + kOnlyFour;
            return std::nullopt;
        }
        std::optional<unsigned> parsed = tools::ParseSettingValue(value);
        if (!parsed) {
            error = "\"" + assignment + "\": the value must be a whole number from 0 to 65535";
            return std::nullopt;
        }
        // The cast to 16 bits relies on ParseSettingValue having refused anything above 65535.
        if (!Store(input, *info, static_cast<std::uint16_t>(*parsed), "\"" + assignment + "\"",
                   error)) {
            return std::nullopt;
        }
    }
    return input;
}

std::optional<SettingsInput> ParseSettingsJson(const std::string &text, const std::string &name,
                                               std::string &error)
{
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        // A syntax error, or a number too large for a double (1e400).
        error = name + ": not valid JSON: " + e.what();
        return std::nullopt;
    }
    // The order matters: operator[] throws on an array or a number, and on an object without the
    // key it would insert a null.
    if (!json.is_object() || !json.contains("settings") || !json["settings"].is_object()) {
        error = name + ": expected an object with a \"settings\" object, as quillor get --json "
                       "writes";
        return std::nullopt;
    }
    const nlohmann::json &settings = json["settings"];
    SettingsInput input;
    for (const auto &[key, value] : settings.items()) {
        const FontSettingInfo *info = FindSetting(key);
        if (info == nullptr) {
            // Quoted as JSON, so that a key with a line break stays on the line.
            error =
                name + ": setting " +
                nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                ": " + kOnlyFour;
            return std::nullopt;
        }
        // get --json writes null for a setting it could not read: that one is
        // left as it is on the printer.
        if (value.is_null()) {
            continue;
        }
        // The type is tested first because get throws on a string; 3.0 and "3" are refused here.
        // An unsigned number beyond the signed range turns negative, as 18446744073709551615
        // becomes -1, and so fails too.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > 65535) {
            error = name + ": setting " + key + " must be a whole number from 0 to 65535, not " +
                    value.dump();
            return std::nullopt;
        }
        if (!Store(input, *info, value.get<std::uint16_t>(), name, error)) {
            return std::nullopt;
        }
    }
    // Reached with an empty object or with nulls alone, such as {"111": null}.
    if (input.setting.dwValidMask == 0) {
        error = name + ": \"settings\" holds no value to write" +
                (settings.empty() ? "" : " (each is null: the get that wrote it read none)");
        return std::nullopt;
    }
    return input;
}

std::optional<SettingsInput> LoadSettingsFile(const std::string &path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than the largest file taken, to tell a larger one.
    std::string text(kLargestSettingsFile + 1, '\0');
    // Cleared so that an older error is not reported as the reason when the stream sets none.
    errno = 0;
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both fail and eof, which is the normal case; fail
    // without eof is an error.
    if (in.bad() || (in.fail() && !in.eof())) {
        error =
            path + ": cannot be read: " + (errno != 0 ? std::strerror(errno) : "the read failed");
        return std::nullopt;
    }
    // Cuts off the unused zero bytes, which would not parse as JSON. Exactly 1048576 bytes pass
    // the check below, 1048577 do not.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestSettingsFile) {
        error = path + ": larger than " + std::to_string(kLargestSettingsFile >> 20) +
                " MiB: not a file that quillor get --json wrote";
        return std::nullopt;
    }
    return ParseSettingsJson(text, path, error);
}

} // namespace quillor::cli
