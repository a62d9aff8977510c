// The printer's side of the protocol: takes the host's bytes, keeps the
// customized settings, user setting mode and the print state, answers the
// requests that get an answer, and prints lines onto pages that cuts end.
//
// The model knows no transport. Its fronts (in process, or a stream such as
// a TCP connection or a terminal) hand it bytes, take its reply bytes and act
// on its drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "command.h"
#include "decoder.h"
#include "faults.h"
#include "page.h"
#include "settings_table.h"

namespace quillor::sim {

// The print state that commands change.
struct PrintState {
    char font = 'A';                // 'A' or 'B', from ESC M or bit 0 of ESC !
    std::uint8_t printMode = 0;     // ESC ! n
    std::uint8_t justification = 0; // ESC a n: 0 left, 1 centre, 2 right
    bool userCharacterSet = false;  // ESC % 1
    bool kanji = true;              // until FS . cancels it
};

// Told of what the printer does; every method has an empty default.
class PrinterObserver {
public:
    virtual ~PrinterObserver() = default;
    // Every command understood and carried out, text runs included.
    virtual void OnCommand(const Command &) {}
    // Bytes that are no command of this printer, with the reason.
    virtual void OnNotUnderstood(const Command &) {}
    // A command understood but not carried out, with the reason (for
    // example set values outside user setting mode).
    virtual void OnIgnored(const Command &, const std::string &) {}
    // Before a value is answered: settings may be brought up to date with
    // where they are kept (a state file that other processes change too).
    virtual void OnValueRequest(SettingsTable &) {}
    // The values that a set-values command carried (those in the table),
    // before they are applied. An observer that keeps them (a state file)
    // stores them, sets settings to what is kept then (with other processes'
    // changes, and without these values when they could not be kept) and
    // returns true; otherwise the printer applies them itself.
    virtual bool OnValuesSet(const SettingsTable &, SettingsTable &) { return false; }
    virtual void OnSettingsChanged(const SettingsTable &) {}
    virtual void OnPage(const Page &) {}
    // The drop fault ended the connection.
    virtual void OnDrop() {}
};

class VirtualPrinter {
public:
    explicit VirtualPrinter(Faults faults = {}, SettingsTable settings = DefaultSettings());

    // Observers are told in the order they were added; not owned, each must
    // outlive the printer or be removed by SetObserver.
    void AddObserver(PrinterObserver &observer) { m_observers.push_back(&observer); }
    // The one observer from now on; null for none.
    void SetObserver(PrinterObserver *observer);

    // A new connection: the decoder and the unsent replies are cleared and the
    // drop fault counts from 0 again. Settings, mode and print state stay.
    void StartConnection();

    // The host's next bytes. Complete commands are carried out at once.
    void Receive(const std::uint8_t *data, std::size_t length);

    // The host closed the connection: a command that has begun is reported.
    void EndOfInput();

    // The connection has ended, however: the page that no cut ended is
    // dropped (a printer's buffer does not outlive its host's job).
    void EndConnection();

    // A page keeps at most this many lines, a line at most this many bytes:
    // a real printer's buffer is small, and a host that never cuts must not
    // fill the memory. What goes past is not kept.
    static constexpr std::size_t kMaxPageLines = 2000;
    static constexpr std::size_t kMaxLineBytes = 1024;

    // Takes up to capacity reply bytes; returns their number.
    std::size_t TakeReply(std::uint8_t *out, std::size_t capacity);
    std::size_t PendingReply() const { return m_reply.size(); }

    // The drop fault fired on this connection: the front closes it.
    bool Dropped() const { return m_dropped; }

    const SettingsTable &Settings() const { return m_settings; }
    bool InUserSettingMode() const { return m_userSettingMode; }
    const Faults &GetFaults() const { return m_faults; }
    std::size_t NotUnderstoodCount() const { return m_notUnderstood; }
    const PrintState &State() const { return m_state; }

private:
    void Execute(const Command &command);
    // Text, line feeds and the commands that change the print state.
    void ApplyPrintCommand(const Command &command);
    void EnterUserSettingMode(const Command &command);
    void LeaveUserSettingMode(const Command &command);
    void AnswerValueRequest(const Command &command);
    void SetValues(const Command &command);
    void Print(const Bytes &text);
    void EndLine();
    void Cut();
    void Reply(const Bytes &bytes);
    void NotUnderstood(const Command &command);
    void Ignore(const Command &command, const std::string &why);
    // Calls tell on every observer.
    template <typename Tell> void Notify(Tell tell);

    Faults m_faults;
    SettingsTable m_settings;
    std::vector<PrinterObserver *> m_observers;
    Decoder m_decoder;
    std::deque<std::uint8_t> m_reply;

    bool m_userSettingMode = false;
    PrintState m_state;

    PrintedLine m_line;
    bool m_lineStarted = false;
    Page m_page;
    std::size_t m_pagesPrinted = 0;

    unsigned m_connectionCommands = 0;
    bool m_dropped = false;
    std::size_t m_notUnderstood = 0;
};

// The reply to a value request, as the printer writes it: 37 27, the
// setting number in decimal digits, 1F, the value in decimal digits, 00.
Bytes ValueReply(unsigned setting, unsigned value);

// The acknowledgement of user setting mode: 37 20 00.
extern const Bytes kAcknowledgement;

} // namespace quillor::sim
