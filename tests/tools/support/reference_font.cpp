/*
 * Unpacks a PCF font into one string, decodes it into rows of ink, and draws single glyphs into
 * cells. The table of contents gives each table's offset; the accelerator, metric, bitmap and
 * encoding tables are then read in turn through cursors on that string. Metrics and bitmap offsets
 * share one glyph index, which the encoding table maps from code points. A read past the end
 * throws, and a single catch turns that into the returned error text.
 */
#include "reference_font.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <zlib.h>

namespace quillor::test {

// Indexed by the byte less 80h: byte 9Bh is entry 27, U+00A2.
const char32_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

namespace {

// A window on the file's bytes; integers in the given byte order.
struct View {
    const std::string *bytes;
    std::size_t at;
    bool big;

    // Reads an unsigned integer and moves past it, so the order of calls must follow the file's
    // layout. The bytes 01 02 give 0102h when big is set and 0201h when not. at() throws
    // std::out_of_range at the end of the data.
    std::uint32_t Get(int size)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            std::uint32_t byte =
                static_cast<unsigned char>(bytes->at(at + static_cast<std::size_t>(i)));
            value |= byte << (8 * (big ? size - 1 - i : i));
        }
        at += static_cast<std::size_t>(size);
        return value;
    }
};

} // namespace

std::string ReadReferenceFont(const std::string &path, ReferenceFont &font)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return path + " cannot be opened";
    }
    std::string bytes;
    char chunk[4096];
    int n = 0;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    gzclose(file);
    // n is negative when gzread failed, as opposed to 0 at the end of the file. A file shorter
    // than the four signature bytes compares unequal too.
    if (n < 0 || bytes.compare(0, 4, "\1fcp") != 0) {
        return path + " is not a PCF file";
    }
    try {
        // Table of contents: type, format, size, offset.
        std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> tables;
        // The contents follow the signature and are little-endian whatever order the tables
        // themselves use.
        View toc{&bytes, 4, false};
        for (std::uint32_t count = toc.Get(4); count > 0; --count) {
            std::uint32_t type = toc.Get(4);
            std::uint32_t format = toc.Get(4);
            toc.Get(4);
            tables[type] = {format, toc.Get(4)};
        }
        auto open = [&](std::uint32_t type) {
            // A table that is not listed throws std::out_of_range here, and so ends in the same
            // error as a truncated one.
            auto [format, offset] = tables.at(type);
            View view{&bytes, offset, (format & 4) != 0};
            view.at += 4; // the table's own copy of its format
            return std::make_pair(format, view);
        };
        auto [accelFormat, accel] = open(0x100);
        (void)accelFormat;
        // Eight bytes of flags come before the font's ascent and descent.
        accel.at += 8;
        font.ascent = static_cast<std::int32_t>(accel.Get(4));
        font.descent = static_cast<std::int32_t>(accel.Get(4));

        struct Metric {
            int left, right, ascent, descent;
        };
        std::vector<Metric> metrics;
        auto [metricFormat, metricView] = open(0x04);
        bool compressed = (metricFormat & 0x100) != 0;
        // The glyph count is itself narrower in the compressed form. Metrics are stored in glyph
        // order, so a position in this vector is the index that the encoding table refers to.
        std::uint32_t glyphs = compressed ? metricView.Get(2) : metricView.Get(4);
        for (std::uint32_t i = 0; i < glyphs; ++i) {
            Metric m{};
            if (compressed) {
                // Compressed metrics are single bytes biased by 128: a stored 133 means 5, a
                // stored 126 means -2.
                m.left = static_cast<int>(metricView.Get(1)) - 128;
                m.right = static_cast<int>(metricView.Get(1)) - 128;
                // The advance width is skipped, since the cell is laid out from the bearings
                // alone.
                metricView.Get(1);
                m.ascent = static_cast<int>(metricView.Get(1)) - 128;
                m.descent = static_cast<int>(metricView.Get(1)) - 128;
            } else {
                m.left = static_cast<std::int16_t>(metricView.Get(2));
                m.right = static_cast<std::int16_t>(metricView.Get(2));
                metricView.Get(2);
                m.ascent = static_cast<std::int16_t>(metricView.Get(2));
                m.descent = static_cast<std::int16_t>(metricView.Get(2));
                metricView.Get(2);
            }
            // Taken over all the glyphs, encoded or not, because ReferenceCell centres one common
            // box rather than each glyph.
            font.width = std::max(font.width, m.right);
            metrics.push_back(m);
        }

        auto [bitmapFormat, bitmapView] = open(0x08);
        if ((bitmapFormat & 0x0C) != 0x0C || ((bitmapFormat >> 4) & 3) != 0) {
            return path + ": only bitmaps of most significant bit and byte first are read";
        }
        // Each row is padded to a multiple of 1, 2, 4 or 8 bytes, chosen by the low two bits of
        // the format.
        std::size_t rowPad = std::size_t{1} << (bitmapFormat & 3);
        std::vector<std::uint32_t> offsets(bitmapView.Get(4));
        for (std::uint32_t &offset : offsets) {
            offset = bitmapView.Get(4);
        }
        // Four 32-bit sizes, one for each possible padding, lie between the offsets and the dots.
        std::size_t data = bitmapView.at + 16;

        auto [encodingFormat, encoding] = open(0x20);
        (void)encodingFormat;
        std::uint32_t lowFirst = encoding.Get(2), lowLast = encoding.Get(2);
        std::uint32_t highFirst = encoding.Get(2), highLast = encoding.Get(2);
        encoding.Get(2);
        for (std::uint32_t high = highFirst; high <= highLast; ++high) {
            for (std::uint32_t low = lowFirst; low <= lowLast; ++low) {
                // The index is read even where there is no glyph (FFFFh), as the entries form a
                // full grid, row by row, and skipping a read would shift all later ones.
                std::uint32_t index = encoding.Get(2);
                if (index == 0xFFFF) {
                    continue;
                }
                const Metric &m = metrics.at(index);
                ReferenceGlyph glyph;
                glyph.left = m.left;
                glyph.ascent = m.ascent;
                int width = m.right - m.left;
                std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
                // Rounds up to the padding: a glyph 9 dots wide needs 2 bytes, which become 4 when
                // rowPad is 4.
                stride = (stride + rowPad - 1) / rowPad * rowPad;
                for (int y = 0; y < m.ascent + m.descent; ++y) {
                    std::vector<bool> row;
                    for (int x = 0; x < width; ++x) {
                        std::size_t at = data + offsets.at(index) +
                                         static_cast<std::size_t>(y) * stride +
                                         static_cast<std::size_t>(x / 8);
                        // The leftmost dot is the top bit: x = 10 lies in the row's second byte,
                        // shifted left by 2 so that bit 20h meets the mask.
                        row.push_back(
                            ((static_cast<unsigned char>(bytes.at(at)) << (x % 8)) & 0x80) != 0);
                    }
                    glyph.rows.push_back(row);
                }
                font.glyphs[static_cast<char32_t>(high << 8 | low)] = glyph;
            }
        }
    } catch (const std::out_of_range &) {
        // font keeps whatever was filled in before the failure, so callers must look at the
        // returned text first.
        return path + ": a table is missing or cut short";
    }
    return {};
}

std::vector<unsigned char> ReferenceCell(const ReferenceFont &font, char32_t codePoint, int width,
                                         int height)
{
    auto found = font.glyphs.find(codePoint);
    if (found == font.glyphs.end()) {
        return {};
    }
    const ReferenceGlyph &glyph = found->second;
    int left = (width - font.width) / 2 + glyph.left;
    // For a cell 24 high, a font of ascent 12 and descent 4, and a glyph of ascent 10, the box
    // starts at row 4, the baseline is at 16 and the glyph's top row is 6.
    int top = (height - font.ascent - font.descent) / 2 + font.ascent - glyph.ascent;
    std::vector<unsigned char> cell(static_cast<std::size_t>(width * height), 0);
    for (std::size_t y = 0; y < glyph.rows.size(); ++y) {
        for (std::size_t x = 0; x < glyph.rows[y].size(); ++x) {
            if (glyph.rows[y][x]) {
                // An ink dot whose index falls outside the whole cell throws std::out_of_range to
                // the caller.
                cell.at(static_cast<std::size_t>((top + static_cast<int>(y)) * width + left +
                                                 static_cast<int>(x))) = 1;
            }
        }
    }
    return cell;
}

} // namespace quillor::test
