// The quillor command's ports: the --port syntax, and the port over a file
// descriptor with its mapping of failures to port statuses, on real sockets
// and pseudo-terminals.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Quillor.h"
#include "fd_port.h"
#include "open_port.h"
#include "port_locator.h"
#include "pty_endpoint.h"
#include "trace_port.h"

namespace quillor::test {
namespace {

using cli::Flow;
using cli::Parity;
using cli::PortLocator;

// ---------------------------------------------------------------------------
// --port syntax.

TEST(PortLocator, ParsesEachKindOfPort)
{
    std::string error;
    auto sim = cli::ParsePortLocator("sim", error);
    ASSERT_TRUE(sim) << error;
    EXPECT_EQ(sim->kind, PortLocator::Kind::Sim);
    EXPECT_FALSE(sim->sim.statePath.has_value());
    EXPECT_FALSE(sim->sim.faults.Any());

    auto simOptions = cli::ParsePortLocator("sim?state=/tmp/s.json+busy=3&no-reply", error);
    ASSERT_TRUE(simOptions) << error;
    EXPECT_EQ(simOptions->sim.statePath, "/tmp/s.json");
    EXPECT_EQ(simOptions->sim.faults.busyWrites, 3u);
    EXPECT_TRUE(simOptions->sim.faults.noReply);

    auto memory = cli::ParsePortLocator("sim?state=", error);
    ASSERT_TRUE(memory) << error;
    EXPECT_EQ(memory->sim.statePath, "");

    auto tcp = cli::ParsePortLocator("tcp://192.168.1.50", error);
    ASSERT_TRUE(tcp) << error;
    EXPECT_EQ(tcp->kind, PortLocator::Kind::Tcp);
    EXPECT_EQ(tcp->host, "192.168.1.50");
    EXPECT_EQ(tcp->tcpPort, 9100u);

    auto tcpPort = cli::ParsePortLocator("tcp://printer.local:9101", error);
    ASSERT_TRUE(tcpPort) << error;
    EXPECT_EQ(tcpPort->host, "printer.local");
    EXPECT_EQ(tcpPort->tcpPort, 9101u);

    auto tcp6 = cli::ParsePortLocator("tcp://[::1]:9102", error);
    ASSERT_TRUE(tcp6) << error;
    EXPECT_EQ(tcp6->host, "::1");
    EXPECT_EQ(tcp6->tcpPort, 9102u);

    auto device = cli::ParsePortLocator("/dev/usb/lp0", error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device->kind, PortLocator::Kind::Device);
    EXPECT_EQ(device->path, "/dev/usb/lp0");
}

struct SerialCase {
    const char *text;
    unsigned baud;
    Parity parity;
    Flow flow;
    unsigned stopBits;
};

TEST(PortLocator, ParsesSerialOptionsAsCupsWritesThem)
{
    const SerialCase cases[] = {
        {"serial:/dev/ttyUSB0", 9600, Parity::None, Flow::None, 1},
        {"serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts", 38400, Parity::None, Flow::Hardware,
         1},
        {"serial:/dev/ttyS0?baud=19200&parity=even&flow=xonxoff&stop=2", 19200, Parity::Even,
         Flow::Software, 2},
        {"serial:/dev/ttyS1?bits=8+parity=odd+flow=hard", 9600, Parity::Odd, Flow::Hardware, 1},
        {"serial:/dev/ttyACM0?baud=115200+flow=none", 115200, Parity::None, Flow::None, 1},
    };
    for (const SerialCase &c : cases) {
        std::string error;
        auto locator = cli::ParsePortLocator(c.text, error);
        ASSERT_TRUE(locator) << c.text << ": " << error;
        EXPECT_EQ(locator->kind, PortLocator::Kind::Serial) << c.text;
        EXPECT_EQ(locator->path.rfind("/dev/tty", 0), 0u) << c.text;
        EXPECT_EQ(locator->serial.baud, c.baud) << c.text;
        EXPECT_EQ(locator->serial.parity, c.parity) << c.text;
        EXPECT_EQ(locator->serial.flow, c.flow) << c.text;
        EXPECT_EQ(locator->serial.stopBits, c.stopBits) << c.text;
    }
}

TEST(PortLocator, RefusesWhatItCannotOpenWithAReason)
{
    const std::pair<const char *, const char *> cases[] = {
        {"usb", "unknown port"},
        {"", "unknown port"},
        {"tcp://", "no host"},
        {"tcp://host:0", "1 to 65535"},
        {"tcp://host:70000", "1 to 65535"},
        {"tcp://host:abc", "1 to 65535"},
        {"tcp://[::1", "missing ']'"},
        {"serial:ttyUSB0", "device path"},
        {"serial:/dev/ttyUSB0?baud=12345", "baud=12345"},
        {"serial:/dev/ttyUSB0?bits=7", "8 data bits"},
        {"serial:/dev/ttyUSB0?parity=mark", "parity=mark"},
        {"serial:/dev/ttyUSB0?flow=dtrdsr", "flow=dtrdsr"},
        {"serial:/dev/ttyUSB0?stop=3", "stop=3"},
        {"serial:/dev/ttyUSB0?speed=9600", "unknown serial option"},
        {"serial:/dev/ttyUSB0?baud", "needs a value"},
        {"serial:/dev/ttyUSB0?baud=9600++flow=rts", "empty option"},
        {"/dev/usb/lp0?baud=9600", "takes no options"},
        {"sim?busy=x", "whole number"},
        {"sim?loud", "unknown fault"},
        {"sim?pages=", "needs a directory"},
    };
    for (const auto &[text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParsePortLocator(text, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    }
}

// ---------------------------------------------------------------------------
// The port over a descriptor: one end is the port, the test holds the other.

class SocketPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        port = std::make_unique<cli::FdPort>(fds[0], cli::FdPort::Kind::Socket, "socket", 100);
        peer = fds[1];
    }
    void TearDown() override
    {
        if (peer >= 0) {
            close(peer);
        }
    }
    void PeerSends(const std::string &bytes)
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::uint32_t Read(std::string &out)
    {
        std::uint8_t buffer[128];
        std::uint32_t count = 0;
        std::uint32_t status = port->Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT);
        out.assign(buffer, buffer + count);
        return status;
    }
    std::uint32_t Write(const std::string &bytes, std::uint32_t &count)
    {
        return port->Write(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()), &count,
                           QUILLOR_PORT_WAIT_DEFAULT);
    }

    std::unique_ptr<cli::FdPort> port;
    int peer = -1;
};

TEST_F(SocketPortTest, WritesAndReadsBytes)
{
    std::uint32_t count = 0;
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    ASSERT_EQ(Write("\x1D(E", count), QUILLOR_PORT_OK);
    EXPECT_EQ(count, 3u);
    char got[8] = {};
    EXPECT_EQ(read(peer, got, sizeof got), 3);
    PeerSends(std::string("7 \0", 3));
    std::string reply;
    EXPECT_EQ(Read(reply), QUILLOR_PORT_OK);
    EXPECT_EQ(reply, std::string("7 \0", 3));
}

TEST_F(SocketPortTest, PrepareDropsStaleInput)
{
    PeerSends("late reply");
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    EXPECT_EQ(std::string(port->LastDrained().begin(), port->LastDrained().end()), "late reply");
    std::string reply;
    EXPECT_EQ(Read(reply), QUILLOR_PORT_TIMEOUT);
    EXPECT_TRUE(reply.empty());
}

TEST_F(SocketPortTest, ASilentPrinterTimesOutOnceNotOnEveryRead)
{
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    std::string reply;
    EXPECT_EQ(Read(reply), QUILLOR_PORT_TIMEOUT);
    EXPECT_NE(port->LastError().find("no reply byte within 100 ms"), std::string::npos);
    // The library reads up to 16 times while nothing arrives: the wait is
    // spent, so the next reads answer at once; a byte that comes late is
    // still taken.
    PeerSends("x");
    EXPECT_EQ(Read(reply), QUILLOR_PORT_OK);
    EXPECT_EQ(reply, "x");
}

TEST_F(SocketPortTest, APrinterThatClosesGivesClosed)
{
    close(peer);
    peer = -1;
    std::string reply;
    EXPECT_EQ(Read(reply), QUILLOR_PORT_CLOSED);
    EXPECT_EQ(port->Prepare(), QUILLOR_PORT_CLOSED);
    std::uint32_t count = 0;
    EXPECT_EQ(Write("abc", count), QUILLOR_PORT_CLOSED);
    EXPECT_EQ(count, 0u);
}

TEST_F(SocketPortTest, APrinterThatTakesNothingIsBusy)
{
    // Fill the socket until it takes no more, as a printer that stopped
    // reading does.
    int size = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::string block(4096, 'x');
    std::uint32_t count = 0;
    std::uint32_t status = QUILLOR_PORT_OK;
    for (int i = 0; i < 10000 && status == QUILLOR_PORT_OK; ++i) {
        status = Write(block, count);
    }
    EXPECT_EQ(status, QUILLOR_PORT_BUSY);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(port->LastError().find("took no byte"), std::string::npos);
}

TEST(TerminalPort, ReadsAndWritesThroughAPseudoTerminal)
{
    sim::PtyEndpoint pty;
    ASSERT_EQ(pty.Open(), "");
    std::string error;
    cli::SerialSettings settings;
    settings.baud = 38400;
    std::unique_ptr<cli::Port> port = cli::OpenSerialPort(pty.SlavePath(), settings, 100, error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(port->Name(), "serial:" + pty.SlavePath());

    ASSERT_EQ(write(pty.MasterFd(), "stale", 5), 5);
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    std::uint8_t bytes[] = {0x1D, 0x28, 0x45, 0x0A, 0x0D, 0x00, 0xFF};
    std::uint32_t count = 0;
    ASSERT_EQ(port->Write(bytes, sizeof bytes, &count, QUILLOR_PORT_WAIT_DEFAULT), QUILLOR_PORT_OK);
    EXPECT_EQ(count, sizeof bytes);
    // Raw mode: every byte passes unchanged, LF and CR included.
    std::uint8_t got[16] = {};
    ASSERT_EQ(read(pty.MasterFd(), got, sizeof got), static_cast<ssize_t>(sizeof bytes));
    EXPECT_EQ(0, std::memcmp(got, bytes, sizeof bytes));

    std::uint8_t buffer[128];
    EXPECT_EQ(port->Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_TIMEOUT);
    ASSERT_EQ(write(pty.MasterFd(), "7 \0", 3), 3);
    EXPECT_EQ(port->Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_OK);
    EXPECT_EQ(count, 3u);
}

TEST(OpenPort, SaysWhyAPortCannotBeOpened)
{
    std::string error;
    EXPECT_EQ(cli::OpenDevicePort("/dev/no-such-printer", 100, error), nullptr);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_NE(error.find("usblp"), std::string::npos) << error;

    EXPECT_EQ(cli::OpenSerialPort("/dev/null", {}, 100, error), nullptr);
    EXPECT_NE(error.find("is not a serial port"), std::string::npos) << error;

    EXPECT_NE(cli::DeviceOpenError("/dev/usb/lp0", EACCES).find("lp"), std::string::npos);
    EXPECT_NE(cli::DeviceOpenError("/dev/usb/lp0", EBUSY).find("CUPS"), std::string::npos);

    // A port of 127.0.0.1 that nobody listens on: a closed listener's port.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    close(listener);
    EXPECT_EQ(cli::OpenTcpPort("127.0.0.1", ntohs(address.sin_port), 1000, error), nullptr);
    EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// --trace

TEST(TracePort, ShowsEveryCallWithItsBytesAndStatus)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    {
        cli::TracePort trace(
            std::make_unique<cli::FdPort>(fds[0], cli::FdPort::Kind::Socket, "socket", 50), out);
        ASSERT_EQ(write(fds[1], "\x01\x02", 2), 2);
        trace.Prepare();
        std::uint8_t request[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x6F};
        std::uint32_t count = 0;
        trace.Write(request, sizeof request, &count, QUILLOR_PORT_WAIT_DEFAULT);
        std::uint8_t buffer[128];
        trace.Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT);
        ASSERT_EQ(write(fds[1],
                        "7'8\x1f"
                        "2",
                        6),
                  6);
        trace.Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT);
    }
    std::fclose(out);
    std::string log(text, size);
    std::free(text);
    close(fds[1]);
    EXPECT_NE(log.find("trace: prepare (dropped 2 stale bytes: 01 02) -> OK\n"), std::string::npos)
        << log;
    EXPECT_NE(
        log.find("trace: write 7 (port timeout): 1D 28 45 02 00 06 6F\ntrace:   -> OK, took 7\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "trace: read 128 (port timeout) -> TIMEOUT, 0 (socket: no reply byte within 50 ms)"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("trace: read 128 (port timeout) -> OK, 6: 37 27 38 1F 32 00\n"),
              std::string::npos)
        << log;
}

} // namespace
} // namespace quillor::test
