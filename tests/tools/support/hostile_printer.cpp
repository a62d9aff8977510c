#include "hostile_printer.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace quillor::test {
namespace {

// How often the servers look at their stop flag.
constexpr int kTickMs = 20;
constexpr int kTrickleMs = 200;

// Waits up to kTickMs for events on fd; true when ready.
bool Ready(int fd, short events)
{
    pollfd wait = {fd, events, 0};
    return poll(&wait, 1, kTickMs) > 0;
}

// A connection's descriptor: a socket, or a pseudo-terminal's master.
struct Line {
    int fd;
    bool socket;
};

// Writes all of text unless the peer is gone or stop is set.
bool SendAll(Line line, const std::string &text, const std::atomic<bool> &stop)
{
    const int fd = line.fd;
    std::size_t at = 0;
    while (at < text.size() && !stop) {
        if (!Ready(fd, POLLOUT)) {
            continue;
        }
        ssize_t n = line.socket ? send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL)
                                : write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return at == text.size();
}

// Reads what has come; false once the peer has closed.
bool Receive(Line line, std::string &into)
{
    char buffer[4096];
    ssize_t n = line.socket ? recv(line.fd, buffer, sizeof buffer, 0)
                            : read(line.fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
    }
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// The answers of a printer that forgets what it is told: every GS ( E
// command whole in input is taken out, and those of user setting mode
// counted; entering user setting mode is acknowledged unless silentMode, a
// value request answered 0 (or, for otherSetting, with the value 3 of
// setting 112, whatever was asked).
std::string ForgetfulAnswers(std::string &input, bool otherSetting, bool silentMode,
                             ModeCommands &commands)
{
    std::string answers;
    for (;;) {
        std::size_t at = input.find("\x1D\x28\x45");
        if (at == std::string::npos || input.size() < at + 5) {
            return answers;
        }
        std::size_t length = static_cast<unsigned char>(input[at + 3]) +
                             256u * static_cast<unsigned char>(input[at + 4]);
        if (input.size() < at + 5 + length) {
            return answers;
        }
        unsigned char function = length > 0 ? static_cast<unsigned char>(input[at + 5]) : 0;
        if (function == 0x01) {
            ++commands.entered;
            answers += silentMode ? std::string() : std::string("\x37\x20\x00", 3);
        } else if (function == 0x02) {
            ++commands.left;
        } else if (function == 0x06 && otherSetting) {
            answers += std::string("\x37\x27"
                                   "112\x1F"
                                   "3\0",
                                   8);
        } else if (function == 0x06 && length >= 2) {
            answers += "\x37\x27" + std::to_string(static_cast<unsigned char>(input[at + 6])) +
                       "\x1F" + "0" + std::string(1, '\0');
        }
        input.erase(0, at + 5 + length);
    }
}

// Misbehaves on one connection until the peer goes, the misbehaviour ends
// it, or stop is set.
void Serve(Line line, Misbehaviour misbehaviour, const std::atomic<bool> &stop,
           ModeCommands &commands)
{
    const int fd = line.fd;
    std::string input;
    bool answered = false;
    std::size_t trickled = 0;
    const std::string reply = "\x37\x27"
                              "111\x1F"
                              "12345678";
    // As a network printer that serves another host turns a new one away.
    if (misbehaviour == Misbehaviour::CloseAtOnce && line.socket) {
        return;
    }
    while (!stop) {
        switch (misbehaviour) {
        case Misbehaviour::NeverRead:
            // Holds the connection and reads nothing, until the host closes
            // (a terminal's master never hears of that).
            if (!line.socket) {
                poll(nullptr, 0, kTickMs);
            } else if (Ready(fd, POLLIN)) {
                pollfd hung = {fd, POLLRDHUP, 0};
                if (poll(&hung, 1, 0) > 0) {
                    return;
                }
            }
            continue;
        case Misbehaviour::Flood:
            // In bursts of 64 KiB, more than the drain before a command takes,
            // as fast as the host takes them; what the host sends is read
            // without waiting.
            if (!SendAll(line, std::string(65536, '\xAA'), stop) || !Receive(line, input)) {
                return;
            }
            input.clear();
            continue;
        case Misbehaviour::Trickle: {
            // A byte each kTrickleMs, the reply never ended by its NUL.
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, kTrickleMs) > 0 && !Receive(line, input)) {
                return;
            }
            if (!input.empty() &&
                !SendAll(line, reply.substr(trickled++ % reply.size(), 1), stop)) {
                return;
            }
            continue;
        }
        default:
            break;
        }
        if (!Ready(fd, POLLIN)) {
            continue;
        }
        if (!Receive(line, input) || misbehaviour == Misbehaviour::CloseAtOnce) {
            return;
        }
        if (misbehaviour == Misbehaviour::CloseMidReply && !answered &&
            input.find("\x1D\x28\x45\x02") != std::string::npos) {
            SendAll(line,
                    "\x37\x27"
                    "11",
                    stop);
            // A moment for the host to read it before the line goes.
            poll(nullptr, 0, 100);
            return;
        }
        if ((misbehaviour == Misbehaviour::Forgetful ||
             misbehaviour == Misbehaviour::OtherSetting ||
             misbehaviour == Misbehaviour::NoAcknowledgement) &&
            !SendAll(line,
                     ForgetfulAnswers(input, misbehaviour == Misbehaviour::OtherSetting,
                                      misbehaviour == Misbehaviour::NoAcknowledgement, commands),
                     stop)) {
            return;
        }
        if (misbehaviour == Misbehaviour::Silent) {
            input.clear();
        }
    }
}

} // namespace

const char *MisbehaviourName(Misbehaviour misbehaviour)
{
    switch (misbehaviour) {
    case Misbehaviour::Silent:
        return "Silent";
    case Misbehaviour::Flood:
        return "Flood";
    case Misbehaviour::Trickle:
        return "Trickle";
    case Misbehaviour::CloseMidReply:
        return "CloseMidReply";
    case Misbehaviour::CloseAtOnce:
        return "CloseAtOnce";
    case Misbehaviour::NeverRead:
        return "NeverRead";
    case Misbehaviour::Forgetful:
        return "Forgetful";
    case Misbehaviour::HoldTheLine:
        return "HoldTheLine";
    case Misbehaviour::OtherSetting:
        return "OtherSetting";
    case Misbehaviour::NoAcknowledgement:
        return "NoAcknowledgement";
    }
    return "?";
}

bool MisbehaviourNamed(const std::string &name, Misbehaviour &misbehaviour)
{
    for (Misbehaviour each :
         {Misbehaviour::Silent, Misbehaviour::Flood, Misbehaviour::Trickle,
          Misbehaviour::CloseMidReply, Misbehaviour::CloseAtOnce, Misbehaviour::NeverRead,
          Misbehaviour::Forgetful, Misbehaviour::HoldTheLine, Misbehaviour::OtherSetting,
          Misbehaviour::NoAcknowledgement}) {
        if (name == MisbehaviourName(each)) {
            misbehaviour = each;
            return true;
        }
    }
    return false;
}

bool ListenOnLoopback(int socket, int backlog, unsigned &port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(socket, backlog) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return false;
    }
    port = ntohs(address.sin_port);
    return true;
}

HostileTcpPrinter::HostileTcpPrinter(Misbehaviour misbehaviour) : m_misbehaviour(misbehaviour)
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0) {
        return;
    }
    if (misbehaviour == Misbehaviour::NeverRead) {
        // Inherited by accepted sockets: the host's writes fill it soon.
        int smallest = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }
    unsigned port = 0;
    if (!ListenOnLoopback(m_listen, 4, port)) {
        return;
    }
    m_url = "tcp://127.0.0.1:" + std::to_string(port);
    m_thread = std::thread([this] { Run(); });
}

HostileTcpPrinter::~HostileTcpPrinter()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
    }
}

void HostileTcpPrinter::Run()
{
    while (!m_stop) {
        if (!Ready(m_listen, POLLIN)) {
            continue;
        }
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Serve(fd);
            close(fd);
        }
    }
}

void HostileTcpPrinter::Serve(int fd)
{
    test::Serve({fd, true}, m_misbehaviour, m_stop, m_modeCommands);
}

HostilePtyPrinter::HostilePtyPrinter(Misbehaviour misbehaviour) : m_misbehaviour(misbehaviour)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        return;
    }
    char path[128];
    if (ptsname_r(m_master, path, sizeof path) != 0) {
        return;
    }
    m_slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        return;
    }
    m_path = path;
    m_thread = std::thread([this] { Run(); });
}

HostilePtyPrinter::~HostilePtyPrinter()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_slave >= 0) {
        close(m_slave);
    }
    if (m_master >= 0) {
        close(m_master);
    }
}

void HostilePtyPrinter::Run()
{
    if (m_misbehaviour != Misbehaviour::HoldTheLine) {
        ModeCommands commands;
        Serve({m_master, false}, m_misbehaviour, m_stop, commands);
        if (m_misbehaviour == Misbehaviour::CloseMidReply ||
            m_misbehaviour == Misbehaviour::CloseAtOnce) {
            // The master closed: the terminal hangs up for the host.
            close(m_master.exchange(-1));
        }
        return;
    }
    const char xoff = 0x13;
    while (!m_stop) {
        // Again and again: an XOFF that comes before the host has set up
        // its flow control is only input, which the host drops.
        ssize_t ignored = write(m_master, &xoff, 1);
        (void)ignored;
        pollfd wait = {m_master, 0, 0};
        poll(&wait, 1, kTickMs);
    }
}

FullQueueListener::FullQueueListener()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || !ListenOnLoopback(m_listen, 0, m_port)) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    // Connections that nobody accepts fill the queue; later ones hang.
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_queued.push_back(fd);
        }
    }
    m_url = "tcp://127.0.0.1:" + std::to_string(m_port);
}

FullQueueListener::~FullQueueListener()
{
    for (int fd : m_queued) {
        close(fd);
    }
    if (m_listen >= 0) {
        close(m_listen);
    }
}

int FullQueueListener::ConnectsUnderWay() const
{
    // Each line: "sl local_address rem_address st ...", the addresses as
    // HEX_IP:HEX_PORT; state 02 is SYN_SENT.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = remote.find(':');
        if (state == "02" && colon != std::string::npos &&
            std::strtoul(remote.c_str() + colon + 1, nullptr, 16) == m_port) {
            ++count;
        }
    }
    return count;
}

bool FullQueueListener::AwaitConnectsAbove(int count, int waitMs) const
{
    for (int waited = 0; waited < waitMs; waited += kTickMs) {
        if (ConnectsUnderWay() > count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    return ConnectsUnderWay() > count;
}

} // namespace quillor::test
