// The quillor command on Linux and other POSIX systems.
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

#include "sim_port.h"
#include "tool_platform.h"

namespace quillor::cli {

// The ignored signal leaves the failed write to return EPIPE to its caller.
void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

// libquillor.so is linked in.
std::string LoadQuillorLibrary() { return {}; }

void RaiseDescriptorLimit()
{
    rlimit limit{};
    // Raising the soft limit up to the hard one needs no privilege. If either call fails, the old
    // limit simply stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool IsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

PortsCommand PlatformPortsCommand() { return nullptr; }

std::string DefaultSimStatePath()
{
    // Only an absolute path counts: an unset, empty or relative XDG_STATE_HOME falls through to
    // HOME, and without a usable HOME the result is empty.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/quillor/virtual-printer.json";
    }
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/quillor/virtual-printer.json";
    }
    return {};
}

} // namespace quillor::cli
