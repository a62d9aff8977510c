// One command of the printer's byte stream, as the decoder recognised it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillor::sim {

using Bytes = std::vector<std::uint8_t>;

enum class CommandKind {
    Text,             // a run of printable bytes, 20h to FFh
    LineFeed,         // LF
    Reset,            // ESC @
    StandardMode,     // ESC S
    PrintPosition,    // GS T n: to the start of the line, the line's buffer cleared
    Justification,    // ESC a n
    PrintMode,        // ESC ! n
    SelectFont,       // ESC M n
    UserCharacterSet, // ESC % n
    CancelKanji,      // FS .
    Cut,              // GS V m [n]
    EnterUserSetting, // GS ( E fn 1 "IN"
    LeaveUserSetting, // GS ( E fn 2 "OUT"
    SetValues,        // GS ( E fn 5, then setting and value (low byte first) per item
    RequestValue,     // GS ( E fn 6 a
    NotUnderstood,    // anything else, with the reason
};

struct SettingValue {
    std::uint8_t setting = 0;
    std::uint16_t value = 0;

    bool operator==(const SettingValue &other) const
    {
        return setting == other.setting && value == other.value;
    }
};

struct Command {
    CommandKind kind = CommandKind::NotUnderstood;
    Bytes bytes;                      // exactly as received
    std::uint8_t parameter = 0;       // n of ESC a/!/M/%, GS T; m of GS V; a of a request
    std::vector<SettingValue> values; // SetValues
    std::string reason;               // NotUnderstood
};

// "ESC M (select font)" and the like, for logs.
const char *CommandName(CommandKind kind);

// One line for logs: the name, the parameters and the bytes in hex.
std::string Describe(const Command &command);

} // namespace quillor::sim
