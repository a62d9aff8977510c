/*
 * Reads a whole input, standard input or a named one, into memory and turns it into UTF-8.
 * ReadTextInput opens the input, appends chunks until a read gives no bytes, then hands the raw
 * bytes once to DecodeTextEncoding, which picks the encoding from the leading byte order mark. The
 * size limit counts raw bytes, before decoding. No state is kept between calls, and text is usable
 * only after InputEnd::Read, since other ends can leave part of the input in it.
 */
#include "text_input.h"

#include <cstdint>

namespace quillor::tools {
namespace {

const char kSaveAsUtf8[] = "save it as UTF-8 (in Notepad: Save as, Encoding UTF-8; in "
                           "PowerShell: Out-File -Encoding utf8)";

// Expects a code point up to 0x10FFFF that is not a surrogate, which Utf16ToUtf8 ensures. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string &out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 after its mark, little or big endian, as UTF-8; false at an odd
// length or a lone surrogate.
bool Utf16ToUtf8(const std::string &bytes, bool littleEndian, std::string &out)
{
    if (bytes.size() % 2 != 0) {
        return false;
    }
    // The casts to an unsigned byte come first because char may be signed, and a byte such as 0xE9
    // would then set the upper bits too. Bytes AC 20 give 0x20AC when little endian.
    auto unit = [&](std::size_t i) {
        auto a = static_cast<std::uint8_t>(bytes[i]);
        auto b = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<std::uint32_t>(littleEndian ? a | (b << 8) : (a << 8) | b);
    };
    out.clear();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        // A low half is consumed together with its high half below, so one met here has no
        // partner.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return false;
            }
            std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i passes the low half, which the next round would otherwise refuse as
            // lone.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, code);
    }
    return true;
}

// The length is passed in because the UTF-32 marks contain zero bytes, at which a plain C string
// would end.
bool StartsWith(const std::string &text, const char *mark, std::size_t length)
{
    return text.size() >= length && text.compare(0, length, mark, length) == 0;
}

} // namespace

bool DecodeTextEncoding(std::string &text, const std::string &name, std::string &error)
{
    if (StartsWith(text, "\xEF\xBB\xBF", 3)) {
        text.erase(0, 3);
        return true;
    }
    // UTF-32's marks begin as UTF-16's do: told first.
    if (StartsWith(text, "\xFF\xFE\0\0", 4) || StartsWith(text, "\0\0\xFE\xFF", 4)) {
        error = name + ": saved as UTF-32, which quillor does not read: " + kSaveAsUtf8;
        return false;
    }
    bool little = StartsWith(text, "\xFF\xFE", 2);
    if (!little && !StartsWith(text, "\xFE\xFF", 2)) {
        return true;
    }
    std::string decoded;
    // The mark is cut off so that it does not come out as U+FEFF at the start. Decoding into a
    // second string leaves text unchanged when the conversion fails.
    if (!Utf16ToUtf8(text.substr(2), little, decoded)) {
        error = name + ": begins as UTF-16 (" + (little ? "little" : "big") +
                " endian) but is not valid UTF-16: " + kSaveAsUtf8;
        return false;
    }
    text = std::move(decoded);
    return true;
}

std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

InputEnd ReadTextInput(const TextInputRequest &request, std::string &text, std::string &error)
{
    const std::string name = InputName(request.path);
    // Declared outside the block below so that the object lives until the function returns: the
    // loop reads through its handle.
    OpenFile file;
    std::intptr_t handle = StandardInputHandle();
    if (request.path != "-") {
        std::string why;
        FileKind kind = KindOfPath(request.path, why);
        if (kind == FileKind::Missing) {
            error = name + ": cannot be read: No such file or directory";
            return InputEnd::Missing;
        }
        // An Unknown kind is let through even with regularOnly; OpenToRead then decides and
        // supplies the reason.
        if (kind == FileKind::Directory ||
            (request.regularOnly && kind != FileKind::Regular && kind != FileKind::Unknown)) {
            error = name + ": cannot be read: it is " + FileKindText(kind) + ", not a regular file";
            return InputEnd::Failed;
        }
        why = OpenToRead(request.path, file);
        if (!why.empty()) {
            error = name + ": cannot be read: " + why;
            return InputEnd::Failed;
        }
        handle = file.Handle();
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        std::size_t count = 0;
        std::string why;
        WaitEnd end = ReadSome(handle, chunk, sizeof chunk, request.limits, count, why);
        if (end == WaitEnd::Stopped) {
            return InputEnd::Stopped;
        }
        if (end == WaitEnd::Deadline) {
            error = name + ": its end did not come before the deadline (--deadline)";
            return InputEnd::Deadline;
        }
        if (end == WaitEnd::Failed) {
            error = name + ": cannot be read: " + why;
            return InputEnd::Failed;
        }
        if (count == 0) {
            break;
        }
        text.append(chunk, count);
        // Tested after the append, so text can exceed the limit by up to one chunk before it is
        // cleared. With a limit of 1048576, exactly that many bytes pass and one more is TooLarge.
        if (text.size() > request.limit) {
            text.clear();
            return InputEnd::TooLarge;
        }
    }
    return DecodeTextEncoding(text, name, error) ? InputEnd::Read : InputEnd::Failed;
}

} // namespace quillor::tools
