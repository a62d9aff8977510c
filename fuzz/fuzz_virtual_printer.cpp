// The virtual printer's decoder and model, fed a byte stream through its
// in-process front in pieces, with faults, and audited through its observer:
// every byte sent is told exactly once, in order, as a command carried out,
// ignored or not understood (a set-values command with settings outside the
// table is told ignored for those, then carried out for the rest); what it
// tells and keeps grows with the input, never faster; replies answer
// requests; pages hold printable bytes only, numbered on by one.
//
// Input: byte 0, the faults (bit 0 no-reply, 1 other-setting, 2 garbled,
// 3 no-ack, 4 drop-after byte 2, 5 busy byte 2 % 8, 6 partial byte 2 % 16);
// byte 1, the size of each write (0: the whole stream at once); byte 2, the
// count of the drop, busy and partial faults; byte 3, how many reply bytes
// each read takes (0: all); the rest, the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Quillor.h"
#include "direct_front.h"
#include "fuzz_check.h"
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
    return 0;
}
