// Recognition of the acknowledgement 37 20 00 anywhere in a reply.
#include <gtest/gtest.h>

#include <ostream>

#include "reply/cust_value_reply.h"
#include "support/recording_platform.h"
#include "reply_bytes.h"

namespace quillor {
namespace {

using test::Bytes;
using test::Cat;
using test::CountOf;

// Checks that CheckEnterModeResponse finds its three bytes at any offset, provided that all three
// lie within the given count. The parameterised test runs a table of buffers with the expected
// answer and also requires that the platform saw no allocation. The plain tests below vary the
// pointer and the count instead of the bytes.
struct EnterModeCase {
    const char *name;
    Bytes bytes; // a buffer of exactly this size
    bool acknowledged;
};

// GoogleTest finds this through the namespace of EnterModeCase and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const EnterModeCase &c, std::ostream *os) { *os << c.name; }

// PlatformTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EnterModeReplyTest : public test::PlatformTest,
                           public ::testing::WithParamInterface<EnterModeCase> {};

TEST_P(EnterModeReplyTest, FindsTheAcknowledgementWithinTheCount)
{
    const Bytes bytes = GetParam().bytes;
    EXPECT_EQ(CheckEnterModeResponse(bytes.data(), CountOf(bytes)), GetParam().acknowledged);
    EXPECT_EQ(test::RecordingPlatform::Allocations(), 0u);
}

// In AfterAnIncompleteOne the match at offset 0 fails on its third byte, which is itself the start
// of the real match at offset 2; a search that skipped all the bytes it had compared would miss
// it. SpaceAtTheEnd would need a byte past the end of the buffer.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnterModeReplyTest,
    ::testing::Values(EnterModeCase{"ExactlyTheThreeBytes", {0x37, 0x20, 0x00}, true},
                      EnterModeCase{"WithBytesAround", {0x41, 0x37, 0x20, 0x00, 0x42}, true},
                      EnterModeCase{"AtTheEnd", {0x00, 0x00, 0x37, 0x20, 0x00}, true},
                      EnterModeCase{"AfterAnIncompleteOne", {0x37, 0x20, 0x37, 0x20, 0x00}, true},
                      EnterModeCase{"BehindAValueReply",
                                    Cat({test::ValueReply("8", "1"), {0x37, 0x20, 0x00}}), true},
                      EnterModeCase{"TwoBytesOnly", {0x37, 0x20}, false},
                      EnterModeCase{"SpaceAtTheEnd", {0x41, 0x42, 0x37, 0x20}, false},
                      EnterModeCase{"LetterBeforeTheNul", {0x37, 0x20, 0x41, 0x00}, false},
                      EnterModeCase{"ApostropheInsteadOfSpace", {0x37, 0x27, 0x00}, false},
                      EnterModeCase{"Reversed", {0x00, 0x20, 0x37}, false},
                      EnterModeCase{"SpaceAndNulWithoutSeven", {0x38, 0x20, 0x00}, false},
                      EnterModeCase{"OneByte", {0x00}, false}),
    [](const ::testing::TestParamInfo<EnterModeCase> &info) { return info.param.name; });

TEST(EnterModeReplyArgumentsTest, NullOrShortCountIsNoAcknowledgement)
{
    const Bytes ack = {0x37, 0x20, 0x00};
    EXPECT_FALSE(CheckEnterModeResponse(nullptr, 3));
    EXPECT_FALSE(CheckEnterModeResponse(nullptr, 0));
    // The bytes are there but the count leaves the NUL out.
    EXPECT_FALSE(CheckEnterModeResponse(ack.data(), 2));
    EXPECT_FALSE(CheckEnterModeResponse(ack.data(), 0));
    // The count is signed. Taken as unsigned, -1 would become a huge length and the search would
    // find the bytes.
    EXPECT_FALSE(CheckEnterModeResponse(ack.data(), -1));
    EXPECT_TRUE(CheckEnterModeResponse(ack.data(), 3));
}

TEST(EnterModeReplyArgumentsTest, BytesBeyondTheCountAreNotLookedAt)
{
    const Bytes bytes = {0x41, 0x37, 0x20, 0x00};
    // The match begins at offset 1 and its NUL is at offset 3, so a count of 3 just leaves it out
    // and a count of 4 takes it in.
    EXPECT_FALSE(CheckEnterModeResponse(bytes.data(), 3));
    EXPECT_TRUE(CheckEnterModeResponse(bytes.data(), 4));
}

} // namespace
} // namespace quillor
