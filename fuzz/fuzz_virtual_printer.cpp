// The virtual printer's decoder and model, fed a byte stream through its
// in-process front in pieces, with faults, and audited through its observer:
// every byte sent is told exactly once, in order, as a command carried out,
// ignored or not understood (a set-values command with settings outside the
// table is told ignored for those, then carried out for the rest); what it
// tells and keeps grows with the input, never faster; replies answer
// requests; pages hold printable bytes only, numbered on by one.
//
// The same stream then goes through the stream front of the server, as a
// TCP connection's pieces on a clock of the target's own, with the server's
// log behind the printer: the connection ends by the idle timeout exactly
// when the host has sent nothing for that long, by the hold limit exactly
// when it has lasted that long while another host waits, never before; a
// set-values command stores what it carried; every reply carries the value
// stored at the time of its request (or the fault's reply); and the log
// stays within what its bounds allow for the stream's length and duration.
//
// Input: byte 0, the faults (bit 0 no-reply, 1 other-setting, 2 garbled,
// 3 no-ack, 4 drop-after byte 2, 5 busy byte 2 % 8, 6 partial byte 2 % 16);
// byte 1, the size of each write (0: the whole stream at once); byte 2, the
// count of the drop, busy and partial faults; byte 3, how many reply bytes
// each read takes (0: all), and for the stream front bits 0-2 the idle
// timeout and bits 3-5 the hold limit, in 100 ms (0: none); the rest, the
// stream. Before each piece of the stream the clock moves on by 10 ms times
// bits 0-5 of its first byte, and another host waits from the first piece
// whose first byte has bit 6 set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Quillor.h"
#include "direct_front.h"
#include "fuzz_check.h"
#include "server_log.h"
#include "stream_front.h"
#include "virtual_printer.h"

namespace {

using quillor::fuzz::Require;
using quillor::sim::Bytes;
using quillor::sim::Command;
using quillor::sim::CommandKind;

constexpr std::size_t kLayoutBytes = 4;
// The longest reason of a command not understood or ignored, beside the
// setting numbers that an ignored set-values command names.
constexpr std::size_t kLongestReason = 120;
// The most that a log line of a command holds beyond three characters per
// byte of it and its items: its name, its parameters and its reason.
constexpr std::size_t kDescriptionSlack = 80 + kLongestReason;
// The longest reply to one command: 37 27, 3 digits, 1F, 5 digits, 00.
constexpr std::size_t kLongestReply = 12;

quillor::sim::Faults FaultsOf(std::uint8_t bits, std::uint8_t count)
{
    quillor::sim::Faults faults;
    faults.noReply = (bits & 0x01) != 0;
    faults.otherSetting = (bits & 0x02) != 0;
    faults.garbledReply = (bits & 0x04) != 0;
    faults.noAcknowledgement = (bits & 0x08) != 0;
    if ((bits & 0x10) != 0) {
        faults.dropAfter = count;
    }
    if ((bits & 0x20) != 0) {
        faults.busyWrites = count % 8u;
    }
    if ((bits & 0x40) != 0) {
        faults.partialWrite = count % 16u;
    }
    return faults;
}

// Follows what the printer tells against the stream that was sent.
class Auditor : public quillor::sim::PrinterObserver {
public:
    Auditor(const quillor::sim::VirtualPrinter &printer, const Bytes &stream)
        : m_printer(printer), m_stream(stream)
    {
    }

    void OnCommand(const Command &command) override
    {
        Require(command.kind != CommandKind::NotUnderstood, "a command carried out is understood");
        if (m_retellPending) {
            Require(command.kind == CommandKind::SetValues && command.bytes == m_retold,
                    "a partly ignored set-values command is carried out next");
            m_retellPending = false;
            return;
        }
        Told(command);
        if (command.kind == CommandKind::RequestValue ||
            command.kind == CommandKind::EnterUserSetting) {
            ++m_answerable;
        }
    }

    void OnNotUnderstood(const Command &command) override
    {
        Require(command.kind == CommandKind::NotUnderstood && !command.reason.empty() &&
                    command.reason.size() <= kLongestReason,
                "what is not understood comes with a short reason");
        Require(!m_retellPending, "a partly ignored set-values command is carried out next");
        Told(command);
    }

    void OnIgnored(const Command &command, const std::string &why) override
    {
        Require(command.kind != CommandKind::NotUnderstood && !why.empty() &&
                    why.size() <= kLongestReason + 7 * command.values.size(),
                "an ignored command is understood and comes with a short reason");
        Require(!m_retellPending, "a partly ignored set-values command is carried out next");
        if (command.kind == CommandKind::SetValues && m_printer.InUserSettingMode()) {
            // Settings outside the table; the rest of the command is carried
            // out and told next.
            Require(!command.values.empty(), "ignored settings are named");
            Told(command);
            m_retellPending = true;
            m_retold = command.bytes;
            return;
        }
        Told(command);
        if (command.kind == CommandKind::EnterUserSetting) {
            ++m_answerable; // refused with NAK NUL
        }
    }

    void OnPage(const quillor::sim::Page &page) override
    {
        Require(page.number == ++m_pages, "pages are numbered on by one");
        for (const quillor::sim::PrintedLine &line : page.lines) {
            Require(line.text.size() == line.fonts.size(), "each printed byte has its font");
            for (std::uint8_t byte : line.text) {
                Require(byte >= 0x20, "a page holds printable bytes only");
            }
            for (char font : line.fonts) {
                Require(font == 'A' || font == 'B', "fonts are A or B");
            }
            m_printedBytes += line.text.size();
        }
        m_printedLines += page.lines.size();
    }

    void OnDrop() override
    {
        Require(!m_dropped, "the connection drops once");
        m_dropped = true;
    }

    // After the stream: each byte was told once, unless the connection
    // dropped first; what was told and kept grows with the stream only.
    void Finish(std::size_t replyBytes) const
    {
        Require(!m_retellPending, "a partly ignored set-values command is carried out next");
        Require(m_dropped == m_printer.Dropped(), "the drop is told");
        Require(m_dropped ? m_at <= m_stream.size() : m_at == m_stream.size(),
                "every byte is told as understood, ignored or not understood");
        Require(m_printedBytes <= m_textBytes && m_printedLines <= m_lineFeeds + m_pages,
                "pages hold no more than was sent");
        Require(replyBytes <= kLongestReply * m_answerable, "a reply answers a request");
    }

private:
    // The command is the next one of the stream.
    void Told(const Command &command)
    {
        Require(!command.bytes.empty() && command.bytes.size() <= m_stream.size() - m_at &&
                    std::equal(command.bytes.begin(), command.bytes.end(),
                               m_stream.begin() + static_cast<long>(m_at)),
                "a told command is the next bytes of the stream");
        m_at += command.bytes.size();
        Describe(command);
        if (command.kind == CommandKind::Text) {
            m_textBytes += command.bytes.size();
        } else if (command.kind == CommandKind::LineFeed) {
            ++m_lineFeeds;
        }
    }

    // The log line of the first command of each kind, as the fronts write
    // it: no longer than the command and its reason. (Once per kind: a line
    // for every byte of a stream of bytes not understood would cost more
    // than decoding them.)
    void Describe(const Command &command)
    {
        const auto kind = static_cast<unsigned>(command.kind);
        if ((m_describedKinds >> kind & 1u) != 0) {
            return;
        }
        m_describedKinds |= 1u << kind;
        const std::size_t length = quillor::sim::Describe(command).size();
        Require(length <=
                    3 * (command.bytes.size() + 3 * command.values.size()) + kDescriptionSlack,
                "a log line grows with its command only");
    }

    const quillor::sim::VirtualPrinter &m_printer;
    const Bytes &m_stream;
    std::size_t m_at = 0;
    std::uint32_t m_describedKinds = 0;
    std::size_t m_textBytes = 0;
    std::size_t m_lineFeeds = 0;
    std::size_t m_printedBytes = 0;
    std::size_t m_printedLines = 0;
    std::size_t m_pages = 0;
    std::size_t m_answerable = 0;
    bool m_retellPending = false;
    Bytes m_retold;
    bool m_dropped = false;
};

// ---------------------------------------------------------------------------
// The stream front.

std::int64_t g_now = 0;
std::int64_t Now() { return g_now; }

// A log file that only counts what is written to it.
std::FILE *CountingFile(std::size_t &bytes)
{
    cookie_io_functions_t functions{};
    functions.write = [](void *cookie, const char *, std::size_t size) -> ssize_t {
        *static_cast<std::size_t *>(cookie) += size;
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&bytes, "w", functions);
}

// Keeps the table that the printer should hold and the replies it should
// give, from the commands as the printer tells them.
class Shadow : public quillor::sim::PrinterObserver {
public:
    Shadow(const quillor::sim::VirtualPrinter &printer, const quillor::sim::Faults &faults)
        : m_printer(printer), m_faults(faults), m_table(printer.Settings())
    {
    }

    void OnCommand(const Command &command) override
    {
        if (command.kind == CommandKind::SetValues) {
            for (const quillor::sim::SettingValue &item : command.values) {
                if (m_table.count(item.setting) != 0) {
                    m_table[item.setting] = item.value;
                }
            }
        } else if (command.kind == CommandKind::EnterUserSetting && !m_faults.noReply) {
            Expect(quillor::sim::kAcknowledgement);
        } else if (command.kind == CommandKind::RequestValue && !m_faults.noReply) {
            std::uint8_t setting = command.parameter;
            if (m_faults.otherSetting) {
                auto next = m_table.upper_bound(setting);
                setting = next != m_table.end() ? next->first : m_table.begin()->first;
            }
            Bytes reply = quillor::sim::ValueReply(setting, m_table.at(setting));
            if (m_faults.garbledReply) {
                std::replace(reply.begin(), reply.end(), std::uint8_t{0x1F}, std::uint8_t{0x20});
            }
            Expect(reply);
        }
    }

    void OnIgnored(const Command &command, const std::string &) override
    {
        if (command.kind == CommandKind::EnterUserSetting && !m_faults.noReply) {
            Expect({0x15, 0x00});
        }
    }

    // After each piece: the printer holds what the commands carried.
    void Check() const
    {
        Require(m_printer.Settings() == m_table, "a set-values command stores what it carried");
    }
    // The replies of the last read are gone with a drop; those of the reads
    // before it were sent.
    void Dropped() { m_replies.resize(m_pieceStart); }
    void StartPiece() { m_pieceStart = m_replies.size(); }
    const Bytes &Replies() const { return m_replies; }

private:
    void Expect(const Bytes &reply)
    {
        m_replies.insert(m_replies.end(), reply.begin(), reply.end());
    }

    const quillor::sim::VirtualPrinter &m_printer;
    quillor::sim::Faults m_faults;
    quillor::sim::SettingsTable m_table;
    Bytes m_replies;
    std::size_t m_pieceStart = 0;
};

// The clock moves on to at, ticking the front on the way at each of its
// deadlines, and checks that it ends exactly when a rule says.
class StreamRun {
public:
    StreamRun(quillor::sim::StreamFront &front, const quillor::sim::StreamOptions &options)
        : m_front(front), m_options(options), m_started(front.WantsInput()), m_start(g_now),
          m_lastByte(g_now)
    {
    }

    void MoveTo(std::int64_t at)
    {
        for (;;) {
            const std::int64_t deadline = m_front.NextDeadline(m_waits);
            if (m_front.Ended() || deadline < 0 || deadline > at) {
                break;
            }
            Require(deadline >= g_now, "a deadline is not in the past");
            g_now = deadline;
            TickAndCheck();
        }
        g_now = std::max(g_now, at);
        TickAndCheck();
    }

    void HostWaits()
    {
        m_waits = true;
        TickAndCheck();
    }
    // The host sends; a piece not taken (held off, reply unsent) is offered
    // again after the host took the replies and the clock reached the front's
    // next deadline.
    void Send(const std::uint8_t *data, std::size_t length, Bytes &received)
    {
        while (!m_front.Ended()) {
            if (m_front.UnsentSize() > 0) {
                received.insert(received.end(), m_front.Unsent(),
                                m_front.Unsent() + m_front.UnsentSize());
                m_front.Sent(m_front.UnsentSize(), g_now);
            }
            if (m_front.WantsInput()) {
                m_front.Receive(data, length, g_now);
                m_lastByte = g_now;
                // The host takes its replies at once.
                received.insert(received.end(), m_front.Unsent(),
                                m_front.Unsent() + m_front.UnsentSize());
                m_front.Sent(m_front.UnsentSize(), g_now);
                if (!m_started) {
                    m_started = true;
                    m_start = g_now;
                }
                return;
            }
            const std::int64_t deadline = m_front.NextDeadline(m_waits);
            Require(deadline >= 0, "a front that takes no input has a deadline");
            MoveTo(deadline);
            if (!m_started && m_front.WantsInput()) {
                m_started = true;
                m_start = g_now;
                m_lastByte = g_now;
            }
        }
    }

private:
    void TickAndCheck()
    {
        const bool before = m_front.Ended();
        m_front.Tick(g_now, m_waits);
        if (!m_started && m_front.WantsInput()) {
            // The busy hold-off is over: the connection's clocks start.
            m_started = true;
            m_start = g_now;
            m_lastByte = g_now;
        }
        if (!m_started || before || m_front.UnsentSize() > 0) {
            return;
        }
        const bool idle =
            m_options.idleTimeoutMs > 0 && g_now - m_lastByte >= m_options.idleTimeoutMs;
        const bool held =
            m_options.holdLimitMs > 0 && m_waits && g_now - m_start >= m_options.holdLimitMs;
        Require(m_front.Ended() == (idle || held), "a connection ends exactly when a rule says");
        if (m_front.Ended()) {
            Require(m_front.End() == (idle ? quillor::sim::StreamEnd::Idle
                                           : quillor::sim::StreamEnd::HeldTooLong),
                    "the end names the rule");
        }
    }

    quillor::sim::StreamFront &m_front;
    quillor::sim::StreamOptions m_options;
    bool m_waits = false;
    bool m_started; // the connection's clocks run: no busy hold-off, or it is over
    std::int64_t m_start;
    std::int64_t m_lastByte;
};

void RunStreamFront(const quillor::sim::Faults &faults, std::size_t pieceSize, std::uint8_t timers,
                    const Bytes &stream)
{
    quillor::sim::StreamOptions options;
    options.idleTimeoutMs = 100 * (timers & 0x07);
    options.holdLimitMs = 100 * ((timers >> 3) & 0x07);
    g_now = 0;
    std::size_t logBytes = 0;
    std::FILE *logFile = CountingFile(logBytes);
    Require(logFile != nullptr, "the log opens");
    quillor::sim::ServerLog log(logFile, false, "", Now);
    quillor::sim::VirtualPrinter printer(faults);
    Shadow shadow(printer, faults);
    printer.AddObserver(log);
    printer.AddObserver(shadow);

    log.StartConnection();
    quillor::sim::StreamFront front(printer, options, g_now);
    StreamRun run(front, options);
    Bytes received;
    std::size_t at = 0;
    while (at < stream.size() && !front.Ended()) {
        const std::size_t length =
            pieceSize == 0 ? stream.size() - at : std::min(pieceSize, stream.size() - at);
        const std::uint8_t first = stream[at];
        run.MoveTo(g_now + 10 * (first & 0x3F));
        if ((first & 0x40) != 0) {
            run.HostWaits();
        }
        // The stream front reads at most its read size at a time.
        for (std::size_t done = 0; done < length && !front.Ended();) {
            const std::size_t part = std::min(front.ReadSize(), length - done);
            shadow.StartPiece();
            run.Send(stream.data() + at + done, part, received);
            done += part;
        }
        if (front.Ended() && front.End() == quillor::sim::StreamEnd::Dropped) {
            shadow.Dropped();
        }
        shadow.Check();
        at += length;
    }
    if (!front.Ended()) {
        received.insert(received.end(), front.Unsent(), front.Unsent() + front.UnsentSize());
        front.Sent(front.UnsentSize(), g_now);
        front.HostClosed();
    }
    Require(received == shadow.Replies(), "every reply carries the value stored at its request");
    front.Finish();
    log.EndConnection();
    std::fflush(logFile);

    // The log's bound: a burst and a rate of lines for the time the stream
    // took, each line at most its length, with a line of repeats and one of
    // what was left out beside each, and never more lines than the stream
    // had bytes to cause them.
    const std::size_t seconds = static_cast<std::size_t>(g_now / 1000) + 1;
    const std::size_t budgeted = std::min(quillor::sim::ServerLog::kBurstLines +
                                              quillor::sim::ServerLog::kLinesPerSecond * seconds,
                                          stream.size() + 1);
    const std::size_t kLineBytes = quillor::sim::ServerLog::kMaxLineBytes + 32;
    Require(logBytes <= kLineBytes * (3 * budgeted + seconds + 2),
            "the log stays within its bounds for the stream");
    std::fclose(logFile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kLayoutBytes) {
        return 0;
    }
    const quillor::sim::Faults faults = FaultsOf(data[0], data[2]);
    const std::size_t pieceSize = data[1];
    const std::uint32_t readSize = data[3];
    const Bytes stream(data + kLayoutBytes, data + size);

    quillor::sim::VirtualPrinter printer(faults);
    Auditor auditor(printer, stream);
    printer.SetObserver(&auditor);
    quillor::sim::DirectFront front(printer);
    const quillor::sim::SettingsTable table = printer.Settings();

    std::size_t replyBytes = 0;
    Bytes reply(readSize == 0 ? kLongestReply * (stream.size() + 1) : readSize);
    std::size_t at = 0;
    unsigned busyAnswers = 0;
    while (at < stream.size()) {
        const std::size_t left = stream.size() - at;
        const auto length =
            static_cast<std::uint32_t>(pieceSize == 0 || pieceSize > left ? left : pieceSize);
        std::uint32_t taken = 0;
        const std::uint32_t status = front.Write(stream.data() + at, length, &taken);
        if (status == QUILLOR_PORT_CLOSED) {
            Require(printer.Dropped() && taken == 0, "a closed write takes nothing");
            break;
        }
        if (status == QUILLOR_PORT_BUSY) {
            Require(taken == 0 && ++busyAnswers <= faults.busyWrites,
                    "busy answers take nothing and come first");
            continue;
        }
        Require(status == QUILLOR_PORT_OK && taken >= 1 && taken <= length &&
                    (faults.partialWrite == 0 || taken <= faults.partialWrite),
                "a write takes at least one byte and at most the fault's");
        at += taken;
        std::uint32_t count = 0;
        while (front.Read(reply.data(), static_cast<std::uint32_t>(reply.size()), &count) ==
               QUILLOR_PORT_OK) {
            Require(count >= 1 && count <= reply.size(), "a read counts what it delivered");
            replyBytes += count;
        }
    }
    if (!printer.Dropped()) {
        printer.EndOfInput();
    }
    replyBytes += printer.PendingReply();
    auditor.Finish(replyBytes);

    Require(printer.Settings().size() == table.size(), "the table keeps its settings");
    for (const auto &[setting, value] : printer.Settings()) {
        Require(table.count(setting) == 1, "the table keeps its settings");
        (void)value;
    }

    RunStreamFront(faults, pieceSize, data[3], stream);
    return 0;
}
