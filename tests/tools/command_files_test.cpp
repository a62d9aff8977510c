// The files that quillor and quillor-printer-sim touch, as programs: a
// regular file is never a port; every output file is replaced whole or left
// as it was; the state file is bounded, shared by concurrent runs and its
// failures reported; text inputs as Windows saves them; the waits for input
// end at the deadline or a stop signal. Every child is bounded in time.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "program_test.h"
#include "screen.h"
#include "text.h"

namespace quillor::test {
namespace {

// The part of a refusal that the port tests look for. It is matched as a substring, so the path or
// line number around it may differ, and the FIFO test checks that it is absent.
const char kRegularFile[] = "not a printer: a regular file";

// Adds FIFOs to the program fixture. The tests take their folder (dir), their environment (Env)
// and the call that runs quillor to its end (Quillor) from ProgramTest.
class FilesTest : public ProgramTest {
protected:
    // mkfifo fails when the name exists already, so a test must give each FIFO a name of its own.
    // A failure is recorded but does not stop the test, and the path is returned all the same.
    std::string Fifo(const std::string &name) const
    {
        std::string path = dir.File(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
};

// The last argument turns exceptions off: text that is not JSON gives a discarded value, for which
// is_object() is false. Callers check is_object() before they index into the result.
nlohmann::json Json(const std::string &text) { return nlohmann::json::parse(text, nullptr, false); }

// The names are sorted because a directory iterator gives them in no fixed order, and callers
// compare the whole list with an expected one.
std::vector<std::string> FileNames(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Opens the FIFO's writing end once a reader has opened it (the child is
// then waiting for its input); -1 when none did within 10 s.
int AwaitReader(const std::string &fifo)
{
    // A thousand rounds of 10 ms make the 10 s. The time that the calls themselves take is not
    // counted.
    for (int waited = 0; waited < 10000; waited += 10) {
        // With O_NONBLOCK, opening a FIFO for writing fails at once while nobody has it open for
        // reading. Without the flag the call would block, and a child that never opens the FIFO
        // would hang the test.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        poll(nullptr, 0, 10);
    }
    return -1;
}

// Waits until the process sleeps (blocked in a wait), at most 10 s.
bool AwaitSleeping(pid_t pid)
{
    for (int waited = 0; waited < 10000; waited += 10) {
        // The second field of this line is the program's name in parentheses, and the name may
        // itself hold spaces or parentheses. So the last ')' is the one to search from: in "412
        // (quillor) S 1" the state letter stands two characters after it.
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        std::size_t paren = stat.rfind(')');
        // The bound check covers an empty or cut-off text, as when the process is gone. 'S' is a
        // sleep that a signal can interrupt.
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S') {
            return true;
        }
        poll(nullptr, 0, 10);
    }
    return false;
}

// ---------------------------------------------------------------------------
// A regular file is never a port.

struct PortCase {
    const char *name;
    std::vector<std::string> args; // PORT stands for the port
    std::string port;              // FILE stands for the regular file
};

TEST_F(FilesTest, ARegularFileIsRefusedAsAPortBeforeAnythingIsWritten)
{
    const std::string file = dir.File("notes.txt");
    const std::string text = "my notes\n";
    const std::vector<PortCase> cases = {
        {"device path, get", {"get"}, "FILE"},
        {"device path, test-print", {"test-print"}, "FILE"},
        {"device path, set", {"set", "111=2"}, "FILE"},
        {"serial", {"get"}, "serial:FILE?baud=9600"},
        {"parallel", {"get"}, "parallel:FILE"},
        {"json", {"--json", "get"}, "FILE"},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that damage done by one case cannot show up in the next.
        WriteFile(file, text);
        std::string port = c.port;
        // Replaces the four letters FILE where they stand: "serial:FILE?baud=9600" becomes
        // "serial:", the path, then "?baud=9600". A new row must hold FILE, or find gives npos and
        // replace throws.
        port.replace(port.find("FILE"), 4, file);
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = Quillor(args);
        // Status 2 means refused before the run. A port that is accepted and then fails gives 1,
        // as the FIFO test below expects.
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(Contains(run.err, kRegularFile)) << run.err;
        EXPECT_EQ(ReadFile(file), text);
        // With --json the reason must reach the JSON on standard output as well as standard error.
        if (c.args.front() == "--json") {
            nlohmann::json out = Json(run.out);
            ASSERT_TRUE(out.is_object()) << run.out;
            EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), kRegularFile));
        }
    }
}

// A FIFO may be a port: it is opened, and the run fails for want of a reply.
TEST_F(FilesTest, AFifoMayBeAPort)
{
    const std::string fifo = Fifo("printer");
    // Nothing ever writes to this FIFO, so no reply can come. The short timeout and deadline keep
    // that wait brief.
    RunResult run = Quillor({"--port", fifo, "--timeout", "100", "--deadline", "2000", "get"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_FALSE(Contains(run.err, kRegularFile)) << run.err;
}

TEST_F(FilesTest, AnInventoryLineNamingARegularFileIsRefusedWithItsLine)
{
    const std::string file = dir.File("notes.txt");
    WriteFile(file, "keep\n");
    WriteFile(dir.File("inventory.txt"),
              "till-1 sim?state=" + dir.File("a.json") + "\ntill-2 " + file + "\n");
    RunResult run = Quillor({"fleet", "get", "--inventory", dir.File("inventory.txt")});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "inventory.txt:2: " + file + ": " + kRegularFile)) << run.err;
    EXPECT_EQ(ReadFile(file), "keep\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.json"))) << "a printer was reached";
}

// ---------------------------------------------------------------------------
// Output files: replaced whole, or left as they were.

// The device rows use device nodes of the test's own where it may make them
// (as root, where a write that fails would once remove the node): never the
// system's own /dev/full.
TEST_F(FilesTest, APreviewThatIsNotARegularFileOrFifoIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    struct Case {
        std::string path;
        std::string kind;
    };
    std::vector<Case> cases = {{"/dev/null", "a device"}, {dir.File("folder"), "a folder"}};
    // The numbers are those of /dev/full on Linux, where every write fails for want of space.
    // Making a node needs privileges, so without them mknod fails and the row is simply left out.
    if (mknod(dir.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        cases.push_back({dir.File("full"), "a device"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The mode holds the file type with the permissions, and st_rdev the device number.
        // Comparing both before and after shows a node that was replaced by a regular file, which
        // a mere test for existence would miss.
        struct stat before {};
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        RunResult run = Quillor({"--port", "sim?state=", "test-print", "--preview", c.path});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.path + ": not written: it is " + c.kind)) << run.err;
        struct stat after {};
        ASSERT_EQ(stat(c.path.c_str(), &after), 0) << "the path was removed";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    // A file put into the folder, even a temporary one left behind, would show here.
    EXPECT_EQ(FileNames(dir.File("folder")), std::vector<std::string>{});
}

TEST_F(FilesTest, APreviewReplacesAnExistingFileWholeAndLeavesNoOtherFile)
{
    const std::string picture = dir.File("chart.png");
    WriteFile(picture, "old");
    // A mode that a newly made file would not usually get, so a replacement that forgets to carry
    // the old permissions over is noticed.
    ASSERT_EQ(chmod(picture.c_str(), 0640), 0);
    // The target is relative and is resolved from the link's own folder, so link.png leads to the
    // picture above. The preview is then written through the link.
    ASSERT_EQ(symlink("chart.png", dir.File("link.png").c_str()), 0);
    RunResult run =
        Quillor({"--port", "sim?state=", "test-print", "--preview", dir.File("link.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The eight bytes that begin every PNG file. The old content has only three bytes, so it
    // cannot match.
    EXPECT_EQ(ReadFile(picture).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    struct stat link {};
    // lstat looks at the link itself, while the stat below follows it to the picture.
    ASSERT_EQ(lstat(dir.File("link.png").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    struct stat info {};
    ASSERT_EQ(stat(picture.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Exactly these two names: a temporary file used for the replacement must be gone by the end
    // of the run.
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"chart.png", "link.png"}));
}

TEST_F(FilesTest, APreviewGoesToStandardOutputOrAFifosReader)
{
    // With "-" the picture takes standard output, so the report has to go to standard error. Mixed
    // into the same stream it would spoil the PNG.
    RunResult run = Quillor({"--port", "sim?state=", "test-print", "--preview", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << run.out.substr(0, 80);
    EXPECT_TRUE(Contains(run.err, "printed the character chart")) << "the report goes to stderr";

    const std::string fifo = Fifo("picture");
    std::string received;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
    // own while the main thread runs quillor. The join must come before received is looked at,
    // since the thread writes it.
    std::thread reader([&] { received = ReadFile(fifo); });
    run = Quillor({"--port", "sim?state=", "test-print", "--preview", fifo});
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// ---------------------------------------------------------------------------
// The state file.

TEST_F(FilesTest, AStateFileThatIsNoRegularFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    const std::string fifo = Fifo("state-fifo");
    const std::string large = dir.File("large.json");
    // 16 characters of valid JSON and 1,048,576 spaces give 1,048,592 bytes, just over 1024 KiB.
    // The text would parse, so only its size can be the reason for the refusal.
    WriteFile(large, "{\"settings\": {}}" + std::string(1u << 20, ' '));
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", "/dev/zero: cannot be read: it is a device or a socket"},
        {"/dev/urandom", "/dev/urandom: cannot be read: it is a device or a socket"},
        {fifo, fifo + ": cannot be read: it is a FIFO"},
        {dir.File("folder"), dir.File("folder") + ": cannot be read: it is a folder"},
        {large, large + ": larger than 1024 KiB"},
    };
    // Each path is tried with both programs, which must give the same message. /dev/zero and
    // /dev/urandom never end and the FIFO has no writer, so a plain read would hang. That is why
    // timedOut is checked before anything else.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RunResult get = Quillor({"--port", "sim?state=" + c.path, "get"});
        ASSERT_FALSE(get.timedOut);
        EXPECT_EQ(get.exitCode, 1) << get.err;
        EXPECT_TRUE(Contains(get.err, c.message)) << get.err;
        RunResult sim =
            RunChild({kSim, "--listen", "127.0.0.1:0", "--state", c.path}, Env(), 20000);
        ASSERT_FALSE(sim.timedOut);
        // The same bad file is a failed run for quillor (1) but a refused start for the simulator
        // (2).
        EXPECT_EQ(sim.exitCode, 2) << sim.err;
        EXPECT_TRUE(Contains(sim.err, c.message)) << sim.err;
    }
}

// Two runs of different settings at once both keep their value, round after
// round, and each read-back is true of the file.
TEST_F(FilesTest, ConcurrentSetsOfDifferentSettingsKeepBothValues)
{
    const std::string state = dir.File("shared.json");
    // Whether two runs overlap is a matter of timing, so a single round could pass by luck.
    constexpr int kRounds = 12;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts without a state file, so the two runs also compete to create it and no
        // value of an earlier round can be mistaken for a new one.
        std::filesystem::remove(state);
        // Each thread writes its own element and both are joined before either is read, so no lock
        // is needed.
        RunResult runs[2];
        std::thread first([&] {
            runs[0] = Quillor(
                {"--port", "sim?state=" + state, "set", "111=" + std::to_string(round + 1)});
        });
        std::thread second([&] {
            runs[1] =
                Quillor({"--port", "sim?state=" + state, "set", "8=" + std::to_string(round + 10)});
        });
        first.join();
        second.join();
        ASSERT_EQ(runs[0].exitCode, 0) << runs[0].err;
        ASSERT_EQ(runs[1].exitCode, 0) << runs[1].err;
        nlohmann::json stored = Json(ReadFile(state));
        ASSERT_TRUE(stored.is_object()) << ReadFile(state);
        // A key that is missing reads as null here, which differs from the number and counts as
        // lost. Round 0 expects 111=1 and 8=10, round 1 expects 2 and 11. Losses are counted, not
        // asserted, so that the final message tells how many rounds failed.
        if (stored["settings"]["111"] != round + 1 || stored["settings"]["8"] != round + 10) {
            ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "rounds in which one value was lost, of " << kRounds;
}

TEST_F(FilesTest, FourWritersOfFourSettingsEndWithEachOnesLastValue)
{
    const std::string state = dir.File("shared.json");
    const char *settings[] = {"111", "112", "8", "9"};
    constexpr int kSets = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (const char *setting : settings) {
        // The setting is captured by value because the loop variable moves on while the thread
        // runs. The other captures are references to locals that live until the joins below.
        writers.emplace_back([&, setting] {
            for (int i = 1; i <= kSets; ++i) {
                // Each writer stores 101 up to 108 in its own setting, so 32 runs in all change
                // one file. A run that saved an old copy of another setting would break that
                // writer's read-back or the final values.
                RunResult run = Quillor({"--port", "sim?state=" + state, "set",
                                         std::string(setting) + "=" + std::to_string(100 + i)});
                if (run.exitCode != 0 || !Contains(run.out, "read back: the same")) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    nlohmann::json stored = Json(ReadFile(state));
    ASSERT_TRUE(stored.is_object());
    for (const char *setting : settings) {
        EXPECT_EQ(stored["settings"][setting], 100 + kSets) << setting;
    }
}

// A save that fails is no verified write: the lock file cannot be made (a
// folder stands in its place), as when the folder is read-only or full.
TEST_F(FilesTest, AFailedSaveIsAFailureOfTheSet)
{
    const std::string state = dir.File("state.json");
    WriteFile(state, "{\"settings\": {\"111\": 0}}\n");
    // A folder in the lock file's place makes the opening fail for root too, whom a read-only mode
    // would not stop.
    ASSERT_EQ(mkdir((state + ".lock").c_str(), 0755), 0);
    // Without verification there is no read-back that could expose the loss, so the failed save
    // itself must make the run fail. In both passes ok and verified are false and the file keeps
    // its 0.
    for (bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "--no-verify");
        std::vector<std::string> args = {"--port", "sim?state=" + state, "--json", "set", "111=2"};
        if (!verify) {
            args.push_back("--no-verify");
        }
        RunResult run = Quillor(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        nlohmann::json out = Json(run.out);
        ASSERT_TRUE(out.is_object()) << run.out;
        EXPECT_EQ(out["ok"], false);
        EXPECT_EQ(out["verified"], false);
        ASSERT_TRUE(out["error"].is_object()) << run.out;
        EXPECT_TRUE(Contains(out["error"]["message"].get<std::string>(), "not saved"))
            << out["error"];
        EXPECT_TRUE(Contains(run.err, "state.json.lock: cannot be opened")) << run.err;
        EXPECT_EQ(Json(ReadFile(state))["settings"]["111"], 0);
    }
    // The same failure once more without --json, since the text report is where a false "read
    // back" would be shown.
    RunResult text = Quillor({"--port", "sim?state=" + state, "set", "111=2"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_FALSE(Contains(text.out, "read back: the same")) << text.out;
}

// ---------------------------------------------------------------------------
// Text inputs as Windows saves them, on every platform.

std::string Utf16(const std::string &ascii, bool littleEndian)
{
    // The byte order mark: FF FE announces the low byte first, FE FF the high byte first.
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        // An ASCII character is one 16-bit unit whose high byte is zero: '{' becomes 7B 00 in
        // little-endian order and 00 7B in big-endian order. Other characters would need a real
        // conversion.
        out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

TEST_F(FilesTest, TextInputsWithAByteOrderMarkOrCrLfAreRead)
{
    const std::string json = "{\r\n  \"settings\": {\"111\": 4, \"8\": 6}\r\n}\r\n";
    // The first line is a comment, so in the marked cases the byte order mark stands right before
    // the '#'. If it were kept, the line would no longer begin with '#'.
    const std::string inventory = "# till  port\r\ntill-1 sim?state=" + dir.File("t1.json") +
                                  " 111=4\r\ntill-2 sim?state=" + dir.File("t2.json") + "\r\n";
    struct Case {
        const char *name;
        std::string prefix;
        bool utf16;
    };
    // The same four inputs go through each encoding: a settings file, a text inventory, a JSON
    // inventory and a state file. The UTF-16 row needs no prefix because Utf16 writes its own
    // mark.
    for (const Case &c : {Case{"utf-8", "", false}, Case{"utf-8 bom", "\xEF\xBB\xBF", false},
                          Case{"utf-16le", "", true}}) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File("in.json"), c.utf16 ? Utf16(json, true) : c.prefix + json);
        RunResult set = Quillor(
            {"--port", "sim?state=" + dir.File("s.json"), "set", "--from", dir.File("in.json")});
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_TRUE(Contains(set.out, "wrote 111=4 8=6")) << set.out;

        WriteFile(dir.File("inv.txt"), c.utf16 ? Utf16(inventory, true) : c.prefix + inventory);
        RunResult fleet = Quillor({"fleet", "get", "--json", "--inventory", dir.File("inv.txt")});
        EXPECT_EQ(fleet.exitCode, 0) << fleet.err;
        EXPECT_TRUE(Contains(fleet.out, "\"till-1\"")) << fleet.out;
        // A byte order mark that had slipped into a name would appear in this escaped form.
        EXPECT_FALSE(Contains(fleet.out, "\\ufeff")) << fleet.out;

        const std::string jsonInventory = "{\"printers\": [{\"name\": \"till-9\", \"port\": "
                                          "\"sim?state=\"}]}\r\n";
        WriteFile(dir.File("inv.json"),
                  c.utf16 ? Utf16(jsonInventory, true) : c.prefix + jsonInventory);
        fleet = Quillor({"fleet", "get", "--json", "--inventory", dir.File("inv.json")});
        EXPECT_EQ(fleet.exitCode, 0) << fleet.err;
        EXPECT_TRUE(Contains(fleet.out, "\"till-9\"")) << fleet.out;

        WriteFile(dir.File("state.json"), c.utf16 ? Utf16("{\"settings\": {\"9\": 8}}\r\n", true)
                                                  : c.prefix + "{\"settings\": {\"9\": 8}}\r\n");
        RunResult get = Quillor({"--port", "sim?state=" + dir.File("state.json"), "get"});
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_TRUE(Contains(get.out, "setting 9:   8")) << get.out;
    }
}

TEST_F(FilesTest, AByteOrderMarkHidesNoDuplicateName)
{
    // Were the mark taken as part of the first name, the two names would differ and the duplicate
    // would go through.
    WriteFile(dir.File("inv.txt"), "\xEF\xBB\xBFtill-1 sim?state=\r\ntill-1 sim?state=\r\n");
    RunResult run = Quillor({"fleet", "get", "--inventory", dir.File("inv.txt")});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, "inv.txt:2: the name \"till-1\" is given twice")) << run.err;
}

TEST_F(FilesTest, OtherEncodingsAreRefusedWithHowToSaveAsUtf8)
{
    struct Case {
        const char *name;
        std::string text;
        std::string message;
    };
    // Both texts hold zero bytes, so their lengths are given; otherwise the strings would end at
    // the first zero. The UTF-32 mark begins with the same two bytes as the UTF-16 one, yet must
    // be named as UTF-32. In the second row the bytes 00 DC make the unit DC00, the second half of
    // a surrogate pair without its first half.
    const std::vector<Case> cases = {
        {"utf-32", std::string("\xFF\xFE\0\0{\0\0\0", 8), "saved as UTF-32"},
        {"broken utf-16", std::string("\xFF\xFE{\0\x00\xDC", 6), "not valid UTF-16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.File("in.json"), c.text);
        RunResult set = Quillor({"--port", "sim?state=", "set", "--from", dir.File("in.json")});
        EXPECT_EQ(set.exitCode, 2) << set.err;
        EXPECT_TRUE(Contains(set.err, c.message)) << set.err;
        EXPECT_TRUE(Contains(set.err, "save it as UTF-8")) << set.err;
    }
}

// ---------------------------------------------------------------------------
// Waits for input: ended by the deadline itself, or by a stop signal.

TEST_F(FilesTest, AFifoWithoutWriterOrReaderEndsAtTheDeadline)
{
    const std::string in = Fifo("in");
    RunResult set =
        Quillor({"--deadline", "300", "--json", "--port", "sim?state=", "set", "--from", in});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_TRUE(Contains(set.err, in + ": its end did not come before the deadline")) << set.err;
    // That text belongs to a separate guard against a run that overstays its deadline. Its absence
    // shows that the wait for input ended by itself.
    EXPECT_FALSE(Contains(set.err, "did not end within its deadline")) << "the backstop ended it";
    EXPECT_TRUE(Json(set.out).is_object()) << set.out;

    const std::string picture = Fifo("picture");
    RunResult print =
        Quillor({"--deadline", "800", "--port", "sim?state=", "test-print", "--preview", picture});
    EXPECT_EQ(print.exitCode, 1) << print.err;
    EXPECT_TRUE(Contains(print.err, "no reader opened the FIFO before the deadline")) << print.err;
    EXPECT_FALSE(Contains(print.err, "did not end within its deadline")) << "the backstop ended it";
}

TEST_F(FilesTest, ASignalWhileInputIsAwaitedStopsTheRunWithItsStatus)
{
    struct Case {
        const char *name;
        int signal;
        // 128 plus the signal's number: SIGTERM is 15 and gives 143, SIGINT is 2 and gives 130.
        int status;
        bool fleet;
    };
    for (const Case &c :
         {Case{"set SIGTERM", SIGTERM, 143, false}, Case{"set SIGINT", SIGINT, 130, false},
          Case{"fleet SIGTERM", SIGTERM, 143, true}}) {
        SCOPED_TRACE(c.name);
        // Two of the cases use SIGTERM, so the signal's number alone would give the same name
        // twice and the second mkfifo would fail.
        const std::string in =
            Fifo(std::string("in-") + std::to_string(c.signal) + (c.fleet ? "-fleet" : ""));
        std::vector<std::string> args =
            c.fleet ? std::vector<std::string>{kQuillor, "fleet", "get", "--inventory", in}
                    : std::vector<std::string>{
                          kQuillor, "--json", "--port", "sim?state=", "set", "--from", in};
        Child quillor;
        ASSERT_TRUE(quillor.Start(args, Env()));
        // Once this returns, the child has the FIFO open. The writing end stays open until the
        // child has ended: closed sooner, it would give the child an end of input, and the run
        // could finish for that reason instead of the signal.
        int writer = AwaitReader(in);
        ASSERT_GE(writer, 0) << "quillor did not open the FIFO";
        ASSERT_TRUE(quillor.Signal(c.signal));
        RunResult run = quillor.Wait(10000);
        close(writer);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, "stopped by SIG")) << run.err;
        // A signal breaks off a blocked system call with this error, which must not be reported as
        // if the input had failed.
        EXPECT_FALSE(Contains(run.err, "Interrupted system call")) << run.err;
        if (!c.fleet) {
            nlohmann::json out = Json(run.out);
            ASSERT_TRUE(out.is_object()) << run.out;
            EXPECT_EQ(out["signal"], c.signal == SIGINT ? "SIGINT" : "SIGTERM");
        }
    }
}

// Ctrl-C while set --from - reads what is typed in a terminal.
TEST_F(FilesTest, CtrlCAtSetFromATerminalStopsTheRun)
{
    Screen terminal;
    ASSERT_GE(terminal.Slave(), 0);
    Child quillor;
    ChildStreams streams;
    streams.in = terminal.Slave();
    ASSERT_TRUE(
        quillor.Start({kQuillor, "--port", "sim?state=", "set", "--from", "-"}, Env(), streams));
    // A terminal gives no sign that it is being read, unlike the FIFO above, so the test watches
    // the process until it sleeps.
    ASSERT_TRUE(AwaitSleeping(quillor.Pid()));
    // The signal is sent straight to the child; no Ctrl-C is typed into the terminal.
    ASSERT_TRUE(quillor.Signal(SIGINT));
    RunResult run = quillor.Wait(10000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(Contains(run.err, "quillor: set: stopped by SIGINT")) << run.err;
}

} // namespace
} // namespace quillor::test
