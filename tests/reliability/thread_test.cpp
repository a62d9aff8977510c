// The callback registration changing on one thread while an operation
// reports on another, and separate engines working at once on separate
// threads. Run under ThreadSanitizer in the tsan build.
#include <atomic>
#include <thread>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

// Two tests drive the library from several threads. In the first, one thread repeats an operation
// on an engine while another keeps replacing or removing that engine's callback; both callbacks
// count into shared atomics and check that the user data they receive is their own. In the second,
// each thread has its own engine, fake port and recorder, and shares only an atomic count of wrong
// results. Outcomes are counted inside the threads and checked after the joins.
struct Pairing {
    std::atomic<int> reportsA{0};
    std::atomic<int> reportsB{0};
    std::atomic<int> mismatches{0};
};

Pairing g_pairing;
// Only the addresses of these two matter. They must stay distinct, or a callback could not tell
// its own user data from the other's.
int g_userDataA = 0;
int g_userDataB = 0;

std::int32_t QUILLOR_CALL CallbackA(std::int32_t, void *userData)
{
    ++g_pairing.reportsA;
    // Counts a torn registration, such as CallbackA arriving with &g_userDataB because the
    // function and its user data were not taken as one pair.
    g_pairing.mismatches += userData == &g_userDataA ? 0 : 1;
    return 0;
}

std::int32_t QUILLOR_CALL CallbackB(std::int32_t, void *userData)
{
    ++g_pairing.reportsB;
    g_pairing.mismatches += userData == &g_userDataB ? 0 : 1;
    return 0;
}

class ThreadTest : public PlatformTest {};

TEST_F(ThreadTest, ReportsPairEachCallbackWithItsOwnUserDataWhileTheRegistrationChanges)
{
    // The counters are global, so a repeated run in the same process would otherwise start with
    // the totals of the last one.
    g_pairing.reportsA = 0;
    g_pairing.reportsB = 0;
    g_pairing.mismatches = 0;
    FakePort unused; // the engine's table; each thread's own fake answers it
    QuillorHandle engine = Initialize(&unused.Table());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(RegisterCallback(engine, CallbackA, &g_userDataA), QUILLOR_OK);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<unsigned> changes{0};
    // A plain int is enough: one thread writes it, and the main thread reads it only after joining
    // that thread.
    int operationsRun = 0;
    std::thread operations([&] {
        FakePort port;
        FakePrinter printer{port};
        // At least 300 operations, and on until the registration has changed
        // often enough that reports met it, however the threads are
        // scheduled; bounded, so that a stalled registration thread cannot
        // keep the test going.
        for (; operationsRun < 300 || (changes < 300 && operationsRun < 100000); ++operationsRun) {
            FontSetting record{0, 0, 0, 0, QUILLOR_VALID_ALL};
            failures += GetFontSetting(engine, &record) == QUILLOR_OK ? 0 : 1;
        }
        // Ends the registration loop, which has no other exit; without it the second join would
        // not return.
        done = true;
    });
    std::thread registrations([&] {
        // The choices repeat every six steps: A, B, none, B, A, none. That covers direct
        // replacement in both directions as well as registering again after a removal.
        for (unsigned i = 0; !done; ++i, ++changes) {
            if (i % 3 == 2) {
                UnregisterCallback(engine);
            } else if (i % 2 == 0) {
                RegisterCallback(engine, CallbackA, &g_userDataA);
            } else {
                RegisterCallback(engine, CallbackB, &g_userDataB);
            }
        }
    });
    operations.join();
    registrations.join();
    // Both threads use the engine, so it may be finalized only after both joins.
    Finalize(&engine);

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(g_pairing.mismatches, 0);
    EXPECT_GT(g_pairing.reportsA + g_pairing.reportsB, 0);
    // One read reports at most five times, so 300 reads allow 1500 reports; reads that find no
    // callback registered bring the total below that. The check above keeps the test from passing
    // with no report at all.
    EXPECT_LE(g_pairing.reportsA + g_pairing.reportsB, operationsRun * 5);
}

TEST_F(ThreadTest, SeparateEnginesOnSeparateThreadsDoNotInterfere)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread starts; wrong is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            FakePort port;
            FakePrinter printer{port};
            // Gives each thread its own range, 1000 to 1003 for the first and 4000 to 4003 for the
            // last, so a value from another thread's printer is recognised.
            const auto base = static_cast<std::uint16_t>(1000 * (t + 1));
            printer.settings = {{111, base},
                                {112, static_cast<std::uint16_t>(base + 1)},
                                {8, static_cast<std::uint16_t>(base + 2)},
                                {9, static_cast<std::uint16_t>(base + 3)}};
            QuillorHandle engine = Initialize(&port.Table());
            ProgressRecorder progress;
            RegisterCallback(engine, ProgressRecorder::Callback, &progress);
            for (int round = 0; round < kRounds; ++round) {
                FontSetting record{0, 0, 0, 0, QUILLOR_VALID_ALL};
                const bool right = GetFontSetting(engine, &record) == QUILLOR_OK &&
                                   record.wSetting111 == base && record.wSetting112 == base + 1 &&
                                   record.wSetting8 == base + 2 && record.wSetting9 == base + 3;
                TestPrintOptions options{1, 0};
                // The conditional binds last, so a round adds one if either call went wrong. After
                // a wrong read the test print is skipped.
                wrong += right && TestPrint(engine, &options) == QUILLOR_OK ? 0 : 1;
            }
            Finalize(&engine);
            // Each round makes 4 port reads and 11 reports, so 100 rounds must leave exactly 400
            // and 1100. A call or report that reached another thread's objects would upset these
            // totals.
            const bool ownCalls = port.CountOf(PortCall::Read) == 4u * kRounds &&
                                  progress.percents.size() == 11u * kRounds;
            wrong += ownCalls ? 0 : 1;
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace quillor::test
