// The quillor command on Linux and other POSIX systems.
#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <pthread.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "exit_codes.h"
#include "ports_command.h"
#include "sim_port.h"
#include "stop_signals.h"
#include "tool_platform.h"

namespace quillor::cli {

void PrepareProcess() { std::signal(SIGPIPE, SIG_IGN); }

// libquillor.so is linked in.
std::string LoadQuillorLibrary() { return {}; }

DescriptorRoom RaiseDescriptorLimit()
{
    DescriptorRoom room;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return room;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return room;
    }
    room.limit = static_cast<long>(limit.rlim_cur);
    // The standard streams at least; /proc tells the rest.
    room.open = 3;
    if (DIR *fds = opendir("/proc/self/fd")) {
        long entries = 0;
        while (dirent *entry = readdir(fds)) {
            entries += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(fds);
        room.open = std::max(entries - 1, 0L); // less the listing's own
    }
    return room;
}

void WakeFromWait(std::thread &thread)
{
    // The stop signal's handler only records it, and is installed without
    // SA_RESTART: the thread's poll returns EINTR and sees the stop.
    if (int signal = StopSignal(); signal != 0) {
        pthread_kill(thread.native_handle(), signal);
    }
}

bool IsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

const char *PortsCommandHelp()
{
    return "list the ports of this machine where a printer may be: USB printers, USB serial "
           "adapters and built-in serial ports, with what the system knows of each and whether "
           "you may open it";
}

const char *PortsCommandFooter()
{
    return "With --json: one JSON object. QUILLOR_SYSTEM_ROOT=DIR reads DIR/sys and DIR/dev "
           "instead of the machine's own.";
}

int RunPortsOfThisMachine(bool json, std::ostream &out, std::ostream &err)
{
    // Opens no port: it only looks at what the system lists.
    return RunPortsCommand(SystemRootFromEnvironment(), json, out, err);
}

namespace {

// What the backstop of the deadline writes: made before it is armed, since a
// signal handler may only write.
std::string g_deadlineMessage;

void OnDeadline(int)
{
    ssize_t ignored = write(STDERR_FILENO, g_deadlineMessage.data(), g_deadlineMessage.size());
    (void)ignored;
    _exit(tools::kExitFailed);
}

} // namespace

void ArmDeadlineBackstop(const std::string &message, long totalMs)
{
    g_deadlineMessage = message;
    struct sigaction action {};
    action.sa_handler = OnDeadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = totalMs / 1000;
    timer.it_value.tv_usec = (totalMs % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

std::string DefaultSimStatePath()
{
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/quillor/virtual-printer.json";
    }
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/quillor/virtual-printer.json";
    }
    return {};
}

} // namespace quillor::cli
