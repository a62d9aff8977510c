// The virtual printer's state file: saves through a file of their own, one
// at a time, so that a reader always finds a whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include "child_process.h"
#include "output_file.h"
#include "settings_table.h"
#include "state_file.h"

namespace quillor::test {
namespace {

// Checks the state file by what saves, loads and updates leave on disk: the names in the folder,
// the mode bits and the stored values. TableWith puts one value in both settings 111 and 9, so a
// table mixed from two saves shows up as two different numbers. The tests work in a TempDir of
// their own and share no files. The last one lowers a limit that holds for the whole process and
// puts it back before it checks the results.
sim::SettingsTable TableWith(std::uint16_t value)
{
    sim::SettingsTable table = sim::DefaultSettings();
    table[111] = value;
    table[9] = value;
    return table;
}

// Directory iteration has no set order, so the names are sorted to compare with a literal list.
std::vector<std::string> FileNames(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFile, ASaveLeavesOnlyTheFileAndItsLock)
{
    TempDir dir;
    // A temporary file that an earlier save left behind, under the name
    // that a fixed scheme would take.
    ASSERT_EQ(mkdir(dir.File("state.json.tmp").c_str(), 0755), 0);
    // The name is taken by a directory, which can neither be opened for writing nor replaced by
    // renaming a file over it, so a save that used this name would fail here.
    ASSERT_EQ(sim::SaveState(dir.File("state.json"), TableWith(5)), "");
    ASSERT_EQ(sim::SaveState(dir.File("state.json"), TableWith(6)), "");
    EXPECT_EQ(FileNames(dir.Path()),
              (std::vector<std::string>{"state.json", "state.json.lock", "state.json.tmp"}));
    sim::SettingsTable loaded = sim::DefaultSettings();
    ASSERT_EQ(sim::LoadState(dir.File("state.json"), loaded), "");
    EXPECT_EQ(loaded, TableWith(6));
}

TEST(StateFile, KeepsTheModeOfTheFileItReplaces)
{
    TempDir dir;
    const std::string path = dir.File("state.json");
    ASSERT_EQ(sim::SaveState(path, TableWith(1)), "");
    // With the common umask 022 a newly made file gets 0644 or, from mkstemp, 0600; 0640 is
    // neither, so finding it again points to the old file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(sim::SaveState(path, TableWith(2)), "");
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
}

TEST(StateFile, ConcurrentSavesAndLoadsAlwaysSeeAWholeFile)
{
    TempDir dir;
    const std::string path = dir.File("state.json");
    ASSERT_EQ(sim::SaveState(path, TableWith(0)), "");
    constexpr int kWriters = 4;
    constexpr int kSaves = 150;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failedSaves{0};
    std::atomic<int> failedLoads{0};
    // One slot for each thread, writers in 0 to 3 and readers in 4 to 7, so the strings need no
    // lock; they are read only after the joins.
    std::vector<std::string> errors(2 * kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kSaves; ++i) {
                std::string error =
                    sim::SaveState(path, TableWith(static_cast<std::uint16_t>(1000 * w + i)));
                if (!error.empty()) {
                    ++failedSaves;
                    errors[static_cast<std::size_t>(w)] = error;
                }
            }
            --writersLeft;
        });
        threads.emplace_back([&, w] {
            while (writersLeft.load() > 0) {
                sim::SettingsTable loaded = sim::DefaultSettings();
                std::string error = sim::LoadState(path, loaded);
                // A mixed table may load without an error; the slot is then empty and only the
                // count tells.
                if (!error.empty() || loaded[111] != loaded[9]) {
                    ++failedLoads;
                    errors[static_cast<std::size_t>(kWriters + w)] = error;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failedSaves.load(), 0) << errors[0] << errors[1];
    EXPECT_EQ(failedLoads.load(), 0) << errors[kWriters] << errors[kWriters + 1];
    sim::SettingsTable last = sim::DefaultSettings();
    // Saves of one writer come in order, so the file ends with some writer's save number 149: 2149
    // from writer 2, for instance, and 2149 % 1000 is 149.
    ASSERT_EQ(sim::LoadState(path, last), "");
    // The last save of one of the writers.
    EXPECT_EQ(last[111] % 1000, kSaves - 1) << last[111];
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"state.json", "state.json.lock"}));
}

// A process whose table is older than the file keeps the file's other
// settings: it applies only its own values.
TEST(StateFile, AnUpdateAppliesItsOwnValuesOverWhatIsStored)
{
    TempDir dir;
    const std::string path = dir.File("state.json");
    ASSERT_EQ(sim::SaveState(path, TableWith(5)), "");
    sim::SettingsTable stale = sim::DefaultSettings();
    ASSERT_EQ(sim::UpdateState(path, {{8, 7}}, stale), "");
    sim::SettingsTable expected = TableWith(5);
    expected[8] = 7;
    // The caller's table, which held defaults, now has the stored 5 in settings 111 and 9 as well
    // as its own 7 in setting 8.
    EXPECT_EQ(stale, expected);
    sim::SettingsTable loaded = sim::DefaultSettings();
    ASSERT_EQ(sim::LoadState(path, loaded), "");
    EXPECT_EQ(loaded, expected);
}

// Writes that fail part way (the file size limit, as a full disk would)
// leave the old file whole and no file of their own behind.
TEST(OutputFile, AFailedWriteLeavesTheOldFileAndRemovesOnlyItsOwn)
{
    TempDir dir;
    const std::string path = dir.File("state.json");
    ASSERT_EQ(sim::SaveState(path, TableWith(1)), "");
    const std::string before = ReadFile(path);
    WriteFile(dir.File("picture.png"), "old picture");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, a write past the limit fails with
    // EFBIG instead, whose text is "File too large".
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down: a lowered hard limit could not be raised again without
    // privilege.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string stateError = sim::SaveState(path, TableWith(2));
    std::string pictureError =
        tools::WriteOutputFile(dir.File("picture.png"), std::string(4096, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(stateError.find(path + ": cannot be written: File too large"), std::string::npos)
        << stateError;
    EXPECT_NE(pictureError.find("picture.png: cannot be written"), std::string::npos)
        << pictureError;
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(ReadFile(dir.File("picture.png")), "old picture");
    EXPECT_EQ(FileNames(dir.Path()),
              (std::vector<std::string>{"picture.png", "state.json", "state.json.lock"}));
}

} // namespace
} // namespace quillor::test
