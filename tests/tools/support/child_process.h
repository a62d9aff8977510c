// Runs the tools as child processes for tests: bounded in time, output
// captured, and a server whose "listening on ..." line is awaited.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quillor::test {

struct RunResult {
    int exitCode = -1; // -1 when killed
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return m_path; }
    std::string File(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);

// Runs argv with extra environment variables, stdout and stderr captured,
// killed after timeoutMs. stderrFd, when not -1, receives stderr instead (its
// text is then not captured).
RunResult RunChild(const std::vector<std::string> &argv,
                   const std::map<std::string, std::string> &env, int timeoutMs = 30000,
                   int stderrFd = -1);

// A child whose standard streams the test chooses, started and then waited
// for, so that a test can act on it meanwhile (send it a signal).
struct ChildStreams {
    int in = -1;  // -1: /dev/null
    int out = -1; // -1: captured
    int err = -1; // -1: captured
};

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
               ChildStreams streams = {});
    bool Signal(int signal) const;
    pid_t Pid() const { return m_pid; }
    // Waits up to timeoutMs (then kills it); the captured streams are read.
    RunResult Wait(int timeoutMs = 30000);

private:
    pid_t m_pid = -1;
    bool m_captureOut = false;
    bool m_captureErr = false;
    TempDir m_dir;
};

// RunChild with the streams chosen.
RunResult RunChildWith(const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &env, ChildStreams streams,
                       int timeoutMs = 30000);

// A server child: started with its stdout on a pipe, from which the first
// line "listening on ADDRESS" is read; stderr goes to a file.
class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts argv and waits up to timeoutMs for its first line that starts
    // with prefix ("listening on "); Address() is the rest of it. Returns
    // false (with the reason in Error()) when none came.
    bool Start(const std::vector<std::string> &argv, int timeoutMs = 10000,
               const std::string &prefix = "listening on ");
    // SIGTERM, then a bounded wait; returns the exit code (-1 when killed).
    int Stop(int timeoutMs = 10000);

    const std::string &Address() const { return m_address; }
    // The port of an address "HOST:PORT".
    std::string Port() const;
    std::string Log() const;
    const std::string &Error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_logPath;
    std::string m_address;
    std::string m_error;
    TempDir m_dir;
};

} // namespace quillor::test
