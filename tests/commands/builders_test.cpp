// The three command builders against their size tables: every row's size and
// bytes, the capacity checks around each row, ids without a row, and the order
// in which Build checks its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <new>
#include <set>
#include <type_traits>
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

const CVornPRNCtrl kPrnCtrl;
const CVornPartialCut kPartialCut;
const CVornCustumValue kCustumValue;

// One row per builder class: everything that the tests ask of it.
struct BuilderKind {
    const char *name;
    const CKolvexCmdBase &instance;
    std::uint32_t (*ownSize)(std::uint32_t id); // the class's own lookup, which is not virtual
    const CmdSizeEntry *table;
};

// The lambda names the object by its own class, so that class's GetCommandSize(id) is called. It
// needs no capture, as the object has static storage, and so converts to a plain function pointer.
const BuilderKind kPrnCtrlKind{"PRNCtrl", kPrnCtrl,
                               [](std::uint32_t id) { return kPrnCtrl.GetCommandSize(id); },
                               CVornPRNCtrl::kSizeTable};
const BuilderKind kPartialCutKind{"PartialCut", kPartialCut,
                                  [](std::uint32_t id) { return kPartialCut.GetCommandSize(id); },
                                  CVornPartialCut::kSizeTable};
const BuilderKind kCustumValueKind{"CustumValue", kCustumValue,
                                   [](std::uint32_t id) { return kCustumValue.GetCommandSize(id); },
                                   CVornCustumValue::kSizeTable};
// A kind is known by its address: rows and builders are matched by comparing these pointers, so
// each kind must exist once.
const BuilderKind *const kBuilders[] = {&kPrnCtrlKind, &kPartialCutKind, &kCustumValueKind};

using Builder = const BuilderKind *;

// One row of a size table with the bytes that Build writes for it.
struct RowCase {
    Builder builder;
    std::uint32_t id;
    std::uint32_t size;
    Bytes bytes; // empty: the id has a size but Build writes nothing for it
};

// gtest finds PrintTo by argument lookup and uses it in failure messages; the suite below also
// takes its test names from it, such as PRNCtrl_20.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.builder->name << "_" << c.id; }

// These rows differ only in id and last byte. The 02 00 counts the bytes behind it, 06 and the
// setting, low byte first, so the size is 5 + 2 = 7.
RowCase Request(std::uint32_t id, std::uint8_t setting)
{
    return {&kCustumValueKind, id, 7, {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}};
}

// The expected rows stand here as literals and are not read from the classes, so that a changed
// id, size or byte there fails a test. FindRow hands out pointers into the vector, which stay
// valid because it is static and const.
const std::vector<RowCase> &AllRows()
{
    static const std::vector<RowCase> rows = {
        {&kPrnCtrlKind, 20, 11, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
        {&kPrnCtrlKind, 21, 3, {}},
        {&kPrnCtrlKind, 22, 3, {0x1B, 0x4D, 0x30}},
        {&kPrnCtrlKind, 23, 3, {0x1B, 0x4D, 0x31}},
        {&kPrnCtrlKind, 24, 3, {0x1B, 0x21, 0x00}},
        {&kPrnCtrlKind, 25, 3, {0x1B, 0x21, 0x01}},
        {&kPrnCtrlKind, 26, 3, {}},
        {&kPrnCtrlKind, 27, 6, {}},
        {&kPrnCtrlKind, 28, 3, {0x1B, 0x25, 0x01}},
        {&kPrnCtrlKind, 29, 3, {0x1B, 0x25, 0x00}},
        {&kPrnCtrlKind, 30, 2, {0x1C, 0x2E}},
        {&kPartialCutKind, 170, 4, {0x1D, 0x56, 0x41, 0x00}},
        {&kCustumValueKind, 40, 8, {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}},
        {&kCustumValueKind, 41, 9, {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}},
        {&kCustumValueKind, 42, 6, {}},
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

// Null means that the builder has no row for the id. A row with empty bytes is still found, so a
// caller must test for both.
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
        // *len goes in as the capacity and comes back as the command's length on success. The
        // buffer's true size is not passed, which lets a test claim a capacity different from it.
        return GetParam().builder->instance.Build(GetParam().id, buffer.data(), len);
    }
    bool HasBytes() const { return !GetParam().bytes.empty(); }
};

TEST_P(BuilderRowTest, SizeLookupGivesTheRowLength)
{
    const RowCase &c = GetParam();
    EXPECT_EQ(c.builder->ownSize(c.id), c.size);
    EXPECT_EQ(c.builder->instance.GetCommandSize(c.id, c.builder->table), c.size);
    // Guards the expected data itself, as a wrong size here would also mislead the tests below
    // that size their buffers by it.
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

    // Holds on both paths: success stores the command's length, which equals the capacity here,
    // and a refusal leaves the capacity in place.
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

        // Rows without bytes give this code too, so the capacity is judged before Build finds that
        // there is nothing to write.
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
        // The buffer has the same size for all three capacities. For 0xFFFFFFFF the claimed room
        // is far beyond the real one, which works only because Build writes no more than the
        // command.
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

// The name generator must give each case a unique name of letters, digits and underscores. The
// kind and id from PrintTo do that, as no id occurs twice in AllRows.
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

void PrintTo(const UnknownCase &c, std::ostream *os) { *os << c.builder->name << "_" << c.id; }

class UnknownIdTest : public test::PlatformTest,
                      public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownIdTest, IsUnsupportedWhateverTheCapacity)
{
    const UnknownCase &c = GetParam();
    EXPECT_EQ(c.builder->ownSize(c.id), 0u);
    // Capacity 0 also gives kBuildUnsupported instead of kBuildBufferTooSmall, so an unknown id is
    // settled before the capacity is compared. A known row without bytes behaves the other way
    // round, as TooSmallACapacityWritesNothing shows.
    for (const std::uint32_t capacity : {0u, 1u, 64u, 0xFFFFFFFFu}) {
        Bytes buffer = Filled(64);
        std::uint32_t len = capacity;

        EXPECT_EQ(c.builder->instance.Build(c.id, buffer.data(), &len), kBuildUnsupported)
            << "capacity " << capacity;

        EXPECT_EQ(len, capacity);
        EXPECT_EQ(buffer, Filled(64));
    }
}

std::vector<UnknownCase> UnknownIds()
{
    // The lists hold neighbours of the builder's own ids, such as 19 and 31 around 20 to 30, and
    // ids of the other builders. The narrowing cases are 276 = 20 + 256, 426 = 170 + 256 and 301 =
    // 45 + 256. Id 0 is left out because the builders answer it differently.
    const std::pair<Builder, std::vector<std::uint32_t>> ids[] = {
        {&kPrnCtrlKind, {1, 19, 31, 40, 45, 170, 276, 0xFFFFFFFF}},
        {&kPartialCutKind, {1, 20, 45, 169, 171, 426, 0xFFFFFFFF}},
        {&kCustumValueKind, {1, 20, 43, 44, 49, 59, 67, 170, 189, 198, 301, 0xFFFFFFFF}},
    };
    std::vector<UnknownCase> cases;
    for (const auto &[builder, list] : ids) {
        for (const std::uint32_t id : list) {
            cases.push_back({builder, id});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ids, UnknownIdTest, ::testing::ValuesIn(UnknownIds()),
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
        // Starts at 1, as id 0 is an argument error for two of the builders. The upper end takes
        // in each known id plus 256, 512 and 768.
        for (std::uint32_t id = 1; id < 1024; ++id) {
            const RowCase *row = FindRow(builder, id);
            // 64 is more than the longest command, 11 bytes, so a refusal cannot come from the
            // capacity.
            Bytes buffer = Filled(64);
            std::uint32_t len = 64;

            const BuildCode code = builder->instance.Build(id, buffer.data(), &len);

            // Id 21 shows the difference: it has a row of size 3 but no bytes, so built is false,
            // the code is kBuildUnsupported and len stays 64, while ownSize still gives 3.
            const bool built = row != nullptr && !row->bytes.empty();
            EXPECT_EQ(code, built ? kBuildOk : kBuildUnsupported) << builder->name << " " << id;
            EXPECT_EQ(len, built ? row->size : 64u) << builder->name << " " << id;
            EXPECT_EQ(builder->ownSize(id), row != nullptr ? row->size : 0u)
                << builder->name << " " << id;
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
    // Also the value that len must still have after the call, as no case here succeeds.
    std::uint32_t capacity;
    // The expected result as a number: 1 where an argument is refused, 4 where id 0 is merely
    // unsupported.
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

    EXPECT_EQ(c.builder->instance.Build(c.id, c.nullOut ? nullptr : buffer.data(),
                                        c.nullLen ? nullptr : &len),
              c.code);

    // Where nullLen is set, Build never saw len and this holds by itself; in the other cases it
    // shows that a refusal leaves the capacity alone.
    EXPECT_EQ(len, c.capacity);
    EXPECT_EQ(buffer, Filled(32));
}

// Several cases break two rules at once to fix which check wins. PRNCtrlNullOutSmallCapacity has
// capacity 0 and still expects 1, so the null buffer is reported ahead of the capacity;
// PartialCutNullOutUnknownId does the same against an id without a row. PartialCutIdZeroNoCapacity
// expects 4, as there the missing row is found before the capacity is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderArgumentTest,
    ::testing::Values(
        // A null length pointer is refused before the id is looked at.
        ArgumentCase{"PRNCtrlNullLenKnownId", &kPrnCtrlKind, 20, false, true, 32, 1},
        ArgumentCase{"PRNCtrlNullLenUnknownId", &kPrnCtrlKind, 19, false, true, 32, 1},
        ArgumentCase{"PRNCtrlNullLenIdZero", &kPrnCtrlKind, 0, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenKnownId", &kPartialCutKind, 170, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenUnknownId", &kPartialCutKind, 20, false, true, 32, 1},
        ArgumentCase{"PartialCutNullLenIdZero", &kPartialCutKind, 0, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenKnownId", &kCustumValueKind, 45, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenUnknownId", &kCustumValueKind, 43, false, true, 32, 1},
        ArgumentCase{"CustumValueNullLenIdZero", &kCustumValueKind, 0, false, true, 32, 1},
        // A null buffer, also where the capacity is too small.
        ArgumentCase{"PRNCtrlNullOut", &kPrnCtrlKind, 20, true, false, 32, 1},
        ArgumentCase{"PRNCtrlNullOutSmallCapacity", &kPrnCtrlKind, 20, true, false, 0, 1},
        ArgumentCase{"PartialCutNullOut", &kPartialCutKind, 170, true, false, 32, 1},
        ArgumentCase{"PartialCutNullOutUnknownId", &kPartialCutKind, 20, true, false, 32, 1},
        ArgumentCase{"CustumValueNullOut", &kCustumValueKind, 40, true, false, 32, 1},
        ArgumentCase{"CustumValueNullOutIdWithoutBytes", &kCustumValueKind, 42, true, false, 32, 1},
        ArgumentCase{"PRNCtrlBothNull", &kPrnCtrlKind, 22, true, true, 32, 1},
        // Id 0.
        ArgumentCase{"PRNCtrlIdZero", &kPrnCtrlKind, 0, false, false, 32, 1},
        ArgumentCase{"PRNCtrlIdZeroNoCapacity", &kPrnCtrlKind, 0, false, false, 0, 1},
        ArgumentCase{"CustumValueIdZero", &kCustumValueKind, 0, false, false, 32, 1},
        ArgumentCase{"CustumValueIdZeroNoCapacity", &kCustumValueKind, 0, false, false, 0, 1},
        ArgumentCase{"PartialCutIdZeroIsUnsupported", &kPartialCutKind, 0, false, false, 32, 4},
        ArgumentCase{"PartialCutIdZeroNoCapacity", &kPartialCutKind, 0, false, false, 0, 4}),
    [](const ::testing::TestParamInfo<ArgumentCase> &info) { return info.param.name; });

// Copies the rows in front of the end row. The loop has no other bound, so a table must have a row
// with id 0. EXPECT_EQ is used since ASSERT_EQ can only stand in a function that returns void.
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
        // Pairs of id and size, so a right id with a wrong size fails too, while the order of the
        // rows does not matter.
        std::set<std::pair<std::uint32_t, std::uint32_t>> stored;
        const std::vector<CmdSizeEntry> rows = RowsOf(builder->table);
        for (const CmdSizeEntry &row : rows) {
            stored.insert({row.nId, row.nLength});
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
        for (const RowCase &row : AllRows()) {
            if (row.builder == builder) {
                expected.insert({row.id, row.size});
            }
        }
        EXPECT_EQ(stored, expected) << builder->name;
        // A set drops a repeated pair, so the comparison above would pass; the row count brings it
        // to light.
        EXPECT_EQ(rows.size(), expected.size()) << builder->name << ": a row stored twice";
    }
}

TEST(SizeTableTest, IdsAreUniqueAcrossAllTables)
{
    std::vector<std::uint32_t> ids;
    for (const Builder builder : kBuilders) {
        for (const CmdSizeEntry &row : RowsOf(builder->table)) {
            ids.push_back(row.nId);
        }
    }
    const std::set<std::uint32_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    // 11 rows for kPrnCtrlKind, 1 for kPartialCutKind and 29 for kCustumValueKind make 41.
    EXPECT_EQ(ids.size(), AllRows().size());
}

TEST(SizeTableTest, IdZeroHasNoSizeInAnyTable)
{
    // Id 0 marks the end of a table and so cannot name a command. Each builder is tried with its
    // own table and with the other two, as the base lookup takes whichever table it is given.
    for (const Builder builder : kBuilders) {
        EXPECT_EQ(builder->ownSize(0), 0u) << builder->name;
        for (const Builder table : kBuilders) {
            EXPECT_EQ(builder->instance.GetCommandSize(0, table->table), 0u)
                << builder->name << " with the table of " << table->name;
        }
    }
}

TEST(SizeTableTest, AnotherBuildersIdHasNoSize)
{
    for (const Builder builder : kBuilders) {
        for (const RowCase &row : AllRows()) {
            if (row.builder != builder) {
                EXPECT_EQ(builder->ownSize(row.id), 0u) << builder->name << " " << row.id;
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
    // In shortTable the lookup for 5 finds length 1, but the one for 7 stops at index 1 and gives
    // 0. In zeroWithLength the first row already ends the table: asking for 0 gives 0 rather than
    // its 9, and the 5 behind it is not found.
    EXPECT_EQ(kPrnCtrl.GetCommandSize(5, shortTable), 1u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(7, shortTable), 0u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(0, zeroWithLength), 0u);
    EXPECT_EQ(kPrnCtrl.GetCommandSize(5, zeroWithLength), 0u);
}

// A builder deleted through the base gives its block back to the platform
// heap that it came from, through the class's own operator delete.
static_assert(std::has_virtual_destructor_v<CKolvexCmdBase>);

TEST(BuilderLifetimeTest, DeleteThroughTheBaseReleasesTheBlock)
{
    RecordingPlatform::Reset();
    // The count is taken as a baseline after Reset, and the checks are relative to it, so blocks
    // that exist already do not disturb them.
    const std::size_t live = RecordingPlatform::LiveBlocks();
    const std::nothrow_t tag{};
    CKolvexCmdBase *const builders[] = {new (tag) CVornPRNCtrl, new (tag) CVornPartialCut,
                                        new (tag) CVornCustumValue};
    EXPECT_EQ(RecordingPlatform::LiveBlocks(), live + 3);
    const std::uint32_t ids[] = {CVornPRNCtrl::kInitialize, CVornPartialCut::kCut,
                                 CVornCustumValue::kEnterUserSettingMode};
    const std::uint32_t sizes[] = {11, 4, 8};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(builders[i], nullptr);
        // Build through the base reaches each class's own.
        Bytes buffer = Filled(64);
        std::uint32_t len = 64;
        EXPECT_EQ(builders[i]->Build(ids[i], buffer.data(), &len), kBuildOk);
        EXPECT_EQ(len, sizes[i]);
        // The virtual destructor makes delete find the derived class's operator delete, even from
        // a base pointer.
        delete builders[i];
    }
    EXPECT_EQ(RecordingPlatform::LiveBlocks(), live);
}

TEST(BuilderLifetimeTest, FailedAllocationGivesNull)
{
    RecordingPlatform::Reset();
    RecordingPlatform::FailAllocation(1);
    // The constructor does not run when a non-throwing allocation function returns null, so
    // nothing is written through the null pointer.
    EXPECT_EQ(new (std::nothrow_t{}) CVornPRNCtrl, nullptr);
    // Ties the null to the failure that was armed, rather than to some other cause.
    EXPECT_TRUE(RecordingPlatform::FailureReached());
    RecordingPlatform::Reset();
}

} // namespace
} // namespace quillor
