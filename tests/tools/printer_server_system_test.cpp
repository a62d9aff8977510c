// quillor-printer-sim as a server: the rules of a connection the same for the
// single printer and for each printer of --count, the hosts that wait or are
// turned away, the descriptors it runs out of, and a log that a flood of
// bytes cannot grow past its bounds. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "program_test.h"
#include "text.h"

namespace quillor::test {
namespace {

// How long a test waits for the printer to do what it is sure to do.
constexpr int kWaitMs = 10000;

using Bytes = std::vector<std::uint8_t>;
const Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kRequest111 = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 111};
const Bytes kCut = {0x1D, 0x56, 0x41, 0x00};

// A host's connection, closed with the object.
class Host {
public:
    explicit Host(unsigned port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 &&
            connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Host() { Close(); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const Bytes &bytes) const
    {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string &text) const { return Send(Bytes(text.begin(), text.end())); }
    // Reads until expected bytes came, the connection closed or waitMs passed.
    Bytes Receive(std::size_t expected, int waitMs) const
    {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (got.size() < expected) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd wait = {m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buffer[256];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // Whether the printer closed the connection within waitMs.
    bool ClosedByPrinter(int waitMs) const
    {
        pollfd wait = {m_fd, POLLIN, 0};
        std::uint8_t byte = 0;
        return poll(&wait, 1, waitMs) == 1 && recv(m_fd, &byte, 1, 0) == 0;
    }
    void Close()
    {
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Waits until the server's log holds text at least times times.
bool LogHas(const Server &server, const std::string &text, int times = 1)
{
    for (int waited = 0; waited < kWaitMs; waited += 20) {
        const std::string log = server.Log();
        int found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            ++found;
        }
        if (found >= times) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---------------------------------------------------------------------------
// The rules of a connection: the same for the single printer and for a
// printer of a fleet (here the second of two).

struct Form {
    const char *name;
    bool fleet;
};

void PrintTo(const Form &form, std::ostream *os) { *os << form.name; }

class ConnectionRules : public ProgramTest, public ::testing::WithParamInterface<Form> {
protected:
    void Start(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {kSim, "--listen", "127.0.0.1:0"};
        if (GetParam().fleet) {
            args.insert(args.end(), {"--count", "2"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.Start(args)) << server.Error();
        port = static_cast<unsigned>(std::stoul(server.Port())) + (GetParam().fleet ? 1 : 0);
    }
    // The page directory of the printer under test.
    std::string Pages() const
    {
        return GetParam().fleet ? dir.File("pages/" + std::to_string(port)) : dir.File("pages");
    }

    Server server;
    unsigned port = 0;
};

TEST_P(ConnectionRules, ThePageThatNoCutEndedGoesWithItsConnection)
{
    ASSERT_EQ(mkdir(dir.File("pages").c_str(), 0700), 0);
    Start({"--pages", dir.File("pages")});
    {
        Host first(port);
        ASSERT_TRUE(first.Send("of the host that went\nhalf a line"));
    }
    ASSERT_TRUE(LogHas(server, "ended: the host closed the connection")) << server.Log();
    Host next(port);
    ASSERT_TRUE(next.Send("next host\n"));
    ASSERT_TRUE(next.Send(kCut));
    ASSERT_TRUE(LogHas(server, "page 1 written to")) << server.Log();
    EXPECT_EQ(ReadFile(Pages() + "/page-0001.txt"), "next host\n");
}

TEST_P(ConnectionRules, AHostThatTricklesCannotHoldThePrinterPastTheHoldLimit)
{
    Start({"--hold-limit", "300"});
    Host trickler(port);
    ASSERT_TRUE(trickler.Send("\n"));
    ASSERT_TRUE(LogHas(server, "connection from")) << server.Log();
    std::atomic<bool> stop{false};
    std::thread trickle([&trickler, &stop] {
        while (!stop && trickler.Send("\n")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    RunResult get =
        Quillor({"--port", "tcp://127.0.0.1:" + std::to_string(port), "--timeout", "5000", "get"});
    stop = true;
    trickle.join();
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_TRUE(Contains(get.out, "setting 111: 0")) << get.out;
    EXPECT_TRUE(LogHas(server, "ended: the host held the printer past the hold limit while "
                               "another host waited"))
        << server.Log();
}

TEST_P(ConnectionRules, AConnectionThatEndsInUserSettingModeIsLoggedSo)
{
    Start({});
    {
        Host host(port);
        ASSERT_TRUE(host.Send(kEnter));
        EXPECT_EQ(host.Receive(3, kWaitMs), (Bytes{0x37, 0x20, 0x00}));
    }
    EXPECT_TRUE(LogHas(server, "ended: the host closed the connection; the printer is left in "
                               "user setting mode"))
        << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Forms, ConnectionRules,
                         ::testing::Values(Form{"SinglePrinter", false},
                                           Form{"PrinterOfAFleet", true}),
                         [](const ::testing::TestParamInfo<Form> &info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// One host at a time: the next hosts wait, unread, and those beyond are
// turned away at once; each is logged.

using WaitingHosts = ProgramTest;

TEST_F(WaitingHosts, AreHeldInTurnAndThoseBeyondAreTurnedAwayAtOnce)
{
    Server server;
    ASSERT_TRUE(server.Start({kSim, "--listen", "127.0.0.1:0"})) << server.Error();
    unsigned port = static_cast<unsigned>(std::stoul(server.Port()));
    Host served(port);
    ASSERT_TRUE(LogHas(server, "connection from")) << server.Log();
    std::vector<std::unique_ptr<Host>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<Host>(port));
        ASSERT_TRUE(LogHas(server, " waiting)", i + 1)) << server.Log();
    }
    ASSERT_TRUE(waiting[0]->Send(kRequest111)); // held unread until its turn
    std::vector<std::unique_ptr<Host>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<Host>(port));
        ASSERT_TRUE(idle.back()->Connected());
    }
    ASSERT_TRUE(LogHas(server, " turned away: the printer serves another host and 4 more wait", 20))
        << server.Log();
    EXPECT_TRUE(idle.back()->ClosedByPrinter(kWaitMs));

    // A normal get meanwhile learns at once that the printer closed it.
    RunResult get = Quillor({"--port", "tcp://127.0.0.1:" + server.Port(), "get"});
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_TRUE(Contains(get.err, "the printer closed the connection")) << get.err;
    EXPECT_TRUE(Contains(get.err, "another host may hold the printer")) << get.err;
    EXPECT_FALSE(Contains(get.err, "did not answer in time")) << get.err;

    // The first waiting host's turn comes when the served one leaves.
    EXPECT_TRUE(waiting[0]->Receive(1, 300).empty());
    served.Close();
    EXPECT_EQ(waiting[0]->Receive(8, kWaitMs), (Bytes{0x37, 0x27, '1', '1', '1', 0x1F, '0', 0}));
    // A waiting host that leaves is logged and its place freed.
    waiting[3]->Close();
    EXPECT_TRUE(LogHas(server, "ended while it waited: the host closed the connection"))
        << server.Log();
    EXPECT_EQ(server.Stop(), 0);
}

// ---------------------------------------------------------------------------
// A descriptor per listening socket, one per connection while it lasts: when
// the process has none left, new hosts wait in the listening queue until a
// connection ends, and the log says so.

TEST(Descriptors, WhenNoneIsLeftNewConnectionsWaitUntilOneEnds)
{
    TempDir dir;
    Server server;
    const unsigned count = 16;
    // 64 open files: the 16 listening sockets, the reserve for files, and
    // fewer connections than printers.
    ASSERT_TRUE(server.Start({"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", kSim,
                              "--listen", "127.0.0.1:0", "--count", std::to_string(count)}))
        << server.Error();
    unsigned base = static_cast<unsigned>(std::stoul(server.Port()));
    std::vector<std::unique_ptr<Host>> hosts;
    for (unsigned i = 0; i < count; ++i) {
        hosts.push_back(std::make_unique<Host>(base + i));
        ASSERT_TRUE(hosts.back()->Connected());
        ASSERT_TRUE(hosts.back()->Send(kRequest111));
    }
    ASSERT_TRUE(LogHas(server, "no descriptor left for a new connection (the limit of open "
                               "files): new connections wait until one ends"))
        << server.Log();
    std::vector<bool> answered(count);
    unsigned served = 0;
    for (unsigned i = 0; i < count; ++i) {
        answered[i] = hosts[i]->Receive(8, i == 0 ? 1000 : 100).size() == 8;
        served += answered[i] ? 1 : 0;
    }
    ASSERT_GT(served, 0u);
    ASSERT_LT(served, count) << server.Log();
    // Each host leaves once answered; the others are accepted in turn, as
    // descriptors come free, and answered.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (served < count && std::chrono::steady_clock::now() < end) {
        for (unsigned i = 0; i < count; ++i) {
            if (answered[i]) {
                hosts[i]->Close();
            } else if (hosts[i]->Receive(8, 50).size() == 8) {
                answered[i] = true;
                ++served;
            }
        }
    }
    EXPECT_EQ(served, count) << server.Log();
    EXPECT_TRUE(LogHas(server, "new connections are accepted again")) << server.Log();
    EXPECT_EQ(server.Stop(), 0);
}

// ---------------------------------------------------------------------------
// A flood of bytes that the printer does not understand: the log stays
// small, and what it left out is counted.

TEST(LogOfAFlood, StaysBoundedAndCountsWhatItLeftOut)
{
    Server server;
    ASSERT_TRUE(server.Start({kSim, "--listen", "127.0.0.1:0"})) << server.Error();
    Bytes flood = {0x1D, 0x28, 0x4B, 0xFF, 0xFF};
    flood.resize(flood.size() + 0xFFFF, 0x30);
    std::mt19937 random(7);
    const std::size_t kControlBytes = 1'000'000;
    for (std::size_t i = 0; i < kControlBytes; ++i) {
        flood.push_back(static_cast<std::uint8_t>(1 + random() % 4));
    }
    flood.insert(flood.end(), 100000, 0x0D);
    {
        Host host(static_cast<unsigned>(std::stoul(server.Port())));
        ASSERT_TRUE(host.Send(flood));
    }
    ASSERT_TRUE(LogHas(server, "ended: the host closed the connection")) << server.Log();
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    // The old log wrote a line for each of the 1.1 million commands.
    EXPECT_LT(log.size(), 128u * 1024u);
    EXPECT_TRUE(Contains(log, " ...] (65540 bytes)")) << log.substr(0, 2000);
    std::size_t told = 0;
    for (const std::string &line : Lines(log)) {
        std::size_t notLogged = line.find("not logged: ");
        if (notLogged != std::string::npos) {
            told += std::stoul(line.substr(notLogged + 12));
        } else if (Contains(line, " more time")) {
            told += std::stoul(line.substr(line.rfind('(') + 1));
        } else if (Contains(line, "not understood: ")) {
            ++told;
        }
    }
    EXPECT_EQ(told, 1 + kControlBytes + 100000);
}

} // namespace
} // namespace quillor::test
