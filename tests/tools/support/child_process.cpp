/*
 * Starts programs with posix_spawn, waits for them with a time limit and hands back their exit
 * code and output. Captured output goes to files in a TempDir, read once the child has ended, so
 * no pipe can fill up and block it meanwhile. RunChild does this in one call, Child splits it into
 * Start and Wait, and Server reads its child's stdout from a pipe until the awaited line comes. In
 * Child and Server a positive m_pid means a child not yet reaped, which the destructor then ends.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quillor::test {
namespace {

std::vector<std::string> Environment(const std::map<std::string, std::string> &extra)
{
    std::vector<std::string> env;
    for (char **at = environ; *at != nullptr; ++at) {
        std::string entry = *at;
        std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto &[name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The pointers lead into the strings themselves, so these must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for pid up to timeoutMs; kills it after that. Returns the exit code,
// -1 when it was killed or died of a signal.
int WaitFor(pid_t pid, int timeoutMs, bool &timedOut)
{
    timedOut = false;
    // Counts the 5 ms sleeps, not clock time. With timeoutMs 12 it looks at 0, 5, 10 and 15 and
    // kills at 15; with 0 it looks once and kills a child that still runs.
    for (int waited = 0;; waited += 5) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (waited >= timeoutMs) {
            timedOut = true;
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait needs no limit; it reaps the child, which
            // would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        poll(nullptr, 0, 5);
    }
}

pid_t Spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            int stdoutFd, int stderrFd, int stdinFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 clears close-on-exec on the copies, so the child keeps 0, 1 and 2 while descriptors
    // opened with O_CLOEXEC vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = Environment(env);
    std::vector<char *> argp = Pointers(args);
    std::vector<char *> envp = Pointers(environment);
    pid_t pid = -1;
    // argp[0] is taken as a path, without a search of PATH. After a failure the value in pid is
    // unspecified, hence the reset.
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    return pid;
}

} // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/quillor-tools-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

RunResult RunChild(const std::vector<std::string> &argv,
                   const std::map<std::string, std::string> &env, int timeoutMs, int stderrFd)
{
    TempDir dir;
    std::string outPath = dir.File("out");
    std::string errPath = dir.File("err");
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = stderrFd >= 0 ? stderrFd
                            : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunResult result;
    pid_t pid = Spawn(argv, env, out, err);
    close(out);
    if (stderrFd < 0) {
        close(err);
    }
    if (pid < 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    result.exitCode = WaitFor(pid, timeoutMs, result.timedOut);
    result.out = ReadFile(outPath);
    if (stderrFd < 0) {
        result.err = ReadFile(errPath);
    }
    return result;
}

Child::~Child()
{
    if (m_pid > 0) {
        // A limit of 0 kills a child that is still running. m_dir is destroyed after this body, so
        // its files are still there to read.
        Wait(0);
    }
}

bool Child::Start(const std::vector<std::string> &argv,
                  const std::map<std::string, std::string> &env, ChildStreams streams)
{
    m_captureOut = streams.out < 0;
    m_captureErr = streams.err < 0;
    int out = m_captureOut
                  ? open(m_dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                  : streams.out;
    int err = m_captureErr
                  ? open(m_dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                  : streams.err;
    m_pid = Spawn(argv, env, out, err, streams.in);
    if (m_captureOut) {
        close(out);
    }
    if (m_captureErr) {
        close(err);
    }
    return m_pid > 0;
}

// The check matters because kill with pid -1 signals every process the caller may signal, and
// m_pid is -1 before Start and after Wait.
bool Child::Signal(int signal) const { return m_pid > 0 && kill(m_pid, signal) == 0; }

RunResult Child::Wait(int timeoutMs)
{
    RunResult result;
    if (m_pid <= 0) {
        return result;
    }
    result.exitCode = WaitFor(m_pid, timeoutMs, result.timedOut);
    // The system may give a reaped pid to another process, so it is forgotten; a second Wait
    // returns a default result.
    m_pid = -1;
    if (m_captureOut) {
        result.out = ReadFile(m_dir.File("out"));
    }
    if (m_captureErr) {
        result.err = ReadFile(m_dir.File("err"));
    }
    return result;
}

RunResult RunChildWith(const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &env, ChildStreams streams,
                       int timeoutMs)
{
    Child child;
    if (!child.Start(argv, env, streams)) {
        RunResult failed;
        failed.err = "cannot start " + argv[0];
        return failed;
    }
    return child.Wait(timeoutMs);
}

Server::~Server()
{
    if (m_pid > 0) {
        Stop();
    }
}

bool Server::Start(const std::vector<std::string> &argv, int timeoutMs, const std::string &prefix)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    m_logPath = m_dir.File("log");
    int log = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = Spawn(argv, {}, fds[1], log);
    // With the parent's copy of the write end closed, read returns 0 once the server has gone,
    // which ends the loop below early.
    close(fds[1]);
    close(log);
    m_stdout = fds[0];
    if (m_pid < 0) {
        m_error = "cannot start " + argv[0];
        return false;
    }
    std::string line;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        pollfd wait = {m_stdout, POLLIN, 0};
        if (poll(&wait, 1, 10) <= 0) {
            continue;
        }
        char byte = 0;
        if (read(m_stdout, &byte, 1) != 1) {
            break;
        }
        if (byte == '\n') {
            // Matches at the start of the line only: "listening on HOST:8080" gives the address
            // "HOST:8080". Other lines are dropped.
            if (line.rfind(prefix, 0) == 0) {
                m_address = line.substr(prefix.size());
                return true;
            }
            line.clear();
        } else {
            line += byte;
        }
    }
    m_error = "no \"" + prefix + "\" line; log: " + Log();
    return false;
}

int Server::Stop(int timeoutMs)
{
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, SIGTERM);
    bool timedOut = false;
    int code = WaitFor(m_pid, timeoutMs, timedOut);
    m_pid = -1;
    // The read end stays open until the server has ended, so what it prints while stopping does
    // not meet a closed pipe.
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    return code;
}

// Takes the last colon, so "[::1]:8080" gives "8080"; without a colon, npos + 1 wraps to 0 and the
// whole address is returned.
std::string Server::Port() const { return m_address.substr(m_address.rfind(':') + 1); }

std::string Server::Log() const { return ReadFile(m_logPath); }

} // namespace quillor::test
