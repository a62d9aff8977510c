// Decoding the reply to a customized-value request:
// 37 27 <setting digits> 1F <value digits> 00, anywhere in the reply.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "reply/cust_value_reply.h"
#include "support/recording_platform.h"
#include "reply_bytes.h"

namespace quillor {
namespace {

using test::Bytes;
using test::Cat;
using test::CountOf;
using test::ValueReply;

// Checks the value reply parsers at two levels. One table of replies runs through three tests:
// decoding the whole item, asking for the setting that the reply holds, and asking for other
// settings. In these the outputs start with marker values, which must still be there after a
// failure. Separate tests cover null pointers, empty replies and short counts. The last part calls
// ParseResponseRecord with headers of different lengths, where the value may use the full 32 bits.
constexpr std::uint8_t kUntouchedSetting = 0xEE;
// The markers are 238 and 61166, which no case below expects as a result, so a stray write of a
// zero or of a partly read number shows up.
constexpr std::uint16_t kUntouchedValue = 0xEEEE;

// The tables give the code as a number: 0 is success and 6 is a malformed reply.
// ValueDigitsToTheEnd holds the same bytes as the shortened reply that is compared with
// kBuildMalformedReply further down. On failure setting and value are not expected as output.
struct ValueCase {
    const char *name;
    Bytes bytes; // a buffer of exactly this size; the count is its size
    BuildCode code;
    std::uint8_t setting; // on success
    std::uint16_t value;  // on success
};

void PrintTo(const ValueCase &c, std::ostream *os) { *os << c.name; }

// Adds the parameter to PlatformTest, which is already a fixture, so that the table tests can also
// query the platform's allocation count.
class ValueReplyTest : public test::PlatformTest, public ::testing::WithParamInterface<ValueCase> {
protected:
    // Tells what the case expects, not what the parser returned, so a wrong return code cannot
    // change which output is checked.
    bool Succeeds() const { return GetParam().code == kBuildOk; }
};

TEST_P(ValueReplyTest, ParseCustValueResponseDecodesOrLeavesTheItem)
{
    const ValueCase &c = GetParam();
    const Bytes bytes = c.bytes;
    CustValueItem item{kUntouchedSetting, kUntouchedValue};

    EXPECT_EQ(ParseCustValueResponse(bytes.data(), CountOf(bytes), &item), c.code);

    // The parser may not fill the item piece by piece: for a good setting with a bad value, such
    // as 8 with 65536, even bySetting must keep its marker.
    EXPECT_EQ(item.bySetting, Succeeds() ? c.setting : kUntouchedSetting);
    EXPECT_EQ(int{item.wValue}, Succeeds() ? c.value : kUntouchedValue);
    EXPECT_EQ(test::RecordingPlatform::Allocations(), 0u) << "parsers allocate nothing";
}

TEST_P(ValueReplyTest, GetCustValueFromResponseForTheRepliedSetting)
{
    const ValueCase &c = GetParam();
    const Bytes bytes = c.bytes;
    std::uint16_t value = kUntouchedValue;

    // A failing reply fails the same way whatever setting was asked for.
    EXPECT_EQ(GetCustValueFromResponse(bytes.data(), CountOf(bytes), c.setting, &value), c.code);

    EXPECT_EQ(value, Succeeds() ? c.value : kUntouchedValue);
}

TEST_P(ValueReplyTest, GetCustValueFromResponseForAnotherSetting)
{
    const ValueCase &c = GetParam();
    const Bytes bytes = c.bytes;
    // The sum is cut to 8 bits, so 255 acts as minus one: setting 111 gives 112, 239 and 110, and
    // setting 255 gives 0, 127 and 254. None of the steps is a multiple of 256, so other always
    // differs from the setting in the case.
    for (const int delta : {1, 128, 255}) {
        const auto other = static_cast<std::uint8_t>(c.setting + delta);
        std::uint16_t value = kUntouchedValue;

        // A mismatch is reported only for a reply that is well formed; a malformed one keeps its
        // own code even though the setting asked for differs.
        EXPECT_EQ(GetCustValueFromResponse(bytes.data(), CountOf(bytes), other, &value),
                  Succeeds() ? kBuildSettingMismatch : c.code)
            << "asked for " << int{other};

        // A mismatch counts as a failure here: the value that was decoded for the other setting
        // must not reach the caller.
        EXPECT_EQ(value, kUntouchedValue);
    }
}

// LoneSevenAhead begins 37 37 27, so the search must try the second 37 as a new start.
// HeaderInsideTheFirstRecord begins 37 27 37 27: behind the first header, 37 is the ASCII digit 7
// and is read as the setting, and then 27 stands where 1F is required. The parser does not go on
// to a later header after such a failure. The limits are 255 for the setting and 65535 for the
// value, applied to the number and not to its length, so 0111 is accepted and 000256 is refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, ValueReplyTest,
    ::testing::Values(
        ValueCase{"Setting111Value3", ValueReply("111", "3"), 0, 111, 3},
        ValueCase{"Setting112", ValueReply("112", "258"), 0, 112, 258},
        ValueCase{"Setting8", ValueReply("8", "1"), 0, 8, 1},
        ValueCase{"Setting9", ValueReply("9", "2"), 0, 9, 2},
        ValueCase{"ZeroAndZero", ValueReply("0", "0"), 0, 0, 0},
        ValueCase{"Setting255", ValueReply("255", "7"), 0, 255, 7},
        ValueCase{"Value65535", ValueReply("8", "65535"), 0, 8, 65535},
        ValueCase{"LeadingZeros", ValueReply("0111", "0003"), 0, 111, 3},
        ValueCase{"TwentyZerosBeforeTheSetting", ValueReply("00000000000000000000111", "3"), 0, 111,
                  3},
        ValueCase{"TwentyZerosBeforeTheValue", ValueReply("9", "0000000000000000000065535"), 0, 9,
                  65535},
        ValueCase{"StrayNulAhead", Cat({{0x00}, ValueReply("8", "1")}), 0, 8, 1},
        ValueCase{"LoneSevenAhead", Cat({{0x37}, ValueReply("9", "2")}), 0, 9, 2},
        ValueCase{"OtherBytesAhead", Cat({"AB", {0x27, 0x1F, 0x00}, ValueReply("112", "4")}), 0,
                  112, 4},
        ValueCase{"BytesAfterTheTerminator", Cat({ValueReply("111", "3"), "99", {0x1F}}), 0, 111,
                  3},
        ValueCase{"SecondReplyAfterTheTerminatorIgnored",
                  Cat({ValueReply("8", "1"), ValueReply("9", "2")}), 0, 8, 1},
        // Missing or misplaced pieces.
        ValueCase{"HeaderOnly", Cat({{0x37, 0x27}}), 6, 0, 0},
        ValueCase{"OneByte", Cat({{0x37}}), 6, 0, 0},
        ValueCase{"NoHeader", Cat({"8", {0x1F}, "1", {0x00}}), 6, 0, 0},
        ValueCase{"HeaderReversed", Cat({{0x27, 0x37}, "8", {0x1F}, "1", {0x00}}), 6, 0, 0},
        ValueCase{"HeaderSplitByAByte", Cat({{0x37, 0x00, 0x27}, "8", {0x1F}, "1", {0x00}}), 6, 0,
                  0},
        ValueCase{"EnterAcknowledgement", Cat({{0x37, 0x20, 0x00}}), 6, 0, 0},
        ValueCase{"NoSettingDigits", ValueReply("", "3"), 6, 0, 0},
        ValueCase{"NoValueDigits", ValueReply("8", ""), 6, 0, 0},
        ValueCase{"SettingDigitsToTheEnd", Cat({{0x37, 0x27}, "111"}), 6, 0, 0},
        ValueCase{"EndsAtTheSeparator", Cat({{0x37, 0x27}, "111", {0x1F}}), 6, 0, 0},
        ValueCase{"ValueDigitsToTheEnd", Cat({{0x37, 0x27}, "111", {0x1F}, "3"}), 6, 0, 0},
        ValueCase{"SeparatorIsASpace", Cat({{0x37, 0x27}, "8", {0x20}, "1", {0x00}}), 6, 0, 0},
        ValueCase{"SeparatorIsANul", Cat({{0x37, 0x27}, "8", {0x00}, "1", {0x00}}), 6, 0, 0},
        ValueCase{"TerminatorIsASeparator", Cat({{0x37, 0x27}, "8", {0x1F}, "1", {0x1F}}), 6, 0, 0},
        ValueCase{"LetterBeforeTheTerminator", Cat({{0x37, 0x27}, "8", {0x1F}, "1A", {0x00}}), 6, 0,
                  0},
        ValueCase{"SignBeforeTheSetting", ValueReply("+8", "1"), 6, 0, 0},
        ValueCase{"BlankInsideTheValue", ValueReply("8", "1 2"), 6, 0, 0},
        // Only the first header counts.
        ValueCase{"MalformedFirstGoodSecond", Cat({{0x37, 0x27, 0x1F, 0x00}, ValueReply("8", "1")}),
                  6, 0, 0},
        ValueCase{"HeaderInsideTheFirstRecord", Cat({{0x37, 0x27}, ValueReply("8", "1")}), 6, 0, 0},
        // Range checks.
        ValueCase{"Setting256", ValueReply("256", "1"), 6, 0, 0},
        ValueCase{"Setting256WithLeadingZeros", ValueReply("000256", "1"), 6, 0, 0},
        ValueCase{"Value65536", ValueReply("8", "65536"), 6, 0, 0},
        // Numbers beyond 32 bits that wrap round to 111, 255, 65535 and 0.
        ValueCase{"SettingWrittenAs4294967407", ValueReply("4294967407", "3"), 6, 0, 0},
        ValueCase{"SettingWrittenAs4294967551", ValueReply("4294967551", "3"), 6, 0, 0},
        ValueCase{"ValueWrittenAs4295032831", ValueReply("8", "4295032831"), 6, 0, 0},
        ValueCase{"ValueWrittenAs4294967296", ValueReply("8", "4294967296"), 6, 0, 0},
        ValueCase{"ValueOfTwentyNines", ValueReply("8", "99999999999999999999"), 6, 0, 0}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return info.param.name; });

TEST(ValueReplyArgumentsTest, NullPointersAndAnEmptyReplyAreBadArguments)
{
    const Bytes reply = ValueReply("8", "1");
    // Lacks the setting digits. Passed with a null output it has two faults at once, and the
    // expected code shows that the arguments are checked before the reply is parsed.
    const Bytes malformed = ValueReply("", "1");
    std::uint16_t value = kUntouchedValue;
    CustValueItem item{kUntouchedSetting, kUntouchedValue};

    EXPECT_EQ(GetCustValueFromResponse(nullptr, CountOf(reply), 8, &value), kBuildBadArgument);
    EXPECT_EQ(GetCustValueFromResponse(reply.data(), 0, 8, &value), kBuildBadArgument);
    EXPECT_EQ(GetCustValueFromResponse(reply.data(), CountOf(reply), 8, nullptr),
              kBuildBadArgument);
    EXPECT_EQ(GetCustValueFromResponse(malformed.data(), CountOf(malformed), 8, nullptr),
              kBuildBadArgument);
    // One check after all the calls is enough, since a write by any of them would have replaced
    // the marker for good.
    EXPECT_EQ(value, kUntouchedValue);

    EXPECT_EQ(ParseCustValueResponse(nullptr, CountOf(reply), &item), kBuildBadArgument);
    EXPECT_EQ(ParseCustValueResponse(reply.data(), 0, &item), kBuildBadArgument);
    EXPECT_EQ(ParseCustValueResponse(reply.data(), CountOf(reply), nullptr), kBuildBadArgument);
    EXPECT_EQ(ParseCustValueResponse(malformed.data(), CountOf(malformed), nullptr),
              kBuildBadArgument);
    EXPECT_EQ(item.bySetting, kUntouchedSetting);
    EXPECT_EQ(int{item.wValue}, kUntouchedValue);
}

TEST(ValueReplyArgumentsTest, BytesBeyondTheCountAreNotRead)
{
    const Bytes reply = ValueReply("111", "3");
    std::uint16_t value = kUntouchedValue;
    // Without its terminator the value runs to the end of the count.
    EXPECT_EQ(GetCustValueFromResponse(reply.data(), CountOf(reply) - 1, 111, &value),
              kBuildMalformedReply);
    // Only the first header byte is left. This is a malformed reply and not a bad argument, which
    // is the code for a count of 0.
    EXPECT_EQ(GetCustValueFromResponse(reply.data(), 1, 111, &value), kBuildMalformedReply);
    EXPECT_EQ(value, kUntouchedValue);
}

// ParseResponseRecord with a header of the caller's choice.
const std::uint8_t kValueHeader[] = {0x37, 0x27};

// headerLength is kept apart from the size of header so that a case can pass 0 or -1 together with
// a pointer to real bytes; the refusal then comes from the length and not from a null pointer. The
// value is 32 bits wide here, against 16 in ValueCase.
struct RecordCase {
    const char *name;
    std::int32_t headerLength;
    Bytes header;
    Bytes bytes;
    BuildCode code;
    std::uint8_t setting; // on success
    std::uint32_t value;  // on success
};

void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class ResponseRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ResponseRecordTest, ParsesBehindTheGivenHeader)
{
    const RecordCase &c = GetParam();
    const Bytes header = c.header;
    const Bytes bytes = c.bytes;
    // The descriptor is built from the address of the local vector's bytes, so header has to stay
    // alive and unchanged until the parse is done.
    const ResponseHeader descriptor{c.headerLength, header.data()};
    ResponseRecord record{kUntouchedSetting, 0xEEEEEEEE};

    EXPECT_EQ(ParseResponseRecord(&descriptor, bytes.data(), CountOf(bytes), &record), c.code);

    // The record is compared only on success. Unlike the value reply tests, this one sets no rule
    // for what the record holds after a failure, so callers should not rely on it.
    if (c.code == kBuildOk) {
        EXPECT_EQ(record.bySetting, c.setting);
        EXPECT_EQ(record.dwValue, c.value);
    }
}

// The value 70000 passes here, while the value reply parsers refuse even 65536, so the narrower
// limit has to be applied on top of this function. In xABC5 the header is found at offset 1 and
// the digit behind it gives setting 5. AB5 matches two of three header bytes and is malformed,
// code 6. Headers shorter than two bytes get code 4 instead, although the reply does begin with
// the given byte 37, so the length is refused before any search can succeed.
INSTANTIATE_TEST_SUITE_P(
    Headers, ResponseRecordTest,
    ::testing::Values(
        RecordCase{"ValueHeader", 2, {0x37, 0x27}, ValueReply("111", "3"), 0, 111, 3},
        // The record itself holds 32 bits; the 16-bit limit is the value
        // reply's.
        RecordCase{"ValueAbove16Bits", 2, {0x37, 0x27}, ValueReply("8", "70000"), 0, 8, 70000},
        RecordCase{
            "LargestValue", 2, {0x37, 0x27}, ValueReply("8", "4294967295"), 0, 8, 4294967295u},
        RecordCase{
            "ThreeByteHeader", 3, {0x41, 0x42, 0x43}, Cat({"xABC5", {0x1F}, "7", {0x00}}), 0, 5, 7},
        RecordCase{"ThreeByteHeaderAtTheStart",
                   3,
                   {0x41, 0x42, 0x43},
                   Cat({"ABC5", {0x1F}, "7", {0x00}}),
                   0,
                   5,
                   7},
        RecordCase{"ThreeByteHeaderPartlyMatched",
                   3,
                   {0x41, 0x42, 0x43},
                   Cat({"AB5", {0x1F}, "7", {0x00}}),
                   6,
                   0,
                   0},
        RecordCase{"ReplyShorterThanTheHeader", 3, {0x41, 0x42, 0x43}, Cat({"AB"}), 6, 0, 0},
        RecordCase{"HeaderOfOneByte", 1, {0x37}, ValueReply("8", "1"), 4, 0, 0},
        RecordCase{"HeaderOfNoBytes", 0, {0x37}, ValueReply("8", "1"), 4, 0, 0},
        RecordCase{"NegativeHeaderLength", -1, {0x37}, ValueReply("8", "1"), 4, 0, 0}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return info.param.name; });

TEST(ResponseRecordArgumentsTest, NullPointersAndAnEmptyReplyAreBadArguments)
{
    const Bytes reply = ValueReply("8", "1");
    const ResponseHeader header{2, kValueHeader};
    ResponseRecord record{};

    // Each call spoils one argument and keeps the others valid, so the code can come only from
    // that argument.
    EXPECT_EQ(ParseResponseRecord(nullptr, reply.data(), CountOf(reply), &record),
              kBuildBadArgument);
    EXPECT_EQ(ParseResponseRecord(&header, nullptr, CountOf(reply), &record), kBuildBadArgument);
    EXPECT_EQ(ParseResponseRecord(&header, reply.data(), 0, &record), kBuildBadArgument);
    EXPECT_EQ(ParseResponseRecord(&header, reply.data(), CountOf(reply), nullptr),
              kBuildBadArgument);
    // An empty reply is refused before the header length is looked at.
    const ResponseHeader oneByte{1, kValueHeader};
    // Both faults are present in this call, and the result must be the code for the empty reply,
    // not the code 4 that a one-byte header gets with a full reply in the table above.
    EXPECT_EQ(ParseResponseRecord(&oneByte, reply.data(), 0, &record), kBuildBadArgument);
}

} // namespace
} // namespace quillor
