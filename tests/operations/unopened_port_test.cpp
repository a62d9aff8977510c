// A port table whose port is not open (hPort 0), even one of zeros without
// any function, gives -9999 from every operation and calls nothing: no port
// function is due. A missing function of an open port gives -9998 when a call
// of it is due, and not before.
#include <gtest/gtest.h>

#include "Quillor.h"
#include "support/fake_port.h"
#include "support/fake_printer.h"
#include "support/operation_steps.h"
#include "support/recording_platform.h"

namespace quillor::test {
namespace {

std::int32_t RunOperation(Operation operation, QuillorHandle engine)
{
    FontSetting setting{1, 2, 3, 4, QUILLOR_VALID_ALL};
    TestPrintOptions options{1, 1};
    switch (operation) {
    case Operation::GetFontSetting:
        return GetFontSetting(engine, &setting);
    case Operation::SetFontSetting:
        return SetFontSetting(engine, &setting);
    case Operation::TestPrint:
        return TestPrint(engine, &options);
    }
    return 0;
}

// What a case does to the fake port's complete table.
enum class Table { Zeros, Open, Closed };
enum class Missing { None, Prepare, Write, Read };

struct UnopenedCase {
    const char *name;
    Table table;
    Missing missing;
    Operation operation;
    std::int32_t result;
    std::size_t prepares; // prepares and writes: one of each per command sent
    std::size_t reads;
};

void PrintTo(const UnopenedCase &c, std::ostream *os) { *os << c.name; }

class UnopenedPortTest : public PlatformTest, public ::testing::WithParamInterface<UnopenedCase> {
protected:
    FakePort port;
    FakePrinter printer{port};
};

TEST_P(UnopenedPortTest, GivesTheResultOfTheFirstCallThatIsDue)
{
    const UnopenedCase &c = GetParam();
    PortTable zeros{};
    PortTable &table = c.table == Table::Zeros ? zeros : port.Table();
    if (c.table == Table::Closed) {
        table.hPort = nullptr;
    }
    switch (c.missing) {
    case Missing::None:
        break;
    case Missing::Prepare:
        table.pfnPrepare = nullptr;
        break;
    case Missing::Write:
        table.pfnWrite = nullptr;
        break;
    case Missing::Read:
        table.pfnRead = nullptr;
        break;
    }
    QuillorHandle engine = Initialize(&table);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(RunOperation(c.operation, engine), c.result);
    EXPECT_EQ(port.CountOf(PortCall::Prepare), c.prepares);
    EXPECT_EQ(port.CountOf(PortCall::Write), c.prepares);
    EXPECT_EQ(port.CountOf(PortCall::Read), c.reads);
    Finalize(&engine);
}

constexpr auto kGet = Operation::GetFontSetting;
constexpr auto kSet = Operation::SetFontSetting;
constexpr auto kPrint = Operation::TestPrint;

INSTANTIATE_TEST_SUITE_P(
    Tables, UnopenedPortTest,
    ::testing::Values(
        // Not open: nothing is due, whatever functions the table has.
        UnopenedCase{"ZerosGet", Table::Zeros, Missing::None, kGet, -9999, 0, 0},
        UnopenedCase{"ZerosSet", Table::Zeros, Missing::None, kSet, -9999, 0, 0},
        UnopenedCase{"ZerosPrint", Table::Zeros, Missing::None, kPrint, -9999, 0, 0},
        UnopenedCase{"ClosedGet", Table::Closed, Missing::None, kGet, -9999, 0, 0},
        UnopenedCase{"ClosedSet", Table::Closed, Missing::None, kSet, -9999, 0, 0},
        UnopenedCase{"ClosedPrint", Table::Closed, Missing::None, kPrint, -9999, 0, 0},
        UnopenedCase{"ClosedNoPrepareGet", Table::Closed, Missing::Prepare, kGet, -9999, 0, 0},
        UnopenedCase{"ClosedNoPrepareSet", Table::Closed, Missing::Prepare, kSet, -9999, 0, 0},
        UnopenedCase{"ClosedNoPreparePrint", Table::Closed, Missing::Prepare, kPrint, -9999, 0, 0},
        UnopenedCase{"ClosedNoWriteGet", Table::Closed, Missing::Write, kGet, -9999, 0, 0},
        UnopenedCase{"ClosedNoWriteSet", Table::Closed, Missing::Write, kSet, -9999, 0, 0},
        UnopenedCase{"ClosedNoWritePrint", Table::Closed, Missing::Write, kPrint, -9999, 0, 0},
        UnopenedCase{"ClosedNoReadGet", Table::Closed, Missing::Read, kGet, -9999, 0, 0},
        UnopenedCase{"ClosedNoReadSet", Table::Closed, Missing::Read, kSet, -9999, 0, 0},
        UnopenedCase{"ClosedNoReadPrint", Table::Closed, Missing::Read, kPrint, -9999, 0, 0},
        // Open: every send needs prepare and write, refused before either.
        UnopenedCase{"OpenNoPrepareGet", Table::Open, Missing::Prepare, kGet, -9998, 0, 0},
        UnopenedCase{"OpenNoPrepareSet", Table::Open, Missing::Prepare, kSet, -9998, 0, 0},
        UnopenedCase{"OpenNoPreparePrint", Table::Open, Missing::Prepare, kPrint, -9998, 0, 0},
        UnopenedCase{"OpenNoWriteGet", Table::Open, Missing::Write, kGet, -9998, 0, 0},
        UnopenedCase{"OpenNoWriteSet", Table::Open, Missing::Write, kSet, -9998, 0, 0},
        UnopenedCase{"OpenNoWritePrint", Table::Open, Missing::Write, kPrint, -9998, 0, 0},
        // Open without a read: every request goes out and each read is
        // refused; the set stops after its enter command, and the test print,
        // which reads nothing, succeeds.
        UnopenedCase{"OpenNoReadGet", Table::Open, Missing::Read, kGet, -9998, 4, 0},
        UnopenedCase{"OpenNoReadSet", Table::Open, Missing::Read, kSet, -9998, 2, 0},
        UnopenedCase{"OpenNoReadPrint", Table::Open, Missing::Read, kPrint, QUILLOR_OK, 7, 0}),
    [](const ::testing::TestParamInfo<UnopenedCase> &info) { return info.param.name; });

} // namespace
} // namespace quillor::test
