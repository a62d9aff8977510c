/*
 * Loads a PCF bitmap font, plain or gzip-compressed, into a BitmapFont of fixed cells. LoadPcfFont
 * reads the whole file into memory, finds the tables through the table of contents, and reads the
 * accelerators, metrics and bitmaps before the encodings, which need all three to place each
 * glyph. Every table is read through a TableReader whose failure is sticky, so the readers can run
 * through a table and ask once at the end whether it was cut short. Glyphs are not scaled: a font
 * whose box is larger than the cell is refused.
 */
#include "pcf_font_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture_libraries.h"

namespace quillor::sim {
namespace {

constexpr std::uint32_t kPcfMagic = 0x70636601; // "\1fcp" read little-endian
constexpr std::uint32_t kAccelerators = 1u << 1;
constexpr std::uint32_t kMetrics = 1u << 2;
constexpr std::uint32_t kBitmaps = 1u << 3;
constexpr std::uint32_t kEncodings = 1u << 5;
constexpr std::uint32_t kBdfAccelerators = 1u << 8;

constexpr std::uint32_t kCompressedMetrics = 0x100;
constexpr std::uint32_t kByteOrderMsb = 1u << 2;
constexpr std::uint32_t kBitOrderMsb = 1u << 3;
// 16 MiB, counted after decompression, so a small compressed file cannot fill the memory.
constexpr std::size_t kMaxFileSize = 16u << 20;

struct GlyphMetrics {
    int left = 0;  // left side bearing
    int right = 0; // right side bearing
    int ascent = 0;
    int descent = 0;
};

// Reads integers of one table in the table's byte order; reads past the end
// mark the reader failed and give 0.
class TableReader {
public:
    // The table of contents may give a size beyond the file's end for the
    // last table; the file's end bounds it.
    TableReader(const std::vector<std::uint8_t> &data, std::size_t offset, std::size_t size)
        : m_data(data), m_at(offset), m_end(std::min(offset + size, data.size()))
    {
        // An offset beyond the file would leave m_at above m_end, and the subtraction in Unsigned
        // would wrap; both are made equal and the reader starts out failed.
        if (offset > data.size()) {
            m_failed = true;
            m_end = m_at;
        }
        // A table's format word is little-endian whatever order it announces for the rest. Reading
        // it here leaves At() four bytes into the table.
        m_format = U32Little();
    }

    std::uint32_t Format() const { return m_format; }
    bool Failed() const { return m_failed; }
    std::size_t At() const { return m_at; }
    void Seek(std::size_t at)
    {
        // m_at may now lie past m_end, which is harmless because Unsigned tests m_failed before it
        // subtracts.
        if (at > m_end) {
            m_failed = true;
        }
        m_at = at;
    }

    std::uint32_t U32() { return Unsigned(4, (m_format & kByteOrderMsb) != 0); }
    std::uint16_t U16()
    {
        return static_cast<std::uint16_t>(Unsigned(2, (m_format & kByteOrderMsb) != 0));
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1, false)); }

private:
    std::uint32_t U32Little() { return Unsigned(4, false); }
    std::uint32_t Unsigned(unsigned bytes, bool msbFirst)
    {
        // A value that is only partly there counts as missing: nothing is consumed, and later
        // reads give 0 as well.
        if (m_failed || m_end - m_at < bytes) {
            m_failed = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            // For two bytes 01 02, most significant first shifts by 8 and 0 and gives 0x0102; the
            // other order shifts by 0 and 8 and gives 0x0201.
            unsigned shift = msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
            value |= static_cast<std::uint32_t>(m_data[m_at + i]) << shift;
        }
        m_at += bytes;
        return value;
    }

    const std::vector<std::uint8_t> &m_data;
    std::size_t m_at;
    std::size_t m_end;
    std::uint32_t m_format = 0;
    bool m_failed = false;
};

std::string ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &data)
{
    std::string missing;
    const ZlibFunctions *zlib = Zlib(missing);
    if (zlib == nullptr) {
        return path + ": cannot be read: " + missing;
    }
    // gzread reads uncompressed files as they are.
    gzFile file = zlib->open(path.c_str(), "rb");
    if (file == nullptr) {
        // zlib leaves errno at 0 when it could not get memory, hence ENOMEM in that case.
        return path + ": cannot be opened: " + std::strerror(errno != 0 ? errno : ENOMEM);
    }
    std::uint8_t buffer[65536];
    int got = 0;
    while ((got = zlib->read(file, buffer, sizeof buffer)) > 0) {
        data.insert(data.end(), buffer, buffer + got);
        if (data.size() > kMaxFileSize) {
            zlib->close(file);
            return path + ": larger than a bitmap font can be";
        }
    }
    int error = 0;
    // Copied into a string before the close, because the message belongs to the open file and goes
    // with it.
    std::string reason = got < 0 ? zlib->error(file, &error) : "";
    zlib->close(file);
    return got < 0 ? path + ": cannot be read: " + reason : "";
}

// The four bytes at at, least significant first; 0 past the end.
std::uint32_t LittleWord(const std::vector<std::uint8_t> &data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < data.size(); ++i) {
        value |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
    }
    return value;
}

struct TableEntry {
    std::uint32_t type;
    std::uint32_t size;
    std::uint32_t offset;
};

bool FindTable(const std::vector<TableEntry> &tables, std::uint32_t type, TableEntry &out)
{
    for (const TableEntry &entry : tables) {
        if (entry.type == type) {
            out = entry;
            return true;
        }
    }
    return false;
}

GlyphMetrics ReadMetrics(TableReader &reader, bool compressed)
{
    GlyphMetrics metrics;
    if (compressed) {
        // Compressed metrics are unsigned bytes shifted by 0x80: 0x85 means 5 and 0x7E means -2.
        metrics.left = reader.U8() - 0x80;
        metrics.right = reader.U8() - 0x80;
        // Unused, but it must be read to reach the ascent behind it.
        reader.U8(); // character width
        metrics.ascent = reader.U8() - 0x80;
        metrics.descent = reader.U8() - 0x80;
    } else {
        metrics.left = reader.I16();
        metrics.right = reader.I16();
        reader.I16();
        metrics.ascent = reader.I16();
        metrics.descent = reader.I16();
        reader.U16(); // attributes
    }
    return metrics;
}

// The dot at (x, y) of a glyph bitmap in the bitmap table's format.
bool BitmapDot(const std::vector<std::uint8_t> &data, std::size_t start, std::uint32_t format,
               unsigned width, unsigned x, unsigned y)
{
    // The low two bits of the format give the row padding and bits 4 and 5 the scan unit, each as
    // a power of two: 1, 2, 4 or 8 bytes.
    unsigned pad = 1u << (format & 3);
    unsigned unit = 1u << ((format >> 4) & 3);
    // Whole bytes for the dots, rounded up to the padding: 12 dots need 2 bytes, and with a
    // padding of 4 the row takes 4.
    std::size_t rowBytes = ((width + 7) / 8 + pad - 1) / pad * pad;
    std::size_t index = x / 8;
    bool byteMsb = (format & kByteOrderMsb) != 0;
    bool bitMsb = (format & kBitOrderMsb) != 0;
    // When byte order and bit order differ, the bytes within each unit are stored mirrored: with a
    // unit of 4, byte 1 is found at 3 - 1 = 2.
    if (byteMsb != bitMsb && unit > 1) {
        index = index / unit * unit + (unit - 1 - index % unit);
    }
    std::size_t at = start + y * rowBytes + index;
    // Glyph offsets come from the file unchecked, so a dot beyond its end counts as blank.
    if (at >= data.size()) {
        return false;
    }
    // With the most significant bit first, x = 10 is bit 7 - 2 = 5 of its byte; otherwise it is
    // bit 2.
    unsigned bit = bitMsb ? 7 - x % 8 : x % 8;
    return ((data[at] >> bit) & 1) != 0;
}

// The tables that a font needs, found in the table of contents (which is
// little-endian whatever the tables are); false when one is missing.
struct FontTables {
    TableEntry accelerators{};
    TableEntry metrics{};
    TableEntry bitmaps{};
    TableEntry encodings{};
};

bool FindFontTables(const std::vector<std::uint8_t> &data, FontTables &found)
{
    std::uint32_t count = LittleWord(data, 4);
    std::vector<TableEntry> tables;
    // The entries follow the 8 bytes of magic and count, 16 bytes each. Only entries that lie
    // wholly in the file are taken, so an absurd count ends at the data's end.
    for (std::uint32_t i = 0; i < count && 8 + 16 * (std::size_t{i} + 1) <= data.size(); ++i) {
        std::size_t at = 8 + 16 * std::size_t{i};
        // The word at at + 4 is the table's format, skipped because TableReader takes it from the
        // table itself.
        tables.push_back(
            {LittleWord(data, at), LittleWord(data, at + 8), LittleWord(data, at + 12)});
    }
    // The BDF accelerators are preferred where a font has both kinds; the plain ones are the
    // fallback.
    return FindTable(tables, kMetrics, found.metrics) &&
           FindTable(tables, kBitmaps, found.bitmaps) &&
           FindTable(tables, kEncodings, found.encodings) &&
           (FindTable(tables, kBdfAccelerators, found.accelerators) ||
            FindTable(tables, kAccelerators, found.accelerators));
}

// The accelerator table: the font's ascent and descent, which set the
// baseline of every glyph.
struct FontExtent {
    int ascent = 0;
    int descent = 0;
};

bool ReadAccelerators(const std::vector<std::uint8_t> &data, const TableEntry &table,
                      FontExtent &extent)
{
    TableReader reader(data, table.offset, table.size);
    // At() is already past the format word, so this lands on the ascent.
    reader.Seek(reader.At() + 8); // eight one-byte flags
    extent.ascent = static_cast<std::int32_t>(reader.U32());
    extent.descent = static_cast<std::int32_t>(reader.U32());
    return !reader.Failed();
}

// The metrics table: each glyph's box, in glyph order.
bool ReadMetricsTable(const std::vector<std::uint8_t> &data, const TableEntry &table,
                      std::vector<GlyphMetrics> &metrics)
{
    TableReader reader(data, table.offset, table.size);
    bool compressed = (reader.Format() & kCompressedMetrics) != 0;
    // The count is 16 bits wide in the compressed form and 32 in the other; the wrong width would
    // shift every glyph after it.
    std::uint32_t count = compressed ? reader.U16() : reader.U32();
    // Stopping at the first failed read keeps a false count from growing the vector far beyond the
    // data.
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        metrics.push_back(ReadMetrics(reader, compressed));
    }
    return !reader.Failed();
}

// The bitmap table: where each glyph's dots start, and their format.
struct GlyphBitmaps {
    std::uint32_t format = 0;
    std::size_t start = 0; // of the first glyph's dots in the file
    std::vector<std::uint32_t> offsets;
};

bool ReadBitmapsTable(const std::vector<std::uint8_t> &data, const TableEntry &table,
                      GlyphBitmaps &bitmaps)
{
    TableReader reader(data, table.offset, table.size);
    bitmaps.format = reader.Format();
    std::uint32_t count = reader.U32();
    for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        bitmaps.offsets.push_back(reader.U32());
    }
    // Only one of the four sizes applies to this file, but all have to be passed to reach the
    // dots.
    for (int i = 0; i < 4; ++i) {
        reader.U32(); // the data's size for each padding
    }
    bitmaps.start = reader.At();
    return !reader.Failed();
}

// Where the font's box sits in the cell: centred, rounding down.
struct CellPlacement {
    CellSize cell;
    int offsetX = 0;
    int offsetY = 0;
    int ascent = 0; // the font's, from the box's top to the baseline
};

// The glyph's dots, copied one for one into a blank cell on the baseline.
std::vector<std::uint8_t> GlyphDots(const std::vector<std::uint8_t> &data,
                                    const GlyphBitmaps &bitmaps, std::uint16_t index,
                                    const GlyphMetrics &glyph, const CellPlacement &place)
{
    const CellSize cell = place.cell;
    // Bearings that cross give a width of 0 and so a blank glyph, not a huge unsigned number.
    unsigned width = static_cast<unsigned>(std::max(0, glyph.right - glyph.left));
    unsigned height = static_cast<unsigned>(std::max(0, glyph.ascent + glyph.descent));
    std::vector<std::uint8_t> dots(static_cast<std::size_t>(cell.width) * cell.height, 0);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            if (!BitmapDot(data, bitmaps.start + bitmaps.offsets[index], bitmaps.format, width, x,
                           y)) {
                continue;
            }
            int cellX = place.offsetX + glyph.left + static_cast<int>(x);
            // Aligns the glyph's baseline with the font's: with offsetY 2, a font ascent of 16 and
            // a glyph ascent of 10, the top row lands on 2 + 16 - 10 = 8.
            int cellY = place.offsetY + place.ascent - glyph.ascent + static_cast<int>(y);
            // Single glyphs can reach outside the font's box, for example with a negative left
            // bearing; dots outside the cell are dropped.
            if (cellX >= 0 && cellY >= 0 && cellX < static_cast<int>(cell.width) &&
                cellY < static_cast<int>(cell.height)) {
                dots[static_cast<std::size_t>(cellY) * cell.width +
                     static_cast<std::size_t>(cellX)] = 1;
            }
        }
    }
    return dots;
}

// The encoding table: the glyph of each character code, each added to font;
// false when the table is cut short.
bool AddEncodedGlyphs(const std::vector<std::uint8_t> &data, const TableEntry &table,
                      const std::vector<GlyphMetrics> &metrics, const GlyphBitmaps &bitmaps,
                      const CellPlacement &place, BitmapFont &font)
{
    TableReader encodings(data, table.offset, table.size);
    unsigned firstLow = encodings.U16();
    unsigned lastLow = encodings.U16();
    unsigned firstHigh = encodings.U16();
    unsigned lastHigh = encodings.U16();
    encodings.U16(); // the default character
    // The codes form a grid with the low byte running fastest, and each place holds one index,
    // used or not. The counters are wider than 16 bits, so a last value of 0xFFFF still ends the
    // loop.
    for (unsigned high = firstHigh; high <= lastHigh && !encodings.Failed(); ++high) {
        for (unsigned low = firstLow; low <= lastLow && !encodings.Failed(); ++low) {
            std::uint16_t index = encodings.U16();
            // 0xFFFF marks a code without a glyph. The test against metrics also covers
            // bitmaps.offsets, since LoadPcfFont requires both to have the same length.
            if (index == 0xFFFF || index >= metrics.size()) {
                continue;
            }
            // High byte 0x01 and low byte 0x41 make character 0x0141; one glyph may serve several
            // codes.
            font.Add(static_cast<char32_t>(high << 8 | low),
                     GlyphDots(data, bitmaps, index, metrics[index], place));
        }
    }
    return !encodings.Failed();
}

} // namespace

std::string LoadPcfFont(const std::string &path, CellSize cell, BitmapFont &font)
{
    std::vector<std::uint8_t> data;
    if (std::string error = ReadWholeFile(path, data); !error.empty()) {
        return error;
    }
    const std::string notPcf = path + ": not a PCF bitmap font";
    // Used only for the first four bytes, the magic; a file shorter than that gives 0 and is
    // refused as well.
    TableReader header(data, 0, data.size());
    if (header.Format() != kPcfMagic) {
        return notPcf;
    }
    FontTables tables;
    if (!FindFontTables(data, tables)) {
        return notPcf + " (a table is missing)";
    }
    FontExtent extent;
    std::vector<GlyphMetrics> metrics;
    GlyphBitmaps bitmaps;
    const bool accelOk = ReadAccelerators(data, tables.accelerators, extent);
    const bool metricsOk = ReadMetricsTable(data, tables.metrics, metrics);
    const bool bitmapsOk = ReadBitmapsTable(data, tables.bitmaps, bitmaps);
    // Equal counts are a precondition of AddEncodedGlyphs, which uses one index for both vectors.
    if (!accelOk || !metricsOk || !bitmapsOk || bitmaps.offsets.size() != metrics.size()) {
        return notPcf + " (a table is cut short)";
    }
    // Measured from the origin to the farthest right bearing, so parts left of the origin do not
    // count towards the width.
    int boxWidth = 0;
    for (const GlyphMetrics &glyph : metrics) {
        boxWidth = std::max(boxWidth, glyph.right);
    }
    int boxHeight = extent.ascent + extent.descent;
    if (boxWidth > static_cast<int>(cell.width) || boxHeight > static_cast<int>(cell.height) ||
        boxHeight <= 0) {
        return path + ": its characters of " + std::to_string(boxWidth) + "x" +
               std::to_string(boxHeight) + " dots do not fit a cell of " +
               std::to_string(cell.width) + "x" + std::to_string(cell.height);
    }
    CellPlacement place;
    place.cell = cell;
    // A box of 9x20 in a cell of 12x24 gets the offsets 3 / 2 = 1 and 4 / 2 = 2. The check above
    // keeps both from being negative.
    place.offsetX = (static_cast<int>(cell.width) - boxWidth) / 2;
    place.offsetY = (static_cast<int>(cell.height) - boxHeight) / 2;
    place.ascent = extent.ascent;
    // Up to here an error leaves the caller's font as it was; from here on it is replaced, even if
    // the encodings then turn out cut short.
    font = BitmapFont(cell);
    if (!AddEncodedGlyphs(data, tables.encodings, metrics, bitmaps, place, font)) {
        return notPcf + " (its encodings are cut short)";
    }
    return {};
}

} // namespace quillor::sim
