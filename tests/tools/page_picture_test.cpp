// The virtual printer's pages as pictures: decoded from the PNG files it
// writes and compared, cell by cell, with the glyphs of the font file as a
// reader of its own takes them from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Quillor.h"
#include "child_process.h"
#include "page_picture.h"
#include "pcf_font_file.h"
#include "picture_libraries.h"
#include "png_decode.h"
#include "png_file.h"
#include "port_slots.h"
#include "preview.h"
#include "printer_fonts.h"
#include "reference_font.h"
#include "sim_port.h"
#include "virtual_printer.h"

namespace quillor::test {
namespace {

using namespace std::string_literals;
using sim::kCutMarkRows;

// Both fonts, once as the printer loads them and once as the test reads them.
struct Fonts {
    sim::PrinterFonts printer;
    ReferenceFont a;
    ReferenceFont b;
    std::string error;
};

// The static is filled on the first call and kept for the rest of the process, so the font files
// are read once for all tests. A failure is kept in error, which SetUp turns into a failure of
// each test that needs the fonts.
const Fonts &TheFonts()
{
    static const Fonts fonts = [] {
        Fonts loaded;
        // The pairs are copied but hold pointers, so the loop fills the members of loaded itself.
        // A failure returns at once, with the printer's fonts not yet loaded.
        for (auto [path, font] :
             {std::pair{sim::kFontAFile, &loaded.a}, std::pair{sim::kFontBFile, &loaded.b}}) {
            if (std::string error = ReadReferenceFont(path, *font); !error.empty()) {
                loaded.error = error + ": install the Debian package xfonts-terminus "
                                       "(scripts/setup installs it)";
                return loaded;
            }
        }
        loaded.error = sim::LoadPrinterFonts(loaded.printer);
        return loaded;
    }();
    return fonts;
}

// The Unicode character under which a printed byte is looked up in the font file. Bytes from 0x80
// index the table less 0x80: 0xDB takes entry 0x5B. 0x7F must be caught first, because the last
// line would pass it through as U+007F.
char32_t CodePoint(std::uint8_t byte)
{
    if (byte == 0x7F) {
        return 0x2302; // code page 437 draws DEL as a house
    }
    return byte < 0x80 ? byte : kCodePage437High[byte - 0x80];
}

// Takes the page that the printer cuts.
struct PageCatcher : sim::PrinterObserver {
    // Pages are copied, so the one that Print returns does not depend on its local printer.
    void OnPage(const sim::Page &page) override { pages.push_back(page); }
    std::vector<sim::Page> pages;
};

// The page that these bytes print, with a cut appended.
sim::Page Print(const std::string &bytes, std::size_t *notUnderstood = nullptr)
{
    sim::VirtualPrinter printer;
    PageCatcher catcher;
    printer.SetObserver(&catcher);
    // The s suffix keeps the command's last byte: as a plain C string the cut would end before its
    // 0x00. The cut also prints a line left without a newline.
    std::string all = bytes + "\x1D\x56\x00"s;
    printer.Receive(reinterpret_cast<const std::uint8_t *>(all.data()), all.size());
    if (notUnderstood != nullptr) {
        *notUnderstood = printer.NotUnderstoodCount();
    }
    // A function that returns a value cannot use ASSERT_EQ, so a wrong count is only recorded, and
    // without a page the caller goes on with an empty one.
    EXPECT_EQ(catcher.pages.size(), 1u);
    return catcher.pages.empty() ? sim::Page{} : catcher.pages.back();
}

class PagePicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test draws
        // with fonts that did not load.
        if (!TheFonts().error.empty()) {
            FAIL() << TheFonts().error;
        }
    }

    // The page drawn, written as PNG and decoded again.
    GrayPicture Picture(const sim::Page &page, unsigned width = sim::kPrintWidth80mm)
    {
        // The counter gives each picture of a test its own file: the first is page-1.png, the
        // second page-2.png. It starts again with each test, since googletest makes a new fixture
        // object for each.
        std::string path = dir.File("page-" + std::to_string(++m_written) + ".png");
        std::string error =
            sim::WritePng(path, sim::DrawPage(page, TheFonts().printer.Head(width)));
        EXPECT_EQ(error, "");
        GrayPicture picture;
        error = DecodePng(path, picture);
        EXPECT_EQ(error, "");
        return picture;
    }

    // Mismatches between the picture's cell at (x, top) and the character's
    // cell of the font file, as text; empty when they agree.
    static std::string CompareCell(const GrayPicture &picture, char font, std::uint8_t byte,
                                   unsigned x, unsigned top)
    {
        // Any font letter other than 'B' is taken as font A.
        sim::CellSize cell = font == 'B' ? sim::kFontBCell : sim::kFontACell;
        const ReferenceFont &reference = font == 'B' ? TheFonts().b : TheFonts().a;
        std::vector<unsigned char> expected =
            ReferenceCell(reference, CodePoint(byte), static_cast<int>(cell.width),
                          static_cast<int>(cell.height));
        // Without this return the loop below would index an empty vector. The text is not empty,
        // so callers that expect "" fail with the reason.
        if (expected.empty()) {
            return "the font file lacks the character";
        }
        std::string differences;
        for (unsigned row = 0; row < cell.height; ++row) {
            for (unsigned column = 0; column < cell.width; ++column) {
                // The expected cell is stored row by row, nonzero for black: in a cell 12 dots
                // wide, column 3 of row 2 is element 2 * 12 + 3 = 27. The differences name
                // positions within the cell, not within the picture.
                bool want = expected[row * cell.width + column] != 0;
                if (picture.IsBlack(x + column, top + row) != want) {
                    differences += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
                }
            }
        }
        return differences;
    }

    // Every character of the page's lines (each in one font, none wrapped)
    // holds exactly its glyph; returns the line tops and checks the height.
    void ExpectEveryCellHoldsItsGlyph(const GrayPicture &picture, const sim::Page &page)
    {
        // Tops add up from the heights of the lines before: after one line of font A and one of
        // font B the next starts at 24 + 17 = 41. An empty line has no cells to compare but still
        // adds the height of its font.
        unsigned top = 0;
        for (std::size_t n = 0; n < page.lines.size(); ++n) {
            const sim::PrintedLine &line = page.lines[n];
            sim::CellSize cell = line.font == 'B' ? sim::kFontBCell : sim::kFontACell;
            for (std::size_t i = 0; i < line.text.size(); ++i) {
                // Multiplying the index by one cell width is right only while the whole line is in
                // one font and fits the paper; mixed or wrapped lines need their positions worked
                // out by the test.
                std::string differences = CompareCell(picture, line.font, line.text[i],
                                                      static_cast<unsigned>(i) * cell.width, top);
                EXPECT_EQ(differences, "")
                    << "line " << n << " character " << i << " (code "
                    << static_cast<int>(line.text[i]) << ", font " << line.font << ")";
            }
            top += cell.height;
        }
        EXPECT_EQ(picture.height, top + kCutMarkRows);
    }

    // Black dots in the rows [from, to).
    static unsigned BlackDots(const GrayPicture &picture, unsigned from, unsigned to)
    {
        unsigned count = 0;
        // A range that reaches past the picture is cut off at its last row, so it lowers the count
        // and reads nothing outside.
        for (unsigned y = from; y < to && y < picture.height; ++y) {
            for (unsigned x = 0; x < picture.width; ++x) {
                count += picture.IsBlack(x, y) ? 1 : 0;
            }
        }
        return count;
    }

    TempDir dir;

private:
    int m_written = 0;
};

// The test print of both fonts through the library, as quillor test-print
// --preview draws it.
struct ChartPicture {
    sim::Page page;
    GrayPicture picture;
};

// Sends the test print through the library into a simulated port, then takes the result twice from
// that port: the page as lines of text, and the preview file decoded to dots. Callers compare the
// two.
ChartPicture PrintChartOfBothFonts(const TempDir &dir)
{
    ChartPicture chart;
    cli::SimPort port({}, sim::DefaultSettings(), "", nullptr);
    std::string error;
    std::unique_ptr<cli::PortBinding> binding = cli::PortBinding::Bind(port, error);
    EXPECT_NE(binding, nullptr) << error;
    // The expectation above does not stop the function, so this return is what keeps the null
    // binding from being used.
    if (binding == nullptr) {
        return chart;
    }
    // The binding whose table the engine gets stays in scope until after Finalize; keep that order
    // when changing this function.
    QuillorHandle engine = Initialize(binding->Table());
    TestPrintOptions options{1, 1};
    EXPECT_EQ(TestPrint(engine, &options), QUILLOR_OK);
    Finalize(&engine);
    EXPECT_EQ(port.Pages().size(), 1u);
    std::string path = dir.File("chart.png");
    EXPECT_EQ(cli::WritePreview(port, TheFonts().printer, path, {}), "");
    EXPECT_EQ(DecodePng(path, chart.picture), "");
    if (!port.Pages().empty()) {
        chart.page = port.Pages().back();
    }
    return chart;
}

TEST_F(PagePicture, TheChartOfBothFontsHoldsEveryGlyphOfTheFontFile)
{
    ChartPicture chart = PrintChartOfBothFonts(dir);
    // Fatal, because the height and the cells below are worked out for just these lines: 19 of 24
    // rows and 18 of 17 rows make 456 + 306 = 762 above the cut mark.
    ASSERT_EQ(chart.page.lines.size(), 37u);
    EXPECT_EQ(chart.picture.width, 576u);
    // 19 lines of font A (the chart and the empty line after it), 18 of font B.
    EXPECT_EQ(chart.picture.height, 19u * 24 + 18u * 17 + kCutMarkRows);
    ExpectEveryCellHoldsItsGlyph(chart.picture, chart.page);
}

// The comparison above looks only inside the text's cells and names the one that differs. The
// checksum is taken from the whole picture but cannot say where a change lies.
TEST_F(PagePicture, TheChartOfBothFontsHasItsFixedChecksum)
{
    ChartPicture chart = PrintChartOfBothFonts(dir);
    // A change of the drawing, the layout or the pinned font (Terminus 4.48 of
    // xfonts-terminus) changes this.
    EXPECT_EQ(PictureChecksum(chart.picture), 0x57b773b2ddcd95deull);
}

TEST_F(PagePicture, FontBCellsAreNarrowerAndShorterThanFontA)
{
    struct Box {
        unsigned right = 0;  // one past the rightmost black column
        unsigned bottom = 0; // one past the lowest black row above the cut mark
    };
    auto inkBox = [](const GrayPicture &picture) {
        Box box;
        // The mark's rows are added to y rather than taken from the height: the height is
        // unsigned, and for a picture shorter than the mark the difference would wrap to a huge
        // bound.
        for (unsigned y = 0; y + kCutMarkRows < picture.height; ++y) {
            for (unsigned x = 0; x < picture.width; ++x) {
                if (picture.IsBlack(x, y)) {
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
            }
        }
        return box;
    };
    // Full blocks fill their cells: the ink shows the cells.
    GrayPicture a = Picture(Print("\xDB\xDB\xDB\n"));
    // ESC M with the digit 1 selects font B. The picture before needs no command, as a new printer
    // starts in font A.
    GrayPicture b = Picture(Print("\x1B\x4D\x31\xDB\xDB\xDB\n"));
    Box boxA = inkBox(a);
    Box boxB = inkBox(b);
    EXPECT_LT(boxB.right, boxA.right);
    EXPECT_LT(boxB.bottom, boxA.bottom);
    EXPECT_LT(b.height, a.height);
    EXPECT_EQ(a.height, 24 + kCutMarkRows);
    EXPECT_EQ(b.height, 17 + kCutMarkRows);
    // Three cells of 12 and of 9 dots; the 8-dot block of font B leaves its
    // cell's last column blank.
    EXPECT_EQ(boxA.right, 36u);
    // Two whole cells and the 8 dots of the third: 2 * 9 + 8 = 26. Column 8 is therefore the blank
    // end of the first cell, and column 9 the start of the second.
    EXPECT_EQ(boxB.right, 26u);
    EXPECT_FALSE(b.IsBlack(8, 5));
    EXPECT_TRUE(b.IsBlack(9, 5));
}

TEST_F(PagePicture, SpacesAndNoBreakSpacesAreBlank)
{
    // The third byte is the digit '0' or '1', not a number, so the string holds no zero byte and
    // font[2] shows in a failure which font was used.
    for (const char *font : {"\x1B\x4D\x30", "\x1B\x4D\x31"}) {
        std::string line = std::string(font) + std::string(30, ' ') + "\xFF\xFF\n";
        // The 30 spaces and two 0xFF bytes, the no-break space of code page 437, make 32
        // characters, which fit on one line in either font.
        GrayPicture picture = Picture(Print(line));
        EXPECT_EQ(BlackDots(picture, 0, picture.height - kCutMarkRows), 0u) << font[2];
    }
}

struct HeightCase {
    const char *name;
    std::string bytes;
    unsigned width;
    unsigned height; // without the cut mark
};

// googletest finds this by the type's namespace and prints the case's name in its messages instead
// of the raw bytes.
void PrintTo(const HeightCase &c, std::ostream *os) { *os << c.name; }

class PageHeight : public PagePicture, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(PageHeight, IsTheSumOfItsLinesAndTheCutMark)
{
    GrayPicture picture = Picture(Print(GetParam().bytes), GetParam().width);
    EXPECT_EQ(picture.width, GetParam().width);
    EXPECT_EQ(picture.height, GetParam().height + kCutMarkRows);
}

// The limits are whole cells across the paper: 576 dots hold 48 of font A or 64 of font B, 384
// hold 32 or 42, with 6 dots left over. One character more makes a second line, hence 48 rows for
// 49 characters. Literals are split after an escape such as \x31 because a following a, b or c
// would be read as another hex digit. The names become test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, PageHeight,
    ::testing::Values(
        HeightCase{"NoLine", "", 576, 0}, HeightCase{"OneLineOfA", "abc\n", 576, 24},
        HeightCase{"OneLineOfB",
                   "\x1B\x4D\x31"
                   "abc\n",
                   576, 17},
        HeightCase{"EmptyLinesOfAAndB", "\n\x1B\x4D\x31\n\n", 576, 24 + 17 + 17},
        HeightCase{"TheCutPrintsAnUnfinishedLine", "abc", 576, 24},
        HeightCase{"ALineOf48AFits80mm", std::string(48, 'x') + "\n", 576, 24},
        HeightCase{"The49thCharacterWraps", std::string(49, 'x') + "\n", 576, 48},
        HeightCase{"ALineOf64BFits80mm", "\x1B\x21\x01" + std::string(64, 'x') + "\n", 576, 17},
        HeightCase{"The33rdCharacterWrapsOn58mm", std::string(33, 'x') + "\n", 384, 48},
        HeightCase{"ALineOf42BFits58mm", "\x1B\x21\x01" + std::string(42, 'x') + "\n", 384, 17},
        HeightCase{"AFontChangeInALineMakesItAsTallAsItsTallestCell",
                   "\x1B\x4D\x31"
                   "b\x1B\x4D\x30"
                   "a\n",
                   576, 24}),
    [](const ::testing::TestParamInfo<HeightCase> &info) { return std::string(info.param.name); });

TEST_F(PagePicture, CharactersOfBothFontsInOneLineStandOnItsBottom)
{
    GrayPicture picture = Picture(Print("A\x1B\x4D\x31"
                                        "B\n"));
    ASSERT_EQ(picture.height, 24 + kCutMarkRows);
    EXPECT_EQ(CompareCell(picture, 'A', 'A', 0, 0), "");
    // The B starts after one font A cell, at column 12, and 24 - 17 = 7 rows down, so that both
    // cells end on the same row.
    EXPECT_EQ(CompareCell(picture, 'B', 'B', 12, 24 - 17), "");
}

TEST_F(PagePicture, AWrappedLineGoesOnInTheNextLine)
{
    // On 58 mm paper 32 cells of 12 dots fill the 384 dots, so the last x starts at 31 * 12 = 372
    // and y is the first character to wrap.
    GrayPicture picture = Picture(Print(std::string(32, 'x') + "yz\n"), sim::kPrintWidth58mm);
    EXPECT_EQ(CompareCell(picture, 'A', 'x', 31 * 12, 0), "");
    EXPECT_EQ(CompareCell(picture, 'A', 'y', 0, 24), "");
    EXPECT_EQ(CompareCell(picture, 'A', 'z', 12, 24), "");
}

TEST_F(PagePicture, BytesNotUnderstoodAreNotDrawn)
{
    std::size_t notUnderstood = 0;
    // The count is two: one for the byte 0x07 and one for ESC z as a whole, whose z must not be
    // printed as a letter.
    GrayPicture noisy = Picture(Print("A\x07"
                                      "B\x1B\x7A"
                                      "C\n",
                                      &notUnderstood));
    EXPECT_EQ(notUnderstood, 2u);
    GrayPicture clean = Picture(Print("ABC\n"));
    EXPECT_EQ(noisy.pixels, clean.pixels);
    // Equal pictures alone could both be wrong, so the third cell, at 2 * 12 = 24, is also held
    // against the font file.
    EXPECT_EQ(CompareCell(noisy, 'A', 'C', 24, 0), "");
}

TEST_F(PagePicture, TheCutMarkIsADashedLineBelowTheLastLine)
{
    GrayPicture picture = Picture(Print("x\n"));
    unsigned top = picture.height - kCutMarkRows;
    EXPECT_EQ(BlackDots(picture, top, top + sim::kCutMarkLine), 0u);
    EXPECT_EQ(BlackDots(picture, top + sim::kCutMarkLine + 2, picture.height), 0u);
    // The dashes are two rows thick, and the checks above require the rest of the mark's rows to
    // be blank. Each dash covers columns 0 to 7 of its 12, so column 8 is the first gap.
    for (unsigned row = top + sim::kCutMarkLine; row < top + sim::kCutMarkLine + 2; ++row) {
        unsigned black = 0;
        for (unsigned x = 0; x < picture.width; ++x) {
            black += picture.IsBlack(x, row) ? 1 : 0;
        }
        // Dashes of 8 dots every 12: 48 dashes across 576 dots.
        EXPECT_EQ(black, 48u * 8);
        EXPECT_TRUE(picture.IsBlack(0, row));
        EXPECT_FALSE(picture.IsBlack(8, row));
    }
}

TEST_F(PagePicture, FontFilesThatCannotBeUsedAreRefused)
{
    WriteFile(dir.File("text.pcf"), "not a font at all");
    struct Case {
        std::string path;
        sim::CellSize cell;
        const char *reason;
    };
    // Each case gets one step further: no file, a file that is not a font, and a real font asked
    // to fill the wrong cell. The last uses font A's own file, so only the cell size can be the
    // reason.
    const Case cases[] = {
        {dir.File("missing.pcf.gz"), sim::kFontACell, "cannot be opened"},
        {dir.File("text.pcf"), sim::kFontACell, "not a PCF bitmap font"},
        {sim::kFontAFile, sim::kFontBCell, "12x24 dots do not fit a cell of 9x17"},
    };
    for (const Case &c : cases) {
        sim::BitmapFont font;
        std::string error = sim::LoadPcfFont(c.path, c.cell, font);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PngFile, ReportsWhatItCannotWrite)
{
    // One row is added so that the raster is not empty and the path alone causes the failure; the
    // second check turns this round, with a raster of no rows.
    sim::Raster raster(8);
    raster.AddRows(1);
    EXPECT_NE(sim::WritePng("/nonexistent/dir/page.png", raster)
                  .find("/nonexistent/dir/page.png: cannot be written"),
              std::string::npos);
    EXPECT_NE(sim::WritePng("/tmp/empty.png", sim::Raster(8)).find("empty"), std::string::npos);
}

// libpng and zlib are loaded when first used: both tables fill, and a library
// or a function that cannot be had is named with the package to install.
TEST(PictureLibraries, LoadWhenUsedAndNameWhatIsMissing)
{
    // The string starts filled to show that a successful load empties it, and is filled again
    // before the second library.
    std::string error = "not cleared";
    EXPECT_NE(sim::Png(error), nullptr) << error;
    EXPECT_EQ(error, "");
    error = "not cleared";
    EXPECT_NE(sim::Zlib(error), nullptr) << error;
    EXPECT_EQ(error, "");

    struct Case {
        const char *soname;
        std::vector<const char *> names;
        std::string expected; // empty: loads
    } cases[] = {
        {"libz.so.1", {"gzopen", "gzclose"}, ""},
        {"libquillor-absent.so.9",
         {"gzopen"},
         "libquillor-absent.so.9: cannot open shared object file"},
        {"libz.so.1",
         {"gzopen", "quillor_absent_function"},
         "libz.so.1 has no quillor_absent_function"},
    };
    for (const Case &c : cases) {
        // One slot for each name, null at first, so a slot that was not filled can be counted
        // after a load that reports no error.
        std::vector<void *> slots(c.names.size(), nullptr);
        error =
            sim::LoadFunctions(c.soname, "package-x", c.names.data(), slots.data(), slots.size());
        if (c.expected.empty()) {
            EXPECT_EQ(error, "") << c.soname;
            EXPECT_EQ(std::count(slots.begin(), slots.end(), nullptr), 0) << c.soname;
        } else {
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            EXPECT_NE(error.find("(install package-x"), std::string::npos) << error;
            // The message must stay on one line, whatever text the system's loader contributes to
            // it.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace quillor::test
