/*
 * Runs the printer as a state machine fed by bytes. Receive passes them to the decoder, whose
 * callback counts commands for the drop fault and hands each one to Execute; from there a command
 * changes the print state, the line and page, or the settings, and may queue bytes in m_reply,
 * where they wait for TakeReply. Observers are told through Notify, and two of their calls may
 * alter the settings table itself. StartConnection clears the decoder, the replies and the drop
 * count, and EndConnection the unfinished page and line, so a connection needs both.
 */
#include "virtual_printer.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quillor::sim {

const Bytes kAcknowledgement = {0x37, 0x20, 0x00};

namespace {

// What a printer that does not acknowledge sends instead: NAK and NUL.
const Bytes kRefusal = {0x15, 0x00};
// Stands between the setting number and the value in a value reply.
constexpr std::uint8_t kSeparator = 0x1F;
constexpr std::uint8_t kGarbledSeparator = 0x20;

// The setting that the other-setting fault answers for: the next one of the
// table, so the reply is well formed but for the wrong number.
std::uint8_t OtherSetting(const SettingsTable &table, std::uint8_t setting)
{
    // Wraps round to the first entry after the last: with the default table 8 gives 9, and 126
    // gives 3. The table must not be empty, which holds because the caller has just found the
    // setting in it.
    auto next = table.upper_bound(setting);
    return next != table.end() ? next->first : table.begin()->first;
}

} // namespace

// An observer must not add or replace observers while it is being told, because that would change
// the vector under this loop.
template <typename Tell> void VirtualPrinter::Notify(Tell tell)
{
    for (PrinterObserver *observer : m_observers) {
        tell(*observer);
    }
}

void VirtualPrinter::SetObserver(PrinterObserver *observer)
{
    m_observers.clear();
    if (observer != nullptr) {
        m_observers.push_back(observer);
    }
}

Bytes ValueReply(unsigned setting, unsigned value)
{
    // The numbers go out as ASCII digits without padding: setting 112 with value 1 becomes 37 27
    // 31 31 32 1F 31 00.
    Bytes reply = {0x37, 0x27};
    for (char digit : std::to_string(setting)) {
        reply.push_back(static_cast<std::uint8_t>(digit));
    }
    reply.push_back(kSeparator);
    for (char digit : std::to_string(value)) {
        reply.push_back(static_cast<std::uint8_t>(digit));
    }
    reply.push_back(0x00);
    return reply;
}

VirtualPrinter::VirtualPrinter(Faults faults, SettingsTable settings)
    : m_faults(std::move(faults)), m_settings(std::move(settings))
{
    // Matches the rule in Cut that a page's number is the count of pages printed plus one.
    m_page.number = 1;
}

void VirtualPrinter::StartConnection()
{
    m_decoder.Reset();
    m_reply.clear();
    m_connectionCommands = 0;
    m_dropped = false;
}

void VirtualPrinter::Receive(const std::uint8_t *data, std::size_t length)
{
    if (m_dropped) {
        return;
    }
    m_decoder.Feed(data, length, [this](const Command &command) {
        // Text runs do not count towards the drop fault and still print once its limit is reached.
        // With dropAfter at 2, two commands are carried out and the third drops the connection
        // without being executed.
        if (command.kind != CommandKind::Text) {
            if (m_faults.dropAfter && m_connectionCommands >= *m_faults.dropAfter) {
                // The decoder drops the rest of the stream.
                m_dropped = true;
                // Replies that the front has not taken yet are lost with the connection.
                m_reply.clear();
                Notify([&](PrinterObserver &observer) { observer.OnDrop(); });
                return false;
            }
            ++m_connectionCommands;
        }
        Execute(command);
        return true;
    });
}

void VirtualPrinter::EndConnection()
{
    // The number survives because the dropped page was not printed; the next connection's first
    // page takes it over.
    std::size_t number = m_page.number;
    m_page = {};
    m_page.number = number;
    m_line = {};
    m_lineStarted = false;
}

void VirtualPrinter::EndOfInput()
{
    // What the decoder still holds can no longer be completed, so it is counted and told as not
    // understood, not executed.
    for (const Command &command : m_decoder.Finish()) {
        NotUnderstood(command);
    }
}

std::size_t VirtualPrinter::TakeReply(std::uint8_t *out, std::size_t capacity)
{
    // A reply may be longer than capacity; the rest stays queued in order for the next call.
    std::size_t n = std::min(capacity, m_reply.size());
    std::copy_n(m_reply.begin(), n, out);
    m_reply.erase(m_reply.begin(), m_reply.begin() + static_cast<long>(n));
    return n;
}

void VirtualPrinter::Execute(const Command &command)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new command kind that was forgotten here.
    switch (command.kind) {
    case CommandKind::NotUnderstood:
        NotUnderstood(command);
        return;
    case CommandKind::Cut:
        // Told before the page it ends, so that logs read in order.
        Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
        Cut();
        return;
    case CommandKind::EnterUserSetting:
        EnterUserSettingMode(command);
        return;
    case CommandKind::LeaveUserSetting:
        LeaveUserSettingMode(command);
        return;
    case CommandKind::SetValues:
        SetValues(command);
        return;
    case CommandKind::RequestValue:
        AnswerValueRequest(command);
        return;
    case CommandKind::Text:
    case CommandKind::LineFeed:
    case CommandKind::Reset:
    case CommandKind::StandardMode:
    case CommandKind::PrintPosition:
    case CommandKind::Justification:
    case CommandKind::PrintMode:
    case CommandKind::SelectFont:
    case CommandKind::UserCharacterSet:
    case CommandKind::CancelKanji:
        ApplyPrintCommand(command);
        Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
        return;
    }
}

void VirtualPrinter::ApplyPrintCommand(const Command &command)
{
    switch (command.kind) {
    case CommandKind::Text:
        Print(command.bytes);
        break;
    case CommandKind::LineFeed:
        EndLine();
        break;
    case CommandKind::Reset:
        // Back to font A, left justification and kanji on. The line is discarded, but finished
        // lines of the page, user setting mode and the settings stay.
        m_state = PrintState{};
        m_line = {};
        m_lineStarted = false;
        break;
    case CommandKind::PrintPosition:
        // To the start of the line: what the line held so far is cleared.
        m_line.text.clear();
        m_line.fonts.clear();
        // The next text then takes its line font afresh from the print state.
        m_lineStarted = false;
        break;
    case CommandKind::Justification:
        // Only the low four bits count, so 01h and the digit 1 (31h) both give 1.
        m_state.justification = static_cast<std::uint8_t>(command.parameter & 0x0F);
        break;
    case CommandKind::PrintMode:
        m_state.printMode = command.parameter;
        // Bit 0 of the mode also selects the font, so this command overrides an earlier font
        // selection, and a later one overrides it in turn.
        m_state.font = (command.parameter & 0x01) != 0 ? 'B' : 'A';
        break;
    case CommandKind::SelectFont:
        m_state.font = (command.parameter & 0x01) != 0 ? 'B' : 'A';
        break;
    case CommandKind::UserCharacterSet:
        m_state.userCharacterSet = (command.parameter & 0x01) != 0;
        break;
    case CommandKind::CancelKanji:
        m_state.kanji = false;
        break;
    default:   // standard mode changes nothing that the model keeps; Execute
        break; // hands over no other kind
    }
}

void VirtualPrinter::EnterUserSettingMode(const Command &command)
{
    // The refusal leaves the mode as it was. With both faults set, the host gets neither an
    // acknowledgement nor a NAK.
    if (m_faults.noAcknowledgement) {
        if (!m_faults.noReply) {
            Reply(kRefusal);
        }
        Ignore(command, "the no-ack fault refuses user setting mode");
        return;
    }
    // The mode is entered even when the no-reply fault keeps the acknowledgement back.
    m_userSettingMode = true;
    if (!m_faults.noReply) {
        Reply(kAcknowledgement);
    }
    Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
}

void VirtualPrinter::LeaveUserSettingMode(const Command &command)
{
    if (!m_userSettingMode) {
        Ignore(command, "the printer is not in user setting mode");
        return;
    }
    m_userSettingMode = false;
    Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
}

void VirtualPrinter::AnswerValueRequest(const Command &command)
{
    // Must come before the lookup: an observer may rewrite the table here, which could change the
    // answer and would leave an iterator found earlier dangling.
    Notify([&](PrinterObserver &observer) { observer.OnValueRequest(m_settings); });
    auto found = m_settings.find(command.parameter);
    if (found == m_settings.end()) {
        Ignore(command,
               "setting " + std::to_string(command.parameter) + " is not in the table; no reply");
        return;
    }
    // Told before the faults apply, so the request counts as carried out even when no reply
    // follows.
    Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
    if (m_faults.noReply) {
        return;
    }
    std::uint8_t setting = command.parameter;
    std::uint16_t value = found->second;
    if (m_faults.otherSetting) {
        setting = OtherSetting(m_settings, setting);
        // The value belongs to the setting that is answered, not to the one requested: asking the
        // default table for 8 yields 9 with value 3.
        value = m_settings.at(setting);
    }
    Bytes reply = ValueReply(setting, value);
    if (m_faults.garbledReply) {
        // Touches just the separator, since the other bytes of a reply are 37h, 27h, digits and
        // the closing zero.
        std::replace(reply.begin(), reply.end(), kSeparator, kGarbledSeparator);
    }
    Reply(reply);
}

void VirtualPrinter::SetValues(const Command &command)
{
    if (!m_userSettingMode) {
        Ignore(command, "set values are taken only in user setting mode");
        return;
    }
    // The items outside the table, told once for the whole command: a
    // command of many such items costs one copy and one line, not one each.
    Command outside;
    std::string numbers;
    for (const SettingValue &item : command.values) {
        if (m_settings.count(item.setting) == 0) {
            outside.values.push_back(item);
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(item.setting);
        }
    }
    if (!outside.values.empty()) {
        outside.kind = command.kind;
        outside.bytes = command.bytes;
        Ignore(outside, (outside.values.size() == 1 ? "setting " : "settings ") + numbers +
                            (outside.values.size() == 1 ? " is" : " are") + " not in the table");
    }
    SettingsTable carried;
    for (const SettingValue &item : command.values) {
        if (m_settings.count(item.setting) != 0) {
            // If a command names a setting twice, the later value wins.
            carried[item.setting] = item.value;
        }
    }
    // Taken before the observers run, since they may already change the table; the comparison
    // below then sees their changes as well as the printer's own.
    const SettingsTable before = m_settings;
    bool kept = false;
    Notify([&](PrinterObserver &observer) {
        // The call stands on the left of the or, so every observer is asked even after one has
        // returned true.
        kept = observer.OnValuesSet(carried, m_settings) || kept;
    });
    // When an observer kept the values, the table already holds what was stored, and applying the
    // carried ones would overwrite that.
    for (const auto &[setting, value] : kept ? SettingsTable() : carried) {
        m_settings[setting] = value;
    }
    Notify([&](PrinterObserver &observer) { observer.OnCommand(command); });
    if (m_settings != before) {
        Notify([&](PrinterObserver &observer) { observer.OnSettingsChanged(m_settings); });
    }
}

void VirtualPrinter::Print(const Bytes &text)
{
    if (!m_lineStarted) {
        // The line's own font is that of its first text; later font changes show only in the font
        // letters kept per byte.
        m_line.font = m_state.font;
        m_lineStarted = true;
    }
    // The inner minimum keeps the unsigned subtraction from wrapping. With 1000 bytes held and 100
    // arriving, room is 24 and the other 76 are dropped.
    std::size_t room = kMaxLineBytes - std::min(kMaxLineBytes, m_line.text.size());
    std::size_t kept = std::min(room, text.size());
    m_line.text.insert(m_line.text.end(), text.begin(), text.begin() + static_cast<long>(kept));
    // One letter for each byte kept, so text and fonts stay equally long.
    m_line.fonts.append(kept, m_state.font);
}

void VirtualPrinter::EndLine()
{
    // A feed without text makes an empty line, which still needs a font to give it a height.
    if (!m_lineStarted) {
        m_line.font = m_state.font;
    }
    if (m_page.lines.size() < kMaxPageLines) {
        m_page.lines.push_back(std::move(m_line));
    }
    // Runs for a line past the page limit too, so its text does not leak into the next one.
    m_line = {};
    m_lineStarted = false;
}

void VirtualPrinter::Cut()
{
    // The cut prints what the line holds before it cuts.
    if (m_lineStarted) {
        EndLine();
    }
    ++m_pagesPrinted;
    Notify([&](PrinterObserver &observer) { observer.OnPage(m_page); });
    // The new page is set up only after the observers have seen the finished one, which they get
    // by reference. A cut without any lines still yields a page.
    m_page = {};
    m_page.number = m_pagesPrinted + 1;
}

void VirtualPrinter::Reply(const Bytes &bytes)
{
    m_reply.insert(m_reply.end(), bytes.begin(), bytes.end());
}

void VirtualPrinter::NotUnderstood(const Command &command)
{
    ++m_notUnderstood;
    Notify([&](PrinterObserver &observer) { observer.OnNotUnderstood(command); });
}

void VirtualPrinter::Ignore(const Command &command, const std::string &why)
{
    Notify([&](PrinterObserver &observer) { observer.OnIgnored(command, why); });
}

} // namespace quillor::sim
