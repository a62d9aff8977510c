/*
 * Turns a decoded command into one line of log text. The name for its kind comes first, then
 * whatever parameters that kind carries, then the received bytes in hex. Where the item list or
 * the dump is cut short, the full count is added, so the true size can still be read from the log.
 */
#include "command.h"

#include "hex.h"

namespace quillor::sim {
namespace {

// A log line names at most this many items of a set-values command and dumps
// at most this many bytes of a command: a command of 65535 bytes is told in
// one short line, with its length.
constexpr std::size_t kMaxDescribedItems = 16;
constexpr std::size_t kMaxDumpedBytes = 32;

} // namespace

// The names are string literals, so the pointer stays valid for the whole run. The switch has no
// default, which lets a compiler that checks enum switches point out a kind without a name.
const char *CommandName(CommandKind kind)
{
    switch (kind) {
    case CommandKind::Text:
        return "text";
    case CommandKind::LineFeed:
        return "LF (line feed)";
    case CommandKind::Reset:
        return "ESC @ (reset)";
    case CommandKind::StandardMode:
        return "ESC S (standard mode)";
    case CommandKind::PrintPosition:
        return "GS T (print position to the start of the line)";
    case CommandKind::Justification:
        return "ESC a (justification)";
    case CommandKind::PrintMode:
        return "ESC ! (print mode)";
    case CommandKind::SelectFont:
        return "ESC M (select font)";
    case CommandKind::UserCharacterSet:
        return "ESC % (user-defined character set)";
    case CommandKind::CancelKanji:
        return "FS . (cancel Kanji character mode)";
    case CommandKind::Cut:
        return "GS V (cut)";
    case CommandKind::EnterUserSetting:
        return "GS ( E fn 1 (enter user setting mode)";
    case CommandKind::LeaveUserSetting:
        return "GS ( E fn 2 (leave user setting mode)";
    case CommandKind::SetValues:
        return "GS ( E fn 5 (set customized values)";
    case CommandKind::RequestValue:
        return "GS ( E fn 6 (request a customized value)";
    case CommandKind::NotUnderstood:
        return "not understood";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

std::string Describe(const Command &command)
{
    std::string text = CommandName(command.kind);
    switch (command.kind) {
    // Text returns early: its length is told, but its bytes are not dumped.
    case CommandKind::Text:
        text += " of " + std::to_string(command.bytes.size()) + " bytes";
        return text;
    case CommandKind::PrintPosition:
    case CommandKind::Justification:
    case CommandKind::PrintMode:
    case CommandKind::SelectFont:
    case CommandKind::UserCharacterSet:
    case CommandKind::Cut:
        // The parameter is shown as the decimal value of the received byte, so ESC a with the
        // digit '1' reads 49 and with the byte 01h reads 1.
        text += " " + std::to_string(command.parameter);
        break;
    case CommandKind::RequestValue:
        text += ": setting " + std::to_string(command.parameter);
        break;
    case CommandKind::SetValues:
        text += ":";
        for (std::size_t i = 0; i < command.values.size() && i < kMaxDescribedItems; ++i) {
            const SettingValue &item = command.values[i];
            text += " " + std::to_string(item.setting) + "=" + std::to_string(item.value);
        }
        // The number is the total, not the remainder: 20 items show the first 16 and then "... (20
        // items)".
        if (command.values.size() > kMaxDescribedItems) {
            text += " ... (" + std::to_string(command.values.size()) + " items)";
        }
        break;
    case CommandKind::NotUnderstood:
        text += ": " + command.reason;
        break;
    // The remaining kinds carry no parameter, so the name and the dump say it all.
    default:
        break;
    }
    // A command of exactly 32 bytes is still dumped whole; one of 40 shows its first 32 bytes and
    // "(40 bytes)".
    if (command.bytes.size() > kMaxDumpedBytes) {
        return text + " [" + tools::Hex(command.bytes.data(), kMaxDumpedBytes) + " ...] (" +
               std::to_string(command.bytes.size()) + " bytes)";
    }
    return text + " [" + tools::Hex(command.bytes) + "]";
}

} // namespace quillor::sim
