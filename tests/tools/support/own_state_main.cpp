// The main of the tools' test programs. Each program (and, with CTest, each
// test, which runs in a process of its own) gets a virtual-printer state
// folder of its own, which every child process inherits, so that no test
// depends on what another run left in the user's state. After the tests it
// checks that the user's own state file is as it was: a test that wrote it
// fails the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "child_process.h"

namespace {

// The state file that the tools use when nothing else is set.
std::string UsersStateFile()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/quillor/virtual-printer.json";
    }
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return std::string(home) + "/.local/state/quillor/virtual-printer.json";
}

// What identifies one version of a file: absent, or its inode, size and
// modification time.
struct FileVersion {
    bool exists = false;
    struct stat info {};

    static FileVersion Of(const std::string &path)
    {
        FileVersion version;
        version.exists = !path.empty() && ::lstat(path.c_str(), &version.info) == 0;
        return version;
    }
    bool operator==(const FileVersion &other) const
    {
        if (exists != other.exists) {
            return false;
        }
        return !exists || (info.st_ino == other.info.st_ino && info.st_size == other.info.st_size &&
                           info.st_mtim.tv_sec == other.info.st_mtim.tv_sec &&
                           info.st_mtim.tv_nsec == other.info.st_mtim.tv_nsec);
    }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string usersState = UsersStateFile();
    const FileVersion before = FileVersion::Of(usersState);

    int status = 0;
    {
        const quillor::test::TempDir ownState;
        ::setenv("XDG_STATE_HOME", ownState.Path().c_str(), 1);
        ::setenv("LOCALAPPDATA", ownState.Path().c_str(), 1);
        status = RUN_ALL_TESTS();
    }
    if (!(FileVersion::Of(usersState) == before)) {
        std::fprintf(stderr,
                     "a test changed the user's own virtual-printer state %s: tests must keep "
                     "their state in folders of their own\n",
                     usersState.c_str());
        return 1;
    }
    return status;
}
