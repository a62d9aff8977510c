// The set-values command built from a CustValueList: its frame, the items in
// list order, the argument and capacity checks, and the largest count that its
// two length bytes can carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "support/recording_platform.h"
#include "commands/vorn_custum_value.h"

namespace quillor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Items = std::vector<CustValueItem>;
using test::RecordingPlatform;

constexpr std::uint8_t kBufferFill = 0xA5;
// Behind the two length bytes come one fixed byte and 3 bytes an item: 3 * 21844 + 1 = 65533 still
// fits in 16 bits, while one more item makes 65536.
constexpr std::uint32_t kMaxItems = 21844;

// Items as comparable, printable pairs.
using Pairs = std::vector<std::pair<int, int>>;

Pairs PairsOf(const Items &items)
{
    Pairs pairs;
    for (const CustValueItem &item : items) {
        // int is used because std::uint8_t is a character type to streams, and a setting would
        // print as a character.
        pairs.emplace_back(int{item.bySetting}, int{item.wValue});
    }
    return pairs;
}

Pairs PairsOf(const CustValueList &list)
{
    Pairs pairs;
    for (std::uint32_t i = 0; i < list.Count(); ++i) {
        pairs.emplace_back(int{list.At(i).bySetting}, int{list.At(i).wValue});
    }
    return pairs;
}

// Items that differ from each other in both fields.
Items Numbered(std::uint32_t count)
{
    Items items(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Steps of 7 modulo 256 reach every setting before one repeats, and the odd factor 40503
        // keeps the values distinct for 65536 items. So a swapped, lost or repeated item shows:
        // items 0, 1 and 2 are {0, 1}, {7, 40504} and {14, 15471}.
        items[i].bySetting = static_cast<std::uint8_t>(i * 7);
        items[i].wValue = static_cast<std::uint16_t>(i * 40503u + 1);
    }
    return items;
}

class SetValuesTest : public test::PlatformTest {
protected:
    // Returns void because ASSERT_TRUE returns from the function it stands in. A failed append
    // ends Fill and marks the test as failed, but the calling test goes on.
    void Fill(const Items &items)
    {
        for (const CustValueItem &item : items) {
            ASSERT_TRUE(list.Append(item));
        }
    }

    const CVornCustumValue builder;
    CustValueList list;
};

struct SetValuesCase {
    const char *name;
    Items items;
    std::uint32_t capacity;
    BuildCode code;
    Bytes command; // on success
};

void PrintTo(const SetValuesCase &c, std::ostream *os) { *os << c.name; }

class SetValuesTableTest : public SetValuesTest,
                           public ::testing::WithParamInterface<SetValuesCase> {};

TEST_P(SetValuesTableTest, WritesTheCommandOrNothing)
{
    const SetValuesCase &c = GetParam();
    Fill(c.items);
    // Room behind the capacity, so that a write past it shows.
    Bytes buffer(c.capacity + 16, kBufferFill);
    std::uint32_t len = c.capacity;

    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), c.code);

    if (c.code == kBuildOk) {
        // An ASSERT, since the iterators below are formed from len and a wrong one could lead
        // outside the buffer.
        ASSERT_EQ(len, c.command.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + len), c.command);
        EXPECT_EQ(Bytes(buffer.begin() + len, buffer.end()),
                  Bytes(buffer.size() - len, kBufferFill));
    } else {
        EXPECT_EQ(len, c.capacity);
        EXPECT_EQ(buffer, Bytes(c.capacity + 16, kBufferFill));
    }
    // Building only reads the list, on success and on refusal.
    EXPECT_EQ(PairsOf(list), PairsOf(c.items)) << "the list changed";
}

// A command has 6 + 3n bytes, and its length field counts 1 + 3n: FourItems needs 18 bytes and
// carries 0D 00, which is 13. Each item follows as its setting and then its value, low byte first,
// so {8, 0x0102} becomes 08 02 01. The expected code is given as a number: 0 for success, 1 for an
// empty list, 3 for too little room. The empty list gives 1 even at capacity 0, so it is checked
// ahead of the room.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetValuesTableTest,
    ::testing::Values(
        SetValuesCase{"NoItemsLargeBuffer", {}, 64, 1, {}},
        SetValuesCase{"NoItemsNoCapacity", {}, 0, 1, {}},
        SetValuesCase{"OneItemCapacityEight", {{111, 3}}, 8, 3, {}},
        SetValuesCase{"OneItemNoCapacity", {{111, 3}}, 0, 3, {}},
        SetValuesCase{"OneItemCapacityNine",
                      {{111, 3}},
                      9,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x6F, 0x03, 0x00}},
        SetValuesCase{"OneItemLargerCapacity",
                      {{112, 0x0102}},
                      40,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x70, 0x02, 0x01}},
        SetValuesCase{"TwoItems",
                      {{8, 0x0102}, {111, 0x0003}},
                      12,
                      0,
                      {0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x08, 0x02, 0x01, 0x6F, 0x03, 0x00}},
        SetValuesCase{"TwoItemsOneByteShort", {{8, 0x0102}, {111, 0x0003}}, 11, 3, {}},
        SetValuesCase{"FourItems",
                      {{8, 1}, {9, 2}, {111, 3}, {112, 4}},
                      18,
                      0,
                      {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x01, 0x00, 0x09, 0x02, 0x00, 0x6F,
                       0x03, 0x00, 0x70, 0x04, 0x00}},
        SetValuesCase{"FourItemsOneByteShort", {{8, 1}, {9, 2}, {111, 3}, {112, 4}}, 17, 3, {}},
        SetValuesCase{"ValueFFFF",
                      {{9, 0xFFFF}},
                      9,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x09, 0xFF, 0xFF}},
        SetValuesCase{"Value1234LowByteFirst",
                      {{8, 0x1234}},
                      9,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x08, 0x34, 0x12}},
        SetValuesCase{"SettingAndValueZero",
                      {{0, 0}},
                      9,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00}},
        SetValuesCase{"Setting255",
                      {{255, 0x8001}},
                      9,
                      0,
                      {0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0xFF, 0x01, 0x80}},
        SetValuesCase{"DuplicateSettingsInListOrder",
                      {{9, 2}, {8, 1}, {9, 3}},
                      15,
                      0,
                      {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x05, 0x09, 0x02, 0x00, 0x08, 0x01, 0x00, 0x09,
                       0x03, 0x00}}),
    [](const ::testing::TestParamInfo<SetValuesCase> &info) { return info.param.name; });

TEST_F(SetValuesTest, NullArgumentsAreRefused)
{
    Fill({{8, 1}});
    Bytes buffer(32, kBufferFill);
    std::uint32_t len = 32;

    EXPECT_EQ(builder.BuildSetValuesCommand(nullptr, buffer.data(), &len), kBuildBadArgument);
    EXPECT_EQ(builder.BuildSetValuesCommand(&list, nullptr, &len), kBuildBadArgument);
    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), nullptr), kBuildBadArgument);

    EXPECT_EQ(len, 32u);
    EXPECT_EQ(buffer, Bytes(32, kBufferFill));
}

TEST_F(SetValuesTest, CapacityIsComparedUnsigned)
{
    Fill({{8, 1}});
    Bytes buffer(32, kBufferFill);
    // Taken as signed this would be -1 and fall short of the 9 bytes needed. The buffer really has
    // 32, enough for what is written.
    std::uint32_t len = 0xFFFFFFFF;

    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildOk);
    EXPECT_EQ(len, 9u);
}

TEST_F(SetValuesTest, TheLargestCountFillsBothLengthBytes)
{
    const Items items = Numbered(kMaxItems);
    Fill(items);
    const std::uint32_t size = 6 + 3 * kMaxItems;
    // 6 + 65532: the whole command is longer than 65535 even though its length field is not
    // exceeded.
    ASSERT_EQ(size, 65538u);
    Bytes buffer(size + 16, kBufferFill);

    // First one byte short, on the same buffer, to show that the refusal comes before the first
    // item is written.
    std::uint32_t len = size - 1;
    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildBufferTooSmall);
    EXPECT_EQ(len, size - 1);
    EXPECT_EQ(buffer, Bytes(size + 16, kBufferFill));

    len = size;
    ASSERT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildOk);
    EXPECT_EQ(len, size);
    // FD FF reads as 0xFFFD = 65533, the 05 byte plus 65532 bytes of items.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 6),
              (Bytes{0x1D, 0x28, 0x45, 0xFD, 0xFF, 0x05}));
    Items decoded(kMaxItems);
    for (std::uint32_t i = 0; i < kMaxItems; ++i) {
        // Item i starts at 6 + 3i: its setting, then the low and the high byte of its value. The
        // shift binds tighter than the or.
        decoded[i].bySetting = buffer[6 + 3 * i];
        decoded[i].wValue = static_cast<std::uint16_t>(buffer[7 + 3 * i] | buffer[8 + 3 * i] << 8);
    }
    EXPECT_EQ(PairsOf(decoded), PairsOf(items));
    EXPECT_EQ(Bytes(buffer.begin() + size, buffer.end()), Bytes(16, kBufferFill));
    EXPECT_EQ(PairsOf(list), PairsOf(items));
}

TEST_F(SetValuesTest, OneItemTooManyIsRefusedBeforeTheCapacity)
{
    Fill(Numbered(kMaxItems + 1));
    const std::uint32_t wouldBe = 6 + 3 * (kMaxItems + 1);
    Bytes buffer(wouldBe + 16, kBufferFill);
    // 0 and 8 are too small for a single item, yet kBuildTooManyItems is still expected, so the
    // count is judged first. The last two would hold the 65541 bytes, so it is not the room that
    // is lacking.
    for (const std::uint32_t capacity : {0u, 8u, wouldBe, wouldBe + 16}) {
        std::uint32_t len = capacity;
        EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildTooManyItems)
            << "capacity " << capacity;
        EXPECT_EQ(len, capacity);
    }
    EXPECT_EQ(buffer, Bytes(wouldBe + 16, kBufferFill));
    EXPECT_EQ(list.Count(), kMaxItems + 1);
}

TEST_F(SetValuesTest, ClearedListIsEmptyAgain)
{
    Fill({{8, 1}, {9, 2}});
    list.Clear();
    Bytes buffer(32, kBufferFill);
    std::uint32_t len = 32;

    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildBadArgument);

    // len still holds 32, since the refused build above did not change it, and so serves as the
    // capacity again.
    Fill({{112, 0x0506}});
    EXPECT_EQ(builder.BuildSetValuesCommand(&list, buffer.data(), &len), kBuildOk);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + len),
              (Bytes{0x1D, 0x28, 0x45, 0x04, 0x00, 0x05, 0x70, 0x06, 0x05}));
}

// CustValueList on its own.
using CustValueListTest = SetValuesTest;

TEST_F(CustValueListTest, KeepsAppendOrderAndDuplicates)
{
    // {8, 3} stands there twice in a row, so a list that merged equal items or replaced a setting
    // would count fewer than 5.
    const Items items = {{8, 1}, {9, 2}, {8, 3}, {8, 3}, {111, 0xFFFF}};
    Fill(items);
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_EQ(PairsOf(list), PairsOf(items));
}

TEST_F(CustValueListTest, GrowsWithoutLosingItems)
{
    // Settings repeat after 256 items, but the values differ, so the comparison still tells all
    // 1000 apart.
    const Items items = Numbered(1000);
    Fill(items);
    EXPECT_EQ(PairsOf(list), PairsOf(items));
}

TEST_F(CustValueListTest, ClearRemovesEveryItem)
{
    Fill(Numbered(10));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    // The new item must come out at index 0, so Clear has to reset the place where Append writes.
    Fill({{9, 4}});
    EXPECT_EQ(PairsOf(list), (Pairs{{9, 4}}));
}

TEST_F(CustValueListTest, AFailedGrowthLeavesTheListIntact)
{
    // Every append is offered a failing allocation. One that needs no new
    // storage succeeds untouched by it; one that does must fail cleanly, and
    // succeed when retried with memory available.
    const Items items = Numbered(100);
    std::size_t failures = 0;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const Pairs before = PairsOf(list);
        RecordingPlatform::FailAllocation(1);
        const bool appended = list.Append(items[i]);
        // FailureReached tells the two kinds of append apart: it is true only when this append
        // asked for storage.
        if (RecordingPlatform::FailureReached()) {
            ++failures;
            EXPECT_FALSE(appended) << "item " << i;
            EXPECT_EQ(PairsOf(list), before) << "item " << i;
            RecordingPlatform::FailAllocation(0);
            ASSERT_TRUE(list.Append(items[i])) << "item " << i;
        } else {
            EXPECT_TRUE(appended) << "item " << i;
        }
        // An append that needed no storage leaves the failure pending; it is cleared here so that
        // it does not outlast the round.
        RecordingPlatform::FailAllocation(0);
    }
    EXPECT_EQ(PairsOf(list), PairsOf(items));
    // The first append and at least one growth met the failure.
    EXPECT_GE(failures, 2u);
}

} // namespace
} // namespace quillor
