// Every allocation of every operation made to fail in turn, n = 1, 2, ...
// until a run completes without reaching the failure. Each run must give
// the documented result and progress, send nothing after the failure point,
// and leave no block behind.
#include <functional>
#include <string>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

// What the host must see when a given allocation fails.
struct AllocationSite {
    std::string what;
    Percents percents;
    std::vector<Bytes> writes; // commands the port received in full
    std::size_t reads;
};

class AllocationFailureTest : public OperationTest {
protected:
    // Runs operation with the n-th allocation failing for every n until one
    // run no longer reaches it, and checks each failing run against sites.
    void InjectEachAllocation(const std::function<std::int32_t()> &operation,
                              const std::vector<AllocationSite> &sites,
                              const std::vector<Bytes> &successWrites)
    {
        for (std::size_t n = 1;; ++n) {
            FakePort fresh; // a clean port for every run
            FakePrinter freshPrinter{fresh};
            port.Table() = fresh.Table(); // the engine keeps its table; fresh answers
            progress.percents.clear();
            const std::size_t liveBefore = RecordingPlatform::LiveBlocks();

            RecordingPlatform::FailAllocation(n);
            const std::int32_t result = operation();
            const bool reached = RecordingPlatform::FailureReached();
            RecordingPlatform::FailAllocation(0);

            // The engine keeps at most its last reply between calls.
            EXPECT_LE(RecordingPlatform::LiveBlocks(), liveBefore + 1) << "n=" << n;
            if (!reached) {
                EXPECT_EQ(n, sites.size() + 1) << "allocation sites of a successful run";
                EXPECT_EQ(result, QUILLOR_OK);
                EXPECT_EQ(Delivered(fresh), successWrites);
                return;
            }
            ASSERT_LE(n, sites.size()) << "more allocations than expected";
            const AllocationSite &site = sites[n - 1];
            EXPECT_EQ(result, QUILLOR_ERR_NO_MEMORY) << site.what;
            EXPECT_EQ(progress.percents, site.percents) << site.what;
            EXPECT_EQ(Delivered(fresh), site.writes) << site.what;
            EXPECT_EQ(fresh.CountOf(PortCall::Read), site.reads) << site.what;
        }
    }

    static std::vector<Bytes> Delivered(const FakePort &fake)
    {
        std::vector<Bytes> writes;
        for (const Bytes &write : fake.Writes()) {
            if (!write.empty()) {
                writes.push_back(write);
            }
        }
        return writes;
    }
};

TEST_F(AllocationFailureTest, Initialize)
{
    for (std::size_t n = 1;; ++n) {
        RecordingPlatform::FailAllocation(n);
        QuillorHandle handle = Initialize(&port.Table());
        const bool reached = RecordingPlatform::FailureReached();
        RecordingPlatform::FailAllocation(0);
        if (!reached) {
            EXPECT_EQ(n, 2u) << "Initialize allocates the engine only";
            EXPECT_NE(handle, nullptr);
            Finalize(&handle);
            break;
        }
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(AllocationFailureTest, GetFontSetting)
{
    FontSetting record{0, 0, 0, 0, QUILLOR_VALID_ALL};
    const Percents all = {0, 25, 50, 75, 100};
    const std::vector<Bytes> requests = {Request(111), Request(112), Request(8), Request(9)};
    // Each read allocates its command, the reply chunk and the reply buffer;
    // a failed read does not stop the others.
    std::vector<AllocationSite> sites;
    for (std::size_t k = 0; k < 4; ++k) {
        std::vector<Bytes> withoutK = requests;
        withoutK.erase(withoutK.begin() + static_cast<std::ptrdiff_t>(k));
        sites.push_back({"request " + std::to_string(k), all, withoutK, 3});
        sites.push_back({"chunk " + std::to_string(k), all, requests, 3});
        sites.push_back({"reply " + std::to_string(k), all, requests, 4});
    }
    InjectEachAllocation([&] { return GetFontSetting(engine, &record); }, sites, requests);
}

TEST_F(AllocationFailureTest, SetFontSetting)
{
    FontSetting record{3, 4, 1, 2, QUILLOR_VALID_ALL};
    const Bytes values = {0x1D, 0x28, 0x45, 0x0D, 0x00, 0x05, 0x08, 0x01, 0x00,
                          0x09, 0x02, 0x00, 0x6F, 0x03, 0x00, 0x70, 0x04, 0x00};
    const std::vector<AllocationSite> sites = {
        {"list", {0}, {}, 0},
        {"set-values command", {0}, {}, 0},
        {"initialisation", {0, 100}, {}, 0},
        {"enter command", {0, 10, 100}, {kInitialize}, 0},
        {"acknowledgement chunk", {0, 10, 100}, {kInitialize, kEnter}, 0},
        {"acknowledgement buffer", {0, 10, 100}, {kInitialize, kEnter}, 1},
        {"leave command", {0, 10, 30, 80, 100}, {kInitialize, kEnter, values}, 1},
    };
    InjectEachAllocation([&] { return SetFontSetting(engine, &record); }, sites,
                         {kInitialize, kEnter, values, kLeave});
}

TEST_F(AllocationFailureTest, TestPrint)
{
    TestPrintOptions options{1, 1};
    const std::vector<Bytes> all = [&] {
        FakePort probe;
        QuillorHandle other = Initialize(&probe.Table());
        EXPECT_EQ(TestPrint(other, &options), QUILLOR_OK);
        Finalize(&other);
        return probe.Writes();
    }();
    ASSERT_EQ(all.size(), 7u);
    auto first = [&](std::size_t count) {
        return std::vector<Bytes>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
    };
    // The line feed is sent from a constant and allocates nothing.
    const std::vector<AllocationSite> sites = {
        {"initialisation", {0}, {}, 0},
        {"cancel Kanji", {0, 10}, first(1), 0},
        {"font A block", {0, 10, 20}, first(2), 0},
        {"font B block", {0, 10, 20, 50}, first(4), 0},
        {"cut", {0, 10, 20, 50, 90}, first(5), 0},
        {"closing initialisation", {0, 10, 20, 50, 90}, first(6), 0},
    };
    EXPECT_EQ(all[3], kLineFeed);
    EXPECT_EQ(all[5], kCut);
    InjectEachAllocation([&] { return TestPrint(engine, &options); }, sites, all);
}

} // namespace
} // namespace quillor::test
