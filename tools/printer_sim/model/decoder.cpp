/*
 * Recognises a command by its first byte and passes ESC, GS and FS on to a function of their own.
 * These functions return the number of bytes used, and 0 means that more bytes are needed to
 * decide. Feed repeats this over the new bytes, or over the kept tail joined with them, and keeps
 * what is still undecided. Accepted and refused commands both end in Reader::Emit, which copies
 * their bytes into the reused Command. Refused bytes count as used, so decoding goes on behind
 * them.
 */
#include "decoder.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillor::sim {
namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kFs = 0x1C;
constexpr std::uint8_t kGs = 0x1D;

// There is no upper limit: 7Fh and 80h to FFh are text as well.
bool IsPrintable(std::uint8_t byte) { return byte >= 0x20; }

std::string HexByte(std::uint8_t byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[byte >> 4], kDigits[byte & 0x0F]} + "h";
}

// What a byte is called in a reason: "ESC", "1Fh" or "'z' (7Ah)".
std::string ByteName(std::uint8_t byte)
{
    // The range starts at 21h because a quoted space would be hard to see; a space is named "20h".
    if (byte >= 0x21 && byte <= 0x7E) {
        return std::string("'") + static_cast<char>(byte) + "' (" + HexByte(byte) + ")";
    }
    return HexByte(byte);
}

// The bytes that a command starts at, and the command that they make.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t length, Command &out)
        : m_data(data), m_length(length), m_out(out)
    {
    }

    // At does not check its index, so a decoder must ask Has for the bytes it is going to read. A
    // false answer normally becomes a return of 0, which makes Feed wait.
    bool Has(std::size_t n) const { return m_length >= n; }
    std::uint8_t At(std::size_t i) const { return m_data[i]; }

    std::size_t Emit(CommandKind kind, std::size_t length, std::uint8_t parameter = 0)
    {
        m_out.kind = kind;
        // Copies the bytes, since the input may be gone or moved once the command has been handed
        // on. The length must lie within the bytes that Has confirmed.
        m_out.bytes.assign(m_data, m_data + length);
        m_out.parameter = parameter;
        return length;
    }

    // The reason is the parts joined, written into the reused command so that
    // a refusal allocates nothing once its buffer has grown.
    std::size_t Refuse(std::size_t length, std::initializer_list<std::string_view> reason)
    {
        // Appends, so it relies on DecodeOne having emptied the reason of the command before.
        for (std::string_view part : reason) {
            m_out.reason.append(part);
        }
        return Emit(CommandKind::NotUnderstood, length);
    }

    Command &Out() { return m_out; }

private:
    const std::uint8_t *m_data;
    std::size_t m_length;
    Command &m_out;
};

// ESC n with one parameter byte p: takes p when accept(p) says so.
template <typename Accept>
std::size_t OneParameter(Reader &in, CommandKind kind, const char *name, Accept accept)
{
    if (!in.Has(3)) {
        return 0;
    }
    std::uint8_t p = in.At(2);
    if (!accept(p)) {
        // All three bytes are refused together; otherwise the parameter would be decoded next as
        // text or as a command of its own.
        return in.Refuse(
            3, {name, " with parameter ", std::to_string(p), ", which this printer does not take"});
    }
    return in.Emit(kind, 3, p);
}

std::size_t DecodeEsc(Reader &in)
{
    if (!in.Has(2)) {
        return 0;
    }
    switch (in.At(1)) {
    case '@':
        return in.Emit(CommandKind::Reset, 2);
    case 'S':
        return in.Emit(CommandKind::StandardMode, 2);
    case 'a':
        // Takes the numbers 0 to 2 and the digits '0' to '2'. The byte is kept as received, so 1
        // and '1' (49) reach the command as different parameters.
        return OneParameter(in, CommandKind::Justification, "ESC a",
                            [](std::uint8_t p) { return p <= 2 || (p >= '0' && p <= '2'); });
    case '!':
        return OneParameter(in, CommandKind::PrintMode, "ESC !", [](std::uint8_t) { return true; });
    case 'M':
        return OneParameter(in, CommandKind::SelectFont, "ESC M", [](std::uint8_t p) {
            return p == 0 || p == 1 || p == '0' || p == '1';
        });
    case '%':
        return OneParameter(in, CommandKind::UserCharacterSet, "ESC %",
                            [](std::uint8_t) { return true; });
    default:
        // Which parameters an unknown command has cannot be told, so just the two bytes are used
        // and decoding resumes at the third.
        return in.Refuse(
            2, {"ESC followed by ", ByteName(in.At(1)), " is no command of this printer"});
    }
}

// GS ( E pL pH fn data: the customized-value family.
std::size_t DecodeCustomizedValue(Reader &in, std::size_t length)
{
    // The 5 bytes are GS ( E pL pH. DecodeGs has already made sure that all of total has arrived,
    // so nothing below needs to wait or to ask Has again.
    std::size_t total = 5 + length;
    if (length == 0) {
        return in.Refuse(total, {"GS ( E without a function byte"});
    }
    std::uint8_t fn = in.At(5);
    auto data = [&](std::size_t i) { return in.At(6 + i); };
    // Cannot wrap round, since a length of 0 was refused above. From here on, data(0) is the byte
    // after fn.
    std::size_t dataLength = length - 1;
    switch (fn) {
    case 1:
        if (dataLength == 2 && data(0) == 'I' && data(1) == 'N') {
            return in.Emit(CommandKind::EnterUserSetting, total);
        }
        return in.Refuse(total, {"GS ( E fn 1 must carry exactly \"IN\""});
    case 2:
        if (dataLength == 3 && data(0) == 'O' && data(1) == 'U' && data(2) == 'T') {
            return in.Emit(CommandKind::LeaveUserSetting, total);
        }
        return in.Refuse(total, {"GS ( E fn 2 must carry exactly \"OUT\""});
    case 5: {
        // Zero is tested by itself because 0 % 3 is 0 and would pass as a whole number of items.
        if (dataLength == 0 || dataLength % 3 != 0) {
            return in.Refuse(total, {"GS ( E fn 5 must carry one or more items of 3 bytes, not ",
                                     std::to_string(dataLength), " bytes"});
        }
        std::vector<SettingValue> &values = in.Out().values;
        for (std::size_t i = 0; i < dataLength; i += 3) {
            // The low byte comes first: the item 05h 01h 02h becomes setting 5 with the value 1 +
            // 2 * 256 = 513. The list was emptied by DecodeOne, so it holds this command's items
            // only.
            values.push_back({data(i), static_cast<std::uint16_t>(data(i + 1) | data(i + 2) << 8)});
        }
        return in.Emit(CommandKind::SetValues, total);
    }
    case 6:
        if (dataLength == 1) {
            return in.Emit(CommandKind::RequestValue, total, data(0));
        }
        return in.Refuse(total, {"GS ( E fn 6 must carry exactly one setting number"});
    default:
        return in.Refuse(
            total, {"GS ( E function ", std::to_string(fn), " is not one this printer offers"});
    }
}

std::size_t DecodeGs(Reader &in)
{
    if (!in.Has(2)) {
        return 0;
    }
    switch (in.At(1)) {
    case 'T':
        return OneParameter(in, CommandKind::PrintPosition, "GS T", [](std::uint8_t p) {
            return p == 0 || p == 1 || p == '0' || p == '1';
        });
    case 'V': {
        if (!in.Has(3)) {
            return 0;
        }
        std::uint8_t m = in.At(2);
        if (m == 0 || m == 1 || m == '0' || m == '1') {
            return in.Emit(CommandKind::Cut, 3, m);
        }
        if (m == 'A' || m == 'B') {
            // These two modes have a fourth byte, n. It is kept in the command's bytes, while the
            // parameter is m alone.
            return in.Has(4) ? in.Emit(CommandKind::Cut, 4, m) : 0;
        }
        return in.Refuse(
            3, {"GS V with mode ", std::to_string(m), ", which this printer does not take"});
    }
    case '(': {
        // Every GS ( command carries its parameter length in pL pH.
        if (!in.Has(5)) {
            return 0;
        }
        // pL is the low byte: 03h 01h gives 3 + 256 = 259 data bytes, so the whole command takes
        // 264.
        std::size_t length = static_cast<std::size_t>(in.At(3) | in.At(4) << 8);
        // Waits for the whole block before looking at its family, so that an unknown one can be
        // skipped with its data instead of having that data decoded as text or commands.
        if (!in.Has(5 + length)) {
            return 0;
        }
        if (in.At(2) == 'E') {
            return DecodeCustomizedValue(in, length);
        }
        return in.Refuse(5 + length, {"GS ( followed by ", ByteName(in.At(2)),
                                      " is no command of this printer"});
    }
    default:
        return in.Refuse(2,
                         {"GS followed by ", ByteName(in.At(1)), " is no command of this printer"});
    }
}

std::size_t DecodeFs(Reader &in)
{
    if (!in.Has(2)) {
        return 0;
    }
    if (in.At(1) == '.') {
        return in.Emit(CommandKind::CancelKanji, 2);
    }
    return in.Refuse(2, {"FS followed by ", ByteName(in.At(1)), " is no command of this printer"});
}

} // namespace

std::size_t Decoder::DecodeOne(const std::uint8_t *data, std::size_t length, Command &out)
{
    // The command is reused. Emit sets the kind, bytes and parameter anew, but values and reason
    // are only appended to, so they must be emptied here.
    out.values.clear();
    out.reason.clear();
    Reader in(data, length, out);
    // Needs at least one byte; Feed calls this only while used is less than length.
    std::uint8_t first = data[0];
    if (IsPrintable(first)) {
        // A run ends at the first control byte or at the end of what has arrived. It never returns
        // 0, so text is not kept waiting in m_pending.
        std::size_t n = 1;
        while (n < length && IsPrintable(data[n])) {
            ++n;
        }
        return in.Emit(CommandKind::Text, n);
    }
    switch (first) {
    case kLf:
        return in.Emit(CommandKind::LineFeed, 1);
    case kEsc:
        return DecodeEsc(in);
    case kGs:
        return DecodeGs(in);
    case kFs:
        return DecodeFs(in);
    default:
        return in.Refuse(1, {"control byte ", HexByte(first), " is no command of this printer"});
    }
}

void Decoder::Feed(const std::uint8_t *data, std::size_t length, const CommandSink &take)
{
    // Decoded in place: the new bytes themselves unless a begun command waits
    // for them.
    const bool continued = !m_pending.empty();
    if (continued) {
        m_pending.insert(m_pending.end(), data, data + length);
        // From here on data points into m_pending, which must not change while commands are being
        // decoded from it.
        data = m_pending.data();
        length = m_pending.size();
    }
    std::size_t used = 0;
    while (used < length) {
        std::size_t n = DecodeOne(data + used, length - used, m_command);
        // The bytes from used on begin a command that is not complete yet; they are kept below.
        if (n == 0) {
            break;
        }
        used += n;
        // The sink must not feed or reset this decoder, as data may point into m_pending. After
        // the clear, data may no longer be valid, so the loop is left at once.
        if (!take(m_command)) {
            m_pending.clear();
            return;
        }
    }
    // In the first case the tail already lies in m_pending, and a vector must not be assigned from
    // a range of its own elements, so the used front is erased instead. In the second case the
    // tail is copied from the caller's buffer.
    if (continued) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(used));
    } else {
        m_pending.assign(data + used, data + length);
    }
}

std::vector<Command> Decoder::Feed(const std::uint8_t *data, std::size_t length)
{
    std::vector<Command> commands;
    Feed(data, length, [&commands](const Command &command) {
        // Copies the command, because the decoder overwrites it with the next one.
        commands.push_back(command);
        return true;
    });
    return commands;
}

// Feed leaves at most one begun command in m_pending, so the result is empty or holds a single
// entry.
std::vector<Command> Decoder::Finish()
{
    std::vector<Command> commands;
    if (!m_pending.empty()) {
        Command command;
        command.kind = CommandKind::NotUnderstood;
        command.bytes = m_pending;
        command.reason = "the stream ended inside a command";
        commands.push_back(std::move(command));
        m_pending.clear();
    }
    return commands;
}

} // namespace quillor::sim
