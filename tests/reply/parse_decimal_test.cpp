// Reading a decimal number: where it starts and stops, and numbers too large
// for 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "reply/cust_value_reply.h"
#include "reply_bytes.h"

namespace quillor {
namespace {

using test::Bytes;
using test::Cat;
using test::CountOf;

// Checks ParseDecimal, which reads digits from a position up to the count, returns the number and
// moves the position past the last digit read. A result of 0 is ambiguous on its own: the digit 0
// moves the position, while a missing digit leaves it where it was. For that reason each case
// checks the value and the position together. Numbers too large for the result are held at the
// largest value, yet their remaining digits are still consumed.
struct DecimalCase {
    const char *name;
    Bytes bytes; // a buffer of exactly this size; the count is its size
    std::int32_t position;
    std::uint32_t value;
    std::int32_t positionAfter;
};

void PrintTo(const DecimalCase &c, std::ostream *os) { *os << c.name; }

class ParseDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalTest, ReadsTheDigitsAtThePosition)
{
    const DecimalCase &c = GetParam();
    const Bytes bytes = c.bytes;
    // The position is both input and output, so the call gets a local copy and the case stays
    // unchanged.
    std::int32_t position = c.position;

    EXPECT_EQ(ParseDecimal(bytes.data(), CountOf(bytes), &position), c.value);
    EXPECT_EQ(position, c.positionAfter);
}

// This is also the value of the valid number 4294967295, so the result alone does not show whether
// the number was too large.
constexpr std::uint32_t kSaturated = 0xFFFFFFFF;

// 0x2F and 0x3A are the neighbours of the digits 0x30 to 0x39 and catch a range test that is off
// by one. 429496729 times ten leaves room for a last digit up to 5: 4294967295 fits, 4294967299
// does not. ElevenDigits reaches the exact maximum after ten digits and overflows only on the
// eleventh. 4294967407 is 2^32 + 111 and 4295032831 is 2^32 + 65535, so plain 32-bit arithmetic
// would return 111 and 65535. Leading zeros add length but no value, so a limit on the number of
// digits would be wrong.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseDecimalTest,
    ::testing::Values(
        DecimalCase{"AllDigits", Cat({"123"}), 0, 123, 3},
        DecimalCase{"SingleZero", Cat({"0"}), 0, 0, 1},
        DecimalCase{"StopsAtALetter", Cat({"12a3"}), 0, 12, 2},
        DecimalCase{"StopsAtTheSeparator", Cat({"111", {0x1F}, "3"}), 0, 111, 3},
        DecimalCase{"StopsBelowTheDigits", Cat({"1", {0x2F}, "2"}), 0, 1, 1},
        DecimalCase{"StopsAboveTheDigits", Cat({"1", {0x3A}, "2"}), 0, 1, 1},
        DecimalCase{"StartsAtThePosition", Cat({"ab12", {0x00}}), 2, 12, 4},
        DecimalCase{"StartsInsideANumber", Cat({"98765"}), 3, 65, 5},
        DecimalCase{"LeadingZeros", Cat({"000111"}), 0, 111, 6},
        DecimalCase{"NoDigitLeavesThePosition", Cat({"x1"}), 0, 0, 0},
        DecimalCase{"NulLeavesThePosition", Cat({{0x00}, "1"}), 0, 0, 0},
        DecimalCase{"PositionAtTheCount", Cat({"12"}), 2, 0, 2},
        DecimalCase{"PositionBeyondTheCount", Cat({"12"}), 5, 0, 5},
        DecimalCase{"Largest32BitNumber", Cat({"4294967295"}), 0, 4294967295u, 10},
        // Beyond 32 bits the number stays at the largest value instead of
        // wrapping round to a small one that a range check would let pass.
        DecimalCase{"OneBeyond32Bits", Cat({"4294967296"}), 0, kSaturated, 10},
        // Around the last tenth that takes another digit (429496729).
        DecimalCase{"LargestBelowTheLastTenth", Cat({"4294967289"}), 0, 4294967289u, 10},
        DecimalCase{"LastTenthWithZero", Cat({"4294967290"}), 0, 4294967290u, 10},
        DecimalCase{"LastTenthWithNine", Cat({"4294967299"}), 0, kSaturated, 10},
        DecimalCase{"TenthAboveTheLast", Cat({"4294967300"}), 0, kSaturated, 10},
        DecimalCase{"SaturatedStaysSaturated", Cat({"42949672960"}), 0, kSaturated, 11},
        DecimalCase{"WouldWrapTo111", Cat({"4294967407", {0x1F}}), 0, kSaturated, 10},
        DecimalCase{"WouldWrapTo65535", Cat({"4295032831"}), 0, kSaturated, 10},
        DecimalCase{"ElevenDigits", Cat({"42949672950"}), 0, kSaturated, 11},
        DecimalCase{"TwentyNines", Cat({"99999999999999999999"}), 0, kSaturated, 20},
        DecimalCase{"TwentyZerosThen111", Cat({"00000000000000000000111"}), 0, 111, 23},
        DecimalCase{"ManyZerosThenLargest", Cat({"000000000000004294967295"}), 0, 4294967295u, 24}),
    [](const ::testing::TestParamInfo<DecimalCase> &info) { return info.param.name; });

TEST(ParseDecimalCountTest, ReadsNoDigitBeyondTheCount)
{
    const Bytes bytes = Cat({"1234"});
    std::int32_t position = 0;
    // Two more digits follow in the buffer, so only the count can stop the number at 12.
    EXPECT_EQ(ParseDecimal(bytes.data(), 2, &position), 12u);
    EXPECT_EQ(position, 2);
}

} // namespace
} // namespace quillor
