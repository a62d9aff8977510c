/*
 * Turns the values a user wants written, given as NUMBER=VALUE arguments or as JSON text, into one
 * SettingsInput, or into nullopt with a one-line error. Both routes record a value through Store,
 * which keeps the value, its mask bit and the order list in step. JSON goes from LoadSettingsFile
 * to ParseSettingsJson, which drives SettingsReader through the library's event parser. The reader
 * follows its position on a stack of open levels and ends the parse at the first fault by
 * returning false. A failed call hands out none of the values already stored.
 */
#include "settings_input.h"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "decimal.h"
#include "escape.h"
#include "font_settings.h"

namespace quillor::cli {
namespace {

const char kOnlyFour[] = "only the settings 111, 112, 8 and 9 exist";
// Serves three cases: a top level that is no object, a "settings" value that is no object, and a
// file without that key.
const char kNotAFile[] = "expected an object with a \"settings\" object, as quillor get --json "
                         "writes";
// What a message quotes of a value or a parser's complaint at most.
constexpr std::size_t kQuoteLimit = 60;

// The row of a setting number as text, or null.
const FontSettingInfo *FindSetting(const std::string &number)
{
    // Text that is no setting number and a number without a row both give null, so callers report
    // them with the same message.
    std::optional<unsigned> parsed = tools::ParseSettingNumber(number);
    return parsed ? FindFontSetting(*parsed) : nullptr;
}

// Stores value for a setting into input; false with error on a repeated
// setting.
bool Store(SettingsInput &input, const FontSettingInfo &info, std::uint16_t value,
           const std::string &where, std::string &error)
{
    // The mask doubles as the record of what was given, so this test must come before the
    // assignment: a repeat leaves the first value and the order untouched.
    if ((input.setting.dwValidMask & info.mask) != 0) {
        error = where + ": setting " + std::to_string(info.number) + " given twice";
        return false;
    }
    // The table row carries a pointer to the FontSetting member, so one statement serves every
    // setting. Value, mask bit and order entry must change together, as later checks look at only
    // one of them.
    input.setting.*info.field = value;
    input.setting.dwValidMask |= info.mask;
    input.order.push_back(info.number);
    return true;
}

// Reads a settings file event by event: takes the values of its "settings"
// object and refuses, at the first fault, what get --json never writes.
// Nothing is kept of the other keys, so no input can build a deep tree.
class SettingsReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Holds references to the caller's input and error, so both must outlive the reader.
    SettingsReader(std::string name, SettingsInput &input, std::string &error)
        : m_name(std::move(name)), m_input(input), m_error(error)
    {
    }

    // After a successful parse: whether a "settings" object was found.
    bool SawSettings() const { return m_sawSettings; }

    bool null() override
    {
        // A null sets no mask bit and adds nothing to order; the number only goes into skipped.
        // Elsewhere null is treated like other scalars, so "settings": null is refused.
        if (InSettingsValue()) {
            m_input.skipped.push_back(m_setting->number);
            return true;
        }
        return Scalar();
    }
    bool boolean(bool value) override { return Scalar(value ? "true" : "false"); }
    // Only a number with a sign comes here; "-0" too, as the integer 0.
    bool number_integer(number_integer_t value) override
    {
        return Scalar(value == 0 ? "-0" : std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // The range is tested before the cast, which would otherwise wrap: 65536 would become 0. A
        // setting of 70000 falls through to Scalar and is refused, while 70000 under an unrelated
        // key is accepted and ignored.
        if (InSettingsValue() && value <= 65535) {
            return Store(m_input, *m_setting, static_cast<std::uint16_t>(value), m_name, m_error);
        }
        return Scalar(std::to_string(value));
    }
    // Takes the number's own text, so 3.0 is refused for a setting and quoted as 3.0, although its
    // value is whole.
    bool number_float(number_float_t, const string_t &text) override { return Scalar(text); }
    bool string(string_t &value) override
    {
        return Scalar("\"" + tools::Shorten(value, kQuoteLimit) + "\"");
    }
    // JSON text never produces this event; the library's interface demands the override.
    bool binary(binary_t &) override { return Scalar("binary data"); }

    bool start_object(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }

    bool key(string_t &key) override
    {
        // A key event comes only inside an open object, so the stack is not empty here.
        std::set<std::string> &keys = m_levels.back().keys;
        // Catches repeats that the mask in Store cannot see: in {"111": null, "111": 3} the null
        // set no bit, so the second value would otherwise be stored.
        if (!keys.insert(key).second) {
            // Inside "settings" a repeated key has a row, since an unknown one ended the parse at
            // its first appearance.
            const FontSettingInfo *info = InSettings() ? FindSetting(key) : nullptr;
            return Fail(info != nullptr
                            ? "setting " + std::to_string(info->number) + " given twice"
                            : "\"" + tools::Shorten(key, kQuoteLimit) + "\" given twice");
        }
        m_key = key;
        if (InSettings()) {
            m_setting = FindSetting(key);
            if (m_setting == nullptr) {
                return Fail("setting \"" + tools::Shorten(key, kQuoteLimit) + "\": " + kOnlyFour);
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &e) override
    {
        // "[json.exception.parse_error.101] parse error at line 1, ...; last
        // read: 'TOKEN'": the reason after the bracket, and of the token
        // (which may be the whole input) only its end, where the fault is.
        std::string what = e.what();
        // Drops the library's "[json.exception...] " prefix; a text without it is kept whole.
        std::size_t bracket = what.find("] ");
        if (bracket != std::string::npos) {
            what.erase(0, bracket + 2);
        }
        const std::string lastRead = "; last read: '";
        std::size_t at = what.find(lastRead);
        // Without a "last read" part, at is npos and substr takes the entire text. The reason may
        // use twice the quote limit, 120, as it also holds the position.
        std::string reason = tools::Shorten(what.substr(0, at), 2 * kQuoteLimit);
        if (at != std::string::npos) {
            std::string token = what.substr(at + lastRead.size());
            // The closing quote comes off before the cut and is put back after it, so it does not
            // count towards the 60. A token of 200 bytes shows as "..." and its last 60.
            if (!token.empty() && token.back() == '\'') {
                token.pop_back();
            }
            if (token.size() > kQuoteLimit) {
                token = "..." + token.substr(token.size() - kQuoteLimit);
            }
            reason += lastRead + token + "'";
        }
        return Fail("malformed, not valid JSON: " + reason);
    }

private:
    // Each level has its own key set, so the same key may appear in two different objects. An
    // array's set stays empty.
    struct Level {
        bool object;
        std::set<std::string> keys;
    };

    // Directly inside the "settings" object of the top-level object.
    bool InSettings() const { return m_levels.size() == 2 && m_settingsLevel; }
    bool InSettingsValue() const { return InSettings() && m_setting != nullptr; }
    // The value that comes is that of the top-level key "settings".
    bool AtSettingsKey() const
    {
        // The size test keeps a nested key of the same name out: in {"x": {"settings": {}}} the
        // inner object is ignored.
        return m_levels.size() == 1 && m_levels[0].object && m_key == "settings";
    }

    bool Fail(const std::string &what)
    {
        // The first message is kept, which works only because ParseSettingsJson clears error
        // before the parse. The false result makes the library stop.
        if (m_error.empty()) {
            m_error = m_name + ": " + what;
        }
        return false;
    }

    // A value other than a whole number from 0 to 65535.
    bool Scalar(const std::string &shown = "null")
    {
        // No open level means that the whole document is a single scalar, such as 3.
        if (m_levels.empty()) {
            return Fail(kNotAFile);
        }
        if (InSettingsValue()) {
            return Fail("setting " + std::to_string(m_setting->number) +
                        " must be a whole number from 0 to 65535, not " + shown);
        }
        if (AtSettingsKey()) {
            return Fail(kNotAFile);
        }
        return true;
    }

    bool Open(bool object)
    {
        // Refusing an array here guarantees that the bottom level is an object.
        if (m_levels.empty() && !object) {
            return Fail(kNotAFile);
        }
        if (InSettingsValue()) {
            return Fail("setting " + std::to_string(m_setting->number) +
                        " must be a whole number from 0 to 65535, not " +
                        (object ? "an object" : "an array"));
        }
        bool settings = false;
        // Must be asked before the push below, while the top-level object is still the innermost
        // level.
        if (AtSettingsKey()) {
            if (!object) {
                return Fail(kNotAFile);
            }
            settings = true;
            m_sawSettings = true;
        }
        // Tested before the push, so 32 levels can be open and the 33rd is refused, under ignored
        // keys too.
        if (static_cast<int>(m_levels.size()) >= kSettingsFileDepthLimit) {
            return Fail("malformed: arrays and objects nest deeper than " +
                        std::to_string(kSettingsFileDepthLimit) + " levels");
        }
        m_levels.push_back({object, {}});
        // Only the second level decides the flag; deeper levels opened under other keys leave it
        // alone.
        if (m_levels.size() == 2) {
            m_settingsLevel = settings;
        }
        m_setting = nullptr;
        return true;
    }

    bool Close()
    {
        m_levels.pop_back();
        m_setting = nullptr;
        // Back at the top level the flag must fall, or the next object there could pass for
        // "settings".
        if (m_levels.size() < 2) {
            m_settingsLevel = false;
        }
        return true;
    }

    std::string m_name;
    SettingsInput &m_input;
    std::string &m_error;
    std::vector<Level> m_levels;
    std::string m_key;                          // the last key of the innermost object
    const FontSettingInfo *m_setting = nullptr; // the setting whose value comes next
    bool m_settingsLevel = false;               // the second level is the "settings" object
    bool m_sawSettings = false;
};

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
        const std::string quoted = "\"" + tools::Shorten(assignment, kQuoteLimit) + "\"";
        // Splits at the first '=', so "111=3=4" gives the number "111" and the value "3=4", which
        // ParseSettingValue gets whole.
        std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            error = quoted + " is not NUMBER=VALUE (for example 111=3)";
            return std::nullopt;
        }
        std::string number = assignment.substr(0, equals);
        std::string value = assignment.substr(equals + 1);
        const FontSettingInfo *info = FindSetting(number);
        if (info == nullptr) {
            error = quoted + ": " + kOnlyFour;
            return std::nullopt;
        }
        std::optional<unsigned> parsed = tools::ParseSettingValue(value);
        if (!parsed) {
            error = quoted + ": the value must be a whole number from 0 to 65535";
            return std::nullopt;
        }
        // The argument itself serves as the place in the message: after 111=3, the argument 111=4
        // gives "111=4": setting 111 given twice.
        if (!Store(input, *info, static_cast<std::uint16_t>(*parsed), quoted, error)) {
            return std::nullopt;
        }
    }
    return input;
}

std::optional<SettingsInput> ParseSettingsJson(const std::string &text, const std::string &name,
                                               std::string &error)
{
    SettingsInput input;
    // Needed before the reader runs: Fail does not replace an existing text, and the check after
    // the parse takes a non-empty error as failure.
    error.clear();
    SettingsReader reader(name, input, error);
    bool parsed = nlohmann::json::sax_parse(text, &reader);
    if (!parsed || !error.empty()) {
        if (error.empty()) {
            error = name + ": malformed, not valid JSON";
        }
        return std::nullopt;
    }
    // Valid JSON such as {} gets this far without a fault, so the missing object is noticed only
    // here.
    if (!reader.SawSettings()) {
        error = name + ": " + kNotAFile;
        return std::nullopt;
    }
    // {"settings": {}} and {"settings": {"111": null}} both end here; skipped tells them apart for
    // the message.
    if (input.order.empty()) {
        error = name + (input.skipped.empty() ? ": \"settings\" holds no value to write"
                                              : ": \"settings\" holds no value to write, only "
                                                "null for settings that were not read");
        return std::nullopt;
    }
    return input;
}

std::optional<SettingsInput> LoadSettingsFile(const std::string &path,
                                              const tools::WaitLimits &limits, tools::InputEnd &end,
                                              std::string &error)
{
    tools::TextInputRequest request;
    request.path = path;
    request.limit = kSettingsFileLimit;
    request.limits = limits;
    std::string text;
    end = tools::ReadTextInput(request, text, error);
    const std::string name = tools::InputName(path);
    // Replaces the reader's error for this case only; for other endings the text from
    // ReadTextInput stands.
    if (end == tools::InputEnd::TooLarge) {
        error = name + ": larger than the limit of " + std::to_string(kSettingsFileLimit / 1024) +
                " KiB: not a file that quillor get --json wrote";
    }
    if (end != tools::InputEnd::Read) {
        return std::nullopt;
    }
    // When the content is refused, end stays Read, so a caller can tell a bad file from a stopped
    // or late read.
    return ParseSettingsJson(text, name, error);
}

// Drops end, so callers of this form have only the error text to go by.
std::optional<SettingsInput> LoadSettingsFile(const std::string &path, std::string &error)
{
    tools::InputEnd end = tools::InputEnd::Read;
    return LoadSettingsFile(path, tools::WaitLimits{}, end, error);
}

} // namespace quillor::cli
