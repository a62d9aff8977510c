// Printers that misbehave, for tests of the quillor command: small servers on
// 127.0.0.1 or on a pseudo-terminal, each served by a thread of the test
// that stops when the object goes. Every wait of theirs is bounded.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillor::test {

enum class Misbehaviour {
    Silent,            // reads everything, answers nothing
    Flood,             // sends bytes without end
    Trickle,           // answers every request with a reply one byte each 200 ms, never ended
    CloseMidReply,     // answers the first request with half a reply, then closes
    CloseAtOnce,       // closes before any byte: a TCP connection as it is accepted, a
                       // terminal when the first input comes
    NeverRead,         // accepts and never reads, with the smallest receive buffer
    Forgetful,         // acknowledges user setting mode, takes values, answers every request 0
    HoldTheLine,       // (pseudo-terminal only) sends XOFF again and again, reads nothing
    OtherSetting,      // answers every request for a value with that of setting 112
    NoAcknowledgement, // answers every request 0, never acknowledges user setting mode
};

// The commands to enter and to leave user setting mode that came whole to a
// printer that reads them (Forgetful, OtherSetting, NoAcknowledgement).
struct ModeCommands {
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
};

const char *MisbehaviourName(Misbehaviour misbehaviour);

// The misbehaviour of that name ("Silent", ...); false for none.
bool MisbehaviourNamed(const std::string &name, Misbehaviour &misbehaviour);

// Binds the socket to a free port of 127.0.0.1 and listens with that
// backlog; false when a step failed (errno tells which).
bool ListenOnLoopback(int socket, int backlog, unsigned &port);

// Serves TCP connections on 127.0.0.1 one after the other.
class HostileTcpPrinter {
public:
    explicit HostileTcpPrinter(Misbehaviour misbehaviour);
    ~HostileTcpPrinter();
    HostileTcpPrinter(const HostileTcpPrinter &) = delete;
    HostileTcpPrinter &operator=(const HostileTcpPrinter &) = delete;

    // "tcp://127.0.0.1:PORT"; empty when it could not listen.
    const std::string &Url() const { return m_url; }
    int Entered() const { return m_modeCommands.entered; }
    int Left() const { return m_modeCommands.left; }

private:
    void Run();
    void Serve(int fd);

    Misbehaviour m_misbehaviour;
    int m_listen = -1;
    std::string m_url;
    std::atomic<bool> m_stop{false};
    ModeCommands m_modeCommands;
    std::thread m_thread;
};

// The master side of a new pseudo-terminal, misbehaving as a TCP printer
// does (and holding the line); the test gives quillor the slave's path.
class HostilePtyPrinter {
public:
    explicit HostilePtyPrinter(Misbehaviour misbehaviour);
    ~HostilePtyPrinter();
    HostilePtyPrinter(const HostilePtyPrinter &) = delete;
    HostilePtyPrinter &operator=(const HostilePtyPrinter &) = delete;

    // "/dev/pts/N"; empty when no pseudo-terminal could be opened.
    const std::string &Path() const { return m_path; }

private:
    void Run();

    Misbehaviour m_misbehaviour;
    std::atomic<int> m_master{-1}; // closed by the server's thread when it hangs up
    int m_slave = -1;              // kept open, so that the master never hangs up
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A network printer whose queue of connections is full: it listens and
// accepts none, so that a connect to it hangs until its timeout.
class FullQueueListener {
public:
    FullQueueListener();
    ~FullQueueListener();
    FullQueueListener(const FullQueueListener &) = delete;
    FullQueueListener &operator=(const FullQueueListener &) = delete;

    // "tcp://127.0.0.1:PORT"; empty when it could not listen.
    const std::string &Url() const { return m_url; }
    // The connects to it that are under way (their SYN sent, unanswered), as
    // the kernel lists them in /proc/net/tcp.
    int ConnectsUnderWay() const;
    // Waits up to waitMs until more than count connects are under way.
    bool AwaitConnectsAbove(int count, int waitMs) const;

private:
    int m_listen = -1;
    unsigned m_port = 0;
    std::vector<int> m_queued;
    std::string m_url;
};

} // namespace quillor::test
