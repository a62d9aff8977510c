// Each operation makes the fewest port calls that its exchange needs when the
// printer answers at once: one prepare and one write per command, one read
// per reply, and no wait anywhere on the way.
#include <functional>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

struct CountCase {
    const char *name;
    std::function<std::int32_t(QuillorHandle)> run;
    std::size_t prepares;
    std::size_t writes;
    std::size_t reads;
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class PortCallCountTest : public OperationTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PortCallCountTest, MakesTheFewestPortCallsAndNeverWaits)
{
    const CountCase &c = GetParam();
    ASSERT_EQ(c.run(engine), QUILLOR_OK);
    EXPECT_EQ(port.CountOf(PortCall::Prepare), c.prepares);
    EXPECT_EQ(port.CountOf(PortCall::Write), c.writes);
    EXPECT_EQ(port.CountOf(PortCall::Read), c.reads);
    EXPECT_TRUE(RecordingPlatform::Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PortCallCountTest,
    ::testing::Values(
        // Four requests, each answered in one chunk.
        CountCase{"GetFontSettingAllFour", ReadAll, 4, 4, 4},
        // Initialisation, enter, values, leave; only the enter is answered.
        CountCase{"SetFontSettingAllFour", WriteAll, 4, 4, 1},
        // Initialisation, FS ., font A, line feed, font B, cut, initialisation.
        CountCase{"TestPrintBoth", PrintBoth, 7, 7, 0},
        CountCase{"TestPrintNeither", [](QuillorHandle e) { return Print(e, 0, 0); }, 4, 4, 0}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return info.param.name; });

} // namespace
} // namespace quillor::test
