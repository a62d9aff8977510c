// The three command builders against their size tables: every row's size and
// bytes, the capacity checks around each row, ids without a row, and the order
// in which Build checks its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "support/recording_platform.h"
#include "commands/vorn_custum_value.h"
#include "commands/vorn_partial_cut.h"
#include "commands/vorn_prn_ctrl.h"

namespace quillor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RecordingPlatform;

// What every buffer holds before a build, so that a stray write shows.
constexpr std::uint8_t kFill = 0xA5;
constexpr std::uint32_t kUnchanged = 0xDEADBEEF;

enum class Builder { PrnCtrl, PartialCut, CustumValue };
constexpr Builder kBuilders[] = {Builder::PrnCtrl, Builder::PartialCut, Builder::CustumValue};

const char *NameOf(Builder builder)
{
    switch (builder) {
    case Builder::PrnCtrl:
        return "PRNCtrl";
    case Builder::PartialCut:
        return "PartialCut";
    case Builder::CustumValue:
        return "CustumValue";
    }
    return "?";
}

const CVornPRNCtrl kPrnCtrl;
const CVornPartialCut kPartialCut;
const CVornCustumValue kCustumValue;

const CKolvexCmdBase &Instance(Builder builder)
{
    switch (builder) {
    case Builder::PrnCtrl:
        return kPrnCtrl;
    case Builder::PartialCut:
        return kPartialCut;
    case Builder::CustumValue:
        break;
    }
    return kCustumValue;
}

// The class's own lookup, which is not virtual.
std::uint32_t SizeOf(Builder builder, std::uint32_t id)
{
    switch (builder) {
    case Builder::PrnCtrl:
        return kPrnCtrl.GetCommandSize(id);
    case Builder::PartialCut:
        return kPartialCut.GetCommandSize(id);
    case Builder::CustumValue:
        break;
    }
    return kCustumValue.GetCommandSize(id);
}

const CmdSizeEntry *TableOf(Builder builder)
{
    switch (builder) {
    case Builder::PrnCtrl:
        return CVornPRNCtrl::kSizeTable;
    case Builder::PartialCut:
        return CVornPartialCut::kSizeTable;
    case Builder::CustumValue:
        break;
    }
    return CVornCustumValue::kSizeTable;
}

// One row of a size table with the bytes that Build writes for it.
struct RowCase {
    Builder builder;
    std::uint32_t id;
    std::uint32_t size;
    Bytes bytes; // empty: the id has a size but Build writes nothing for it
};

void PrintTo(const RowCase &c, std::ostream *os) { *os << NameOf(c.builder) << "_" << c.id; }

RowCase Request(std::uint32_t id, std::uint8_t setting)
{
    return {Builder::CustumValue, id, 7, {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}};
}

const std::vector<RowCase> &AllRows()
{
    static const std::vector<RowCase> rows = {
        {Builder::PrnCtrl,
         20,
         11,
         {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
        {Builder::PrnCtrl, 21, 3, {}},
        {Builder::PrnCtrl, 22, 3, {0x1B, 0x4D, 0x30}},
        {Builder::PrnCtrl, 23, 3, {0x1B, 0x4D, 0x31}},
        {Builder::PrnCtrl, 24, 3, {0x1B, 0x21, 0x00}},
        {Builder::PrnCtrl, 25, 3, {0x1B, 0x21, 0x01}},
        {Builder::PrnCtrl, 26, 3, {}},
        {Builder::PrnCtrl, 27, 6, {}},
        {Builder::PrnCtrl, 28, 3, {0x1B, 0x25, 0x01}},
        {Builder::PrnCtrl, 29, 3, {0x1B, 0x25, 0x00}},
        {Builder::PrnCtrl, 30, 2, {0x1C, 0x2E}},
        {Builder::PartialCut, 170, 4, {0x1D, 0x56, 0x41, 0x00}},
        {Builder::CustumValue, 40, 8, {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}},
        {Builder::CustumValue, 41, 9, {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}},
        {Builder::CustumValue, 42, 6, {}},
        Request(45, 0x6F),
        Request(46, 0x70),
        Request(47, 0x08),
        Request(48, 0x09),
        Request(60, 0x03),
        Request(61, 0x05),
        Request(62, 0x06),
        Request(63, 0x61),
        Request(64, 0x62),
        Request(65, 0x75),
        Request(66, 0x0B),
        Request(70, 0x65),
        Request(71, 0x66),
        Request(72, 0x67),
        Request(73, 0x68),
        Request(74, 0x69),
        Request(80, 0x64),
        Request(85, 0x0A),
        Request(190, 0x77),
        Request(191, 0x78),
        Request(192, 0x79),
        Request(193, 0x7A),
        Request(194, 0x7B),
        Request(195, 0x7C),
        Request(196, 0x7D),
        Request(197, 0x7E),
    };
    return rows;
}

const RowCase *FindRow(Builder builder, std::uint32_t id)
{
    for (const RowCase &row : AllRows()) {
        if (row.builder == builder && row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

Bytes Filled(std::size_t n) { return Bytes(n, kFill); }

Bytes Head(const Bytes &buffer, std::size_t n)
{
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Tail(const Bytes &buffer, std::size_t from)
{
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end());
}

class BuilderRowTest : public test::PlatformTest, public ::testing::WithParamInterface<RowCase> {
protected:
    // Builds the row's id into buffer with the given capacity.
    BuildCode Build(Bytes &buffer, std::uint32_t *len) const
    {
        return Instance(GetParam().builder).Build(GetParam().id, buffer.data(), len);
    }
    bool HasBytes() const { return !GetParam().bytes.empty(); }
};

TEST_P(BuilderRowTest, SizeLookupGivesTheRowLength)
{
    const RowCase &c = GetParam();
    EXPECT_EQ(SizeOf(c.builder, c.id), c.size);
    EXPECT_EQ(Instance(c.builder).GetCommandSize(c.id, TableOf(c.builder)), c.size);
    if (HasBytes()) {
        EXPECT_EQ(c.bytes.size(), c.size) << "the case's own bytes";
    }
}

TEST_P(BuilderRowTest, ExactCapacityWritesTheCommandOrRefusesARowWithoutBytes)
{
    const RowCase &c = GetParam();
    Bytes buffer = Filled(c.size);
    std::uint32_t len = c.size;

    const BuildCode code = Build(buffer, &len);

    EXPECT_EQ(len, c.size);
    if (HasBytes()) {
        EXPECT_EQ(code, kBuildOk);
        EXPECT_EQ(buffer, c.bytes);
    } else {
        EXPECT_EQ(code, kBuildUnsupported);
        EXPECT_EQ(buffer, Filled(c.size));
    }
    EXPECT_EQ(RecordingPlatform::Allocations(), 0u) << "builders allocate nothing";
}

TEST_P(BuilderRowTest, TooSmallACapacityWritesNothing)
{
    const RowCase &c = GetParam();
    // Room for the whole command, so that a write past the capacity shows.
    for (const std::uint32_t capacity : {c.size - 1, 1u, 0u}) {
        Bytes buffer = Filled(c.size + 8);
        std::uint32_t len = capacity;

        EXPECT_EQ(Build(buffer, &len), kBuildBufferTooSmall) << "capacity " << capacity;

        EXPECT_EQ(len, capacity);
        EXPECT_EQ(buffer, Filled(c.size + 8)) << "capacity " << capacity;
    }
}

TEST_P(BuilderRowTest, LargerCapacityLeavesTheBytesBehindTheCommandAlone)
{
    const RowCase &c = GetParam();
    // 528 bytes behind the command, as the test print puts its chart there;
    // and a capacity that a signed comparison would take for negative.
    for (const std::uint32_t capacity : {c.size + 1, c.size + 528, 0xFFFFFFFFu}) {
        Bytes buffer = Filled(c.size + 528);
        std::uint32_t len = capacity;

        const BuildCode code = Build(buffer, &len);

        if (HasBytes()) {
            EXPECT_EQ(code, kBuildOk) << "capacity " << capacity;
            EXPECT_EQ(len, c.size) << "capacity " << capacity;
            EXPECT_EQ(Head(buffer, c.size), c.bytes) << "capacity " << capacity;
            EXPECT_EQ(Tail(buffer, c.size), Filled(528)) << "capacity " << capacity;
        } else {
            EXPECT_EQ(code, kBuildUnsupported) << "capacity " << capacity;
            EXPECT_EQ(len, capacity);
            EXPECT_EQ(buffer, Filled(c.size + 528)) << "capacity " << capacity;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRow, BuilderRowTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<RowCase> &info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// Ids that a builder does not know, some of them another builder's, some of
// them a known id plus 256 (which a narrowed id would take for the known one).
struct UnknownCase {
    Builder builder;
    std::uint32_t id;
};

void PrintTo(const UnknownCase &c, std::ostream *os) { *os << NameOf(c.builder) << "_" << c.id; }

class UnknownIdTest : public test::PlatformTest,
                      public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownIdTest, IsUnsupportedWhateverTheCapacity)
{
    const UnknownCase &c = GetParam();
    EXPECT_EQ(SizeOf(c.builder, c.id), 0u);
    for (const std::uint32_t capacity : {0u, 1u, 64u, 0xFFFFFFFFu}) {
        Bytes buffer = Filled(64);
        std::uint32_t len = capacity;

        EXPECT_EQ(Instance(c.builder).Build(c.id, buffer.data(), &len), kBuildUnsupported)
            << "capacity " << capacity;

        EXPECT_EQ(len, capacity);
        EXPECT_EQ(buffer, Filled(64));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, UnknownIdTest,
    ::testing::Values(UnknownCase{Builder::PrnCtrl, 1}, UnknownCase{Builder::PrnCtrl, 19},
                      UnknownCase{Builder::PrnCtrl, 31}, UnknownCase{Builder::PrnCtrl, 40},
                      UnknownCase{Builder::PrnCtrl, 45}, UnknownCase{Builder::PrnCtrl, 170},
                      UnknownCase{Builder::PrnCtrl, 276}, UnknownCase{Builder::PrnCtrl, 0xFFFFFFFF},
                      UnknownCase{Builder::PartialCut, 1}, UnknownCase{Builder::PartialCut, 20},
                      UnknownCase{Builder::PartialCut, 45}, UnknownCase{Builder::PartialCut, 169},
                      UnknownCase{Builder::PartialCut, 171}, UnknownCase{Builder::PartialCut, 426},
                      UnknownCase{Builder::PartialCut, 0xFFFFFFFF},
                      UnknownCase{Builder::CustumValue, 1}, UnknownCase{Builder::CustumValue, 20},
                      UnknownCase{Builder::CustumValue, 43}, UnknownCase{Builder::CustumValue, 44},
                      UnknownCase{Builder::CustumValue, 49}, UnknownCase{Builder::CustumValue, 59},
                      UnknownCase{Builder::CustumValue, 67}, UnknownCase{Builder::CustumValue, 170},
                      UnknownCase{Builder::CustumValue, 189},
                      UnknownCase{Builder::CustumValue, 198},
                      UnknownCase{Builder::CustumValue, 301},
                      UnknownCase{Builder::CustumValue, 0xFFFFFFFF}),
    [](const ::testing::TestParamInfo<UnknownCase> &info) {
        std::ostringstream name;
        PrintTo(info.param, &name);
        return name.str();
    });

// Every id up to 1023: a builder writes exactly the ids of its rows with bytes
// and nothing else.
TEST(BuilderIdSweepTest, OnlyRowsWithBytesAreBuilt)
{
    for (const Builder builder : kBuilders) {
        for (std::uint32_t id = 1; id < 1024; ++id) {
            const RowCase *row = FindRow(builder, id);
            Bytes buffer = Filled(64);
            std::uint32_t len = 64;

            const BuildCode code = Instance(builder).Build(id, buffer.data(), &len);

            const bool built = row != nullptr && !row->bytes.empty();
            EXPECT_EQ(code, built ? kBuildOk : kBuildUnsupported) << NameOf(builder) << " " << id;
            EXPECT_EQ(len, built ? row->size : 64u) << NameOf(builder) << " " << id;
            EXPECT_EQ(SizeOf(builder, id), row != nullptr ? row->size : 0u)
                << NameOf(builder) << " " << id;
        }
    }
}

// The argument checks come before the size lookup; CVornPartialCut alone does
// not refuse id 0 there and reports it as unsupported instead.
struct ArgumentCase {
    const char *name;
    Builder builder;
    std::uint32_t id;
    bool nullOut;
    bool nullLen;
    std::uint32_t capacity;
    BuildCode code;
};

void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

class BuilderArgumentTest : public test::PlatformTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(BuilderArgumentTest, ChecksInOrderAndChangesNothing)
{
    const ArgumentCase &c = GetParam();
    Bytes buffer = Filled(32);
    std::uint32_t len = c.capacity;

    EXPECT_EQ(Instance(c.builder).Build(c.id, c.nullOut ? nullptr : buffer.data(),
                                        c.nullLen ? nullptr : &len),
              c.code);

    EXPECT_EQ(len, c.capacity);
    EXPECT_EQ(buffer, Filled(32));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderArgumentTest,
    ::testing::Values(
        // A null length pointer is refused before the id is looked at.
        ArgumentCase{"PRNCtrlNullLenKnownId", Builder::PrnCtrl, 20, false, true, 32, 1},
        ArgumentCase{"PRNCtrlNullLenUnknownId", Builder::PrnCtrl, 19, false, true, 32, 1},
        ArgumentCase{"PRNCtrlNullLenIdZero", Builder::PrnCtrl, 0, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenKnownId", Builder::PartialCut, 170, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenUnknownId", Builder::PartialCut, 20, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenIdZero", Builder::PartialCut, 0, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenKnownId", Builder::CustumValue, 45, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenUnknownId", Builder::CustumValue, 43, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenIdZero", Builder::CustumValue, 0, false, true, 32, 1},
        // A null buffer, also where the capacity is too small.
        ArgumentCase{"PRNCtrlNullOut", Builder::PrnCtrl, 20, true, false, 32, 1},
        ArgumentCase{"PRNCtrlNullOutSmallCapacity", Builder::PrnCtrl, 20, true, false, 0, 1},
        ArgumentCase{"PartialCutNullOut", Builder::PartialCut, 170, true, false, 32, 1},
        ArgumentCase{"PartialCutNullOutUnknownId", Builder::PartialCut, 20, true, false, 32, 1},
        ArgumentCase{"CustumValueNullOut", Builder::CustumValue, 40, true, false, 32, 1},
        ArgumentCase{"CustumValueNullOutIdWithoutBytes", Builder::CustumValue, 42, true, false, 32,
                     1},
        ArgumentCase{"PRNCtrlBothNull", Builder::PrnCtrl, 22, true, true, 32, 1},
        // Id 0.
        ArgumentCase{"PRNCtrlIdZero", Builder::PrnCtrl, 0, false, false, 32, 1},
        ArgumentCase{"PRNCtrlIdZeroNoCapacity", Builder::PrnCtrl, 0, false, false, 0, 1},
        ArgumentCase{"CustumValueIdZero", Builder::CustumValue, 0, false, false, 32, 1},
        ArgumentCase{"CustumValueIdZeroNoCapacity", Builder::CustumValue, 0, false, false, 0, 1},
        ArgumentCase{"PartialCutIdZeroIsUnsupported", Builder::PartialCut, 0, false, false, 32, 4},
        ArgumentCase{"PartialCutIdZeroNoCapacity", Builder::PartialCut, 0, false, false, 0, 4}),
    [](const ::testing::TestParamInfo<ArgumentCase> &info) { return info.param.name; });

std::vector<CmdSizeEntry> RowsOf(const CmdSizeEntry *table)
{
    std::vector<CmdSizeEntry> rows;
    for (; table->nId != 0; ++table) {
        rows.push_back(*table);
    }
    EXPECT_EQ(table->nLength, 0u) << "the end row is {0, 0}";
    return rows;
}

TEST(SizeTableTest, EachTableHoldsExactlyItsRows)
{
    for (const Builder builder : kBuilders) {
        std::set<std::pair<std::uint32_t, std::uint32_t>> stored;
        const std::vector<CmdSizeEntry> rows = RowsOf(TableOf(builder));
        for (const CmdSizeEntry &row : rows) {
            stored.insert({row.nId, row.nLength});
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
        for (const RowCase &row : AllRows()) {
            if (row.builder == builder) {
                expected.insert({row.id, row.size});
            }
        }
        EXPECT_EQ(stored, expected) << NameOf(builder);
        EXPECT_EQ(rows.size(), expected.size()) << NameOf(builder) << ": a row stored twice";
    }
}

TEST(SizeTableTest, IdsAreUniqueAcrossAllTables)
{
    std::vector<std::uint32_t> ids;
    for (const Builder builder : kBuilders) {
        for (const CmdSizeEntry &row : RowsOf(TableOf(builder))) {
            ids.push_back(row.nId);
        }
    }
    const std::set<std::uint32_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    EXPECT_EQ(ids.size(), AllRows().size());
}

TEST(SizeTableTest, IdZeroHasNoSizeInAnyTable)
{
    for (const Builder builder : kBuilders) {
        EXPECT_EQ(SizeOf(builder, 0), 0u) << NameOf(builder);
        for (const Builder table : kBuilders) {
            EXPECT_EQ(Instance(builder).GetCommandSize(0, TableOf(table)), 0u)
                << NameOf(builder) << " with the table of " << NameOf(table);
        }
    }
}

TEST(SizeTableTest, AnotherBuildersIdHasNoSize)
{
    for (const Builder builder : kBuilders) {
        for (const RowCase &row : AllRows()) {
            if (row.builder != builder) {
                EXPECT_EQ(SizeOf(builder, row.id), 0u) << NameOf(builder) << " " << row.id;
            }
        }
    }
}

TEST(SizeTableTest, LookupStopsAtTheEndRow)
{
    // The end row is recognised by its id alone, before its id is compared,
    // and nothing behind it is read.
    const CmdSizeEntry shortTable[] = {{5, 1}, {0, 0}, {7, 2}, {0, 0}};
    const CmdSizeEntry zeroWithLength[] = {{0, 9}, {5, 1}, {0, 0}};
    EXPECT_EQ(kPrnCtrl.GetCommandSize(5, shortTable), 1u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(7, shortTable), 0u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(0, zeroWithLength), 0u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(5, zeroWithLength), 0u);
}

} // namespace
} // namespace quillor
