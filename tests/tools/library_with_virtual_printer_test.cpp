// The library itself (libquillor.so) against the virtual printer, through the
// quillor command's port slots: the library and the printer must agree on
// every byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Quillor.h"
#include "port_slots.h"
#include "sim_port.h"

namespace quillor::test {
namespace {

using cli::PortBinding;
using cli::SimPort;

// One virtual printer with an engine of the library bound to it.
struct Rig {
    explicit Rig(sim::Faults faults = {}, sim::SettingsTable settings = sim::DefaultSettings())
        : port(faults, std::move(settings), "", nullptr)
    {
        std::string error;
        binding = PortBinding::Bind(port, error);
        EXPECT_NE(binding, nullptr) << error;
        if (binding != nullptr) {
            engine = Initialize(binding->Table());
        }
    }
    ~Rig() { Finalize(&engine); }

    SimPort port;
    std::unique_ptr<PortBinding> binding;
    QuillorHandle engine = nullptr;
};

TEST(LibraryWithVirtualPrinter, GetReadsTheTable)
{
    sim::SettingsTable settings = sim::DefaultSettings();
    settings[111] = 65535;
    settings[9] = 1234;
    Rig rig({}, settings);
    FontSetting setting{};
    setting.dwValidMask = QUILLOR_VALID_ALL;
    ASSERT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_OK);
    EXPECT_EQ(setting.wSetting111, 65535);
    EXPECT_EQ(setting.wSetting112, 1);
    EXPECT_EQ(setting.wSetting8, 2);
    EXPECT_EQ(setting.wSetting9, 1234);
    EXPECT_TRUE(rig.port.Complaints().empty());
}

TEST(LibraryWithVirtualPrinter, SetWritesThroughUserSettingModeAndLeavesIt)
{
    Rig rig;
    FontSetting setting{7, 8, 9, 10, QUILLOR_VALID_SETTING112 | QUILLOR_VALID_SETTING8};
    ASSERT_EQ(SetFontSetting(rig.engine, &setting), QUILLOR_OK);
    const sim::SettingsTable &table = rig.port.Printer().Settings();
    EXPECT_EQ(table.at(111), 0); // not marked
    EXPECT_EQ(table.at(112), 8);
    EXPECT_EQ(table.at(8), 9);
    EXPECT_EQ(table.at(9), 3); // not marked
    EXPECT_FALSE(rig.port.Printer().InUserSettingMode());
    EXPECT_TRUE(rig.port.Complaints().empty());
}

TEST(LibraryWithVirtualPrinter, TestPrintPrintsBothChartsOnOnePage)
{
    Rig rig;
    TestPrintOptions options{1, 1};
    ASSERT_EQ(TestPrint(rig.engine, &options), QUILLOR_OK);
    ASSERT_EQ(rig.port.Pages().size(), 1u);
    const sim::Page &page = rig.port.Pages()[0];
    // Two charts of a header, an empty line and 16 rows, with an empty line
    // between them.
    ASSERT_EQ(page.lines.size(), 37u);
    std::string header = "   2 3 4 5 6 7 8 9 a b c d e f";
    EXPECT_EQ(std::string(page.lines[0].text.begin(), page.lines[0].text.end()), header);
    EXPECT_EQ(std::string(page.lines[19].text.begin(), page.lines[19].text.end()), header);
    EXPECT_TRUE(page.lines[18].text.empty());
    EXPECT_EQ(page.lines[0].font, 'A');
    EXPECT_EQ(page.lines[17].font, 'A');
    EXPECT_EQ(page.lines[19].font, 'B');
    EXPECT_EQ(page.lines[36].font, 'B');
    // Every code from 20h to FFh once in each chart, behind the row label.
    for (int chart = 0; chart < 2; ++chart) {
        std::vector<int> seen(256, 0);
        for (int row = 0; row < 16; ++row) {
            const sim::Bytes &text =
                page.lines[static_cast<std::size_t>(chart * 19 + 2 + row)].text;
            ASSERT_EQ(text.size(), 30u);
            for (std::size_t cell = 3; cell < text.size(); cell += 2) {
                ++seen[text[cell]];
            }
        }
        for (int code = 0x20; code <= 0xFF; ++code) {
            EXPECT_EQ(seen[static_cast<std::size_t>(code)], 1)
                << "chart " << chart << " code " << code;
        }
    }
    EXPECT_TRUE(rig.port.Complaints().empty());
    EXPECT_FALSE(rig.port.Printer().State().kanji);
}

struct FaultCase {
    const char *name;
    const char *fault;
    const char *value;
    std::int32_t getResult; // of reading setting 111 alone
    std::int32_t setResult; // of writing setting 111 alone
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class LibraryFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LibraryFault, GivesItsResult)
{
    sim::Faults faults;
    ASSERT_EQ(sim::SetFault(faults, GetParam().fault, GetParam().value), "");
    {
        Rig rig(faults);
        FontSetting setting{};
        setting.dwValidMask = QUILLOR_VALID_SETTING111;
        EXPECT_EQ(GetFontSetting(rig.engine, &setting), GetParam().getResult);
    }
    {
        Rig rig(faults);
        FontSetting setting{42, 0, 0, 0, QUILLOR_VALID_SETTING111};
        EXPECT_EQ(SetFontSetting(rig.engine, &setting), GetParam().setResult);
        EXPECT_EQ(rig.port.Printer().Settings().at(111),
                  GetParam().setResult == QUILLOR_OK ? 42 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryFault,
    ::testing::Values(
        FaultCase{"NoReply", "no-reply", "", QUILLOR_ERR_TIMEOUT, QUILLOR_ERR_TIMEOUT},
        FaultCase{"OtherSetting", "other-setting", "", QUILLOR_ERR_DEVICE, QUILLOR_OK},
        FaultCase{"Garbled", "garbled", "", QUILLOR_ERR_MALFORMED_REPLY, QUILLOR_OK},
        FaultCase{"NoAcknowledgement", "no-ack", "", QUILLOR_OK, QUILLOR_ERR_DEVICE},
        FaultCase{"PartialWrites", "partial", "1", QUILLOR_OK, QUILLOR_OK},
        FaultCase{"DropAtOnce", "drop-after", "0", QUILLOR_ERR_PORT_IO, QUILLOR_ERR_PORT_IO},
        // The initialisation is four commands, entering the mode the fifth:
        // the drop hits the values, after the acknowledgement.
        FaultCase{"DropAtTheValues", "drop-after", "5", QUILLOR_OK, QUILLOR_ERR_PORT_IO}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST(LibraryWithVirtualPrinter, ADropAfterTheAcknowledgementLeavesThePrinterInUserSettingMode)
{
    sim::Faults faults;
    faults.dropAfter = 5;
    Rig rig(faults);
    FontSetting setting{42, 0, 0, 0, QUILLOR_VALID_SETTING111};
    EXPECT_EQ(SetFontSetting(rig.engine, &setting), QUILLOR_ERR_PORT_IO);
    EXPECT_TRUE(rig.port.Printer().InUserSettingMode());
}

// Six busy answers in a row exhaust the library's five retries.
TEST(LibraryWithVirtualPrinter, BusyBeyondTheRetriesFailsTheWrite)
{
    sim::Faults faults;
    faults.busyWrites = 6;
    Rig rig(faults);
    FontSetting setting{};
    setting.dwValidMask = QUILLOR_VALID_SETTING8;
    EXPECT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_ERR_DEVICE);
    // The next request finds the printer ready again.
    EXPECT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_OK);
    EXPECT_EQ(setting.wSetting8, 2);
}

// ---------------------------------------------------------------------------
// Port slots: the library gives port functions no context, so each open port
// has a slot with functions of its own.

TEST(PortSlots, SixteenPortsAtOnceEachTalkToTheirOwnPrinter)
{
    ASSERT_EQ(cli::BoundPortSlots(), 0u);
    std::vector<std::unique_ptr<Rig>> rigs;
    for (std::uint16_t i = 0; i < cli::kPortSlots; ++i) {
        sim::SettingsTable settings = sim::DefaultSettings();
        settings[111] = static_cast<std::uint16_t>(1000 + i);
        rigs.push_back(std::make_unique<Rig>(sim::Faults{}, settings));
        ASSERT_NE(rigs.back()->engine, nullptr);
    }
    EXPECT_EQ(cli::BoundPortSlots(), cli::kPortSlots);

    // The 17th is refused with a reason.
    SimPort extra({}, sim::DefaultSettings(), "", nullptr);
    std::string error;
    EXPECT_EQ(PortBinding::Bind(extra, error), nullptr);
    EXPECT_NE(error.find("all 16 port slots are in use"), std::string::npos) << error;

    // In reverse order, so that no slot is answered by its neighbour by luck.
    for (std::size_t i = rigs.size(); i-- > 0;) {
        FontSetting setting{};
        setting.dwValidMask = QUILLOR_VALID_SETTING111;
        ASSERT_EQ(GetFontSetting(rigs[i]->engine, &setting), QUILLOR_OK);
        EXPECT_EQ(setting.wSetting111, 1000 + i);
        FontSetting write{static_cast<std::uint16_t>(2000 + i), 0, 0, 0, QUILLOR_VALID_SETTING111};
        ASSERT_EQ(SetFontSetting(rigs[i]->engine, &write), QUILLOR_OK);
    }
    for (std::size_t i = 0; i < rigs.size(); ++i) {
        EXPECT_EQ(rigs[i]->port.Printer().Settings().at(111), 2000 + i);
    }

    // A slot freed is a slot to be had again.
    rigs.erase(rigs.begin() + 3);
    std::unique_ptr<PortBinding> again = PortBinding::Bind(extra, error);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Slot(), 3u);
}

TEST(PortSlots, AReleasedSlotAnswersNotOpen)
{
    SimPort port({}, sim::DefaultSettings(), "", nullptr);
    std::string error;
    std::unique_ptr<PortBinding> binding = PortBinding::Bind(port, error);
    ASSERT_NE(binding, nullptr);
    PortTable table = *binding->Table();
    EXPECT_NE(table.hPort, nullptr);
    EXPECT_EQ(table.pfnPrepare(), QUILLOR_PORT_OK);
    binding.reset();
    EXPECT_EQ(table.pfnPrepare(), QUILLOR_PORT_NOT_OPEN);
}

} // namespace
} // namespace quillor::test
