// The quillor command's ports: the --port syntax, and the port over a file
// descriptor with its mapping of failures to port statuses, on real sockets
// and pseudo-terminals.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Quillor.h"
#include "device_port.h"
#include "fd_port.h"
#include "hostile_printer.h"
#include "port_contract.h"
#include "port_locator.h"
#include "pty_endpoint.h"
#include "serial_port.h"
#include "sim_port.h"
#include "stop_signals.h"
#include "tcp_port.h"
#include "trace_port.h"

namespace quillor::test {
namespace {

using cli::Flow;
using cli::Parity;
using cli::PortLocator;

// ---------------------------------------------------------------------------
// --port syntax.

const char *ParityName(Parity parity)
{
    return parity == Parity::None ? "none" : parity == Parity::Even ? "even" : "odd";
}

const char *FlowName(Flow flow)
{
    return flow == Flow::None ? "none" : flow == Flow::Software ? "soft" : "hard";
}

// Every field that the scheme parsed, in one line, so that a table can
// state the whole expected result.
std::string Summary(const PortLocator &locator)
{
    if (const auto *sim = locator.As<cli::SimSettings>()) {
        return std::string("sim state=") +
               (sim->statePath ? "'" + *sim->statePath + "'" : "default") + " pages='" +
               sim->pagesDir + "' busy=" + std::to_string(sim->faults.busyWrites) +
               " no-reply=" + std::to_string(sim->faults.noReply) +
               " any=" + std::to_string(sim->faults.Any());
    }
    if (const auto *tcp = locator.As<cli::TcpSettings>()) {
        return "tcp host=" + tcp->host + " port=" + std::to_string(tcp->port);
    }
    if (const auto *device = locator.As<cli::DeviceSettings>()) {
        return "device " + device->path;
    }
    if (const auto *serial = locator.As<cli::SerialSettings>()) {
        return "serial " + serial->path + " baud=" + std::to_string(serial->baud) +
               " parity=" + ParityName(serial->parity) + " flow=" + FlowName(serial->flow) +
               " stop=" + std::to_string(serial->stopBits);
    }
    return "no settings";
}

struct PortCase {
    const char *text;
    const cli::PortScheme *scheme; // null: refused
    const char *expected;          // the summary, or a part of the reason for a refusal
};

const PortCase kPortCases[] = {
    {"sim", &cli::kSimScheme, "sim state=default pages='' busy=0 no-reply=0 any=0"},
    {"sim?state=/tmp/s.json+busy=3&no-reply", &cli::kSimScheme,
     "sim state='/tmp/s.json' pages='' busy=3 no-reply=1 any=1"},
    {"sim?state=", &cli::kSimScheme, "sim state='' pages='' busy=0 no-reply=0 any=0"},
    {"sim?pages=/tmp/p", &cli::kSimScheme,
     "sim state=default pages='/tmp/p' busy=0 no-reply=0 any=0"},
    {"tcp://192.168.1.50", &cli::kTcpScheme, "tcp host=192.168.1.50 port=9100"},
    {"tcp://printer.local:9101", &cli::kTcpScheme, "tcp host=printer.local port=9101"},
    {"tcp://[::1]:9102", &cli::kTcpScheme, "tcp host=::1 port=9102"},
    {"tcp://host:65535", &cli::kTcpScheme, "tcp host=host port=65535"},
    {"tcp://[::ffff:10.0.0.9]:9101", &cli::kTcpScheme, "tcp host=::ffff:10.0.0.9 port=9101"},
    {"tcp://[fe80::1%eth0]", &cli::kTcpScheme, "tcp host=fe80::1%eth0 port=9100"},
    {"tcp://[1:2:3:4:5:6:7:8]", &cli::kTcpScheme, "tcp host=1:2:3:4:5:6:7:8 port=9100"},
    {"tcp://[::1]", &cli::kTcpScheme, "tcp host=::1 port=9100"},
    // The forms of CUPS and other receipt tools.
    {"socket://192.168.1.50", &cli::kSocketScheme, "tcp host=192.168.1.50 port=9100"},
    {"socket://[::1]:9101", &cli::kSocketScheme, "tcp host=::1 port=9101"},
    {"parallel:/dev/lp0", &cli::kParallelScheme, "device /dev/lp0"},
    {"/dev/usb/lp0", &cli::kDeviceScheme, "device /dev/usb/lp0"},
    // Serial options as CUPS writes them.
    {"serial:/dev/ttyUSB0", &cli::kSerialScheme,
     "serial /dev/ttyUSB0 baud=9600 parity=none flow=none stop=1"},
    {"serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts", &cli::kSerialScheme,
     "serial /dev/ttyUSB0 baud=38400 parity=none flow=hard stop=1"},
    {"serial:/dev/ttyS0?baud=19200&parity=even&flow=xonxoff&stop=2", &cli::kSerialScheme,
     "serial /dev/ttyS0 baud=19200 parity=even flow=soft stop=2"},
    {"serial:/dev/ttyS1?bits=8+parity=odd+flow=hard", &cli::kSerialScheme,
     "serial /dev/ttyS1 baud=9600 parity=odd flow=hard stop=1"},
    {"serial:/dev/ttyACM0?baud=115200+flow=none", &cli::kSerialScheme,
     "serial /dev/ttyACM0 baud=115200 parity=none flow=none stop=1"},
    {"serial:///dev/ttyS2", &cli::kSerialScheme,
     "serial /dev/ttyS2 baud=9600 parity=none flow=none stop=1"},
    // Refused, each with a reason.
    {"usb", nullptr, "unknown port"},
    {"", nullptr, "unknown port"},
    {"simulator", nullptr, "unknown port"},
    {"tcp://", nullptr, "no host"},
    {"tcp://host:0", nullptr, "1 to 65535"},
    {"tcp://host:70000", nullptr, "1 to 65535"},
    {"tcp://host:65537", nullptr, "1 to 65535"},
    {"tcp://host:abc", nullptr, "1 to 65535"},
    {"tcp://host:", nullptr, "1 to 65535"},
    {"tcp://[::1", nullptr, "missing ']'"},
    // Without brackets an IPv6 address and a port cannot be told apart.
    {"tcp://::1", nullptr, "an IPv6 address goes in brackets: tcp://[::1]:PORT"},
    {"socket://fe80::1:9100", nullptr, "socket://[fe80::1:9100]:PORT"},
    // Two ':' that no IPv6 address holds: no bracketed form is offered.
    {"tcp://127.0.0.1:1:2", nullptr,
     "\"127.0.0.1:1:2\" holds more than one ':' and is not an IPv6 address: write "
     "tcp://HOST:PORT"},
    {"tcp://printer:1:2", nullptr, "is not an IPv6 address"},
    {"tcp://1:2:3:4:5:6:7:8:9", nullptr, "is not an IPv6 address"},
    {"tcp://1::2::3", nullptr, "is not an IPv6 address"},
    // Brackets hold an IPv6 address only.
    {"tcp://[127.0.0.1]", nullptr, "brackets hold an IPv6 address only: write tcp://127.0.0.1"},
    {"tcp://[printer]:9101", nullptr, "write tcp://printer:9101"},
    {"tcp://[[x]", nullptr, "brackets hold an IPv6 address only"},
    {"tcp://[fe80::1%]", nullptr, "brackets hold an IPv6 address only"},
    {"tcp://[::1.2.3]", nullptr, "brackets hold an IPv6 address only"},
    // A path means nothing to a raw connection, not even "/".
    {"tcp://127.0.0.1:80/", nullptr,
     "nothing may follow the address, not even '/': write tcp://127.0.0.1:80"},
    {"socket://printer/queue", nullptr, "not even '/': write socket://printer"},
    {"tcp://[::1]/", nullptr, "not even '/': write tcp://[::1]"},
    {"parallel:lp0", nullptr, "parallel:/dev/lp0"},
    {"parallel:/dev/lp0?x", nullptr, "takes no options"},
    {"serial:ttyUSB0", nullptr, "device path"},
    {"serial:/dev/ttyUSB0?baud=12345", nullptr, "baud=12345"},
    {"serial:/dev/ttyUSB0?bits=7", nullptr, "8 data bits"},
    {"serial:/dev/ttyUSB0?parity=mark", nullptr, "parity=mark"},
    {"serial:/dev/ttyUSB0?flow=dtrdsr", nullptr, "flow=dtrdsr"},
    {"serial:/dev/ttyUSB0?stop=3", nullptr, "stop=3"},
    {"serial:/dev/ttyUSB0?speed=9600", nullptr, "unknown serial option"},
    {"serial:/dev/ttyUSB0?baud", nullptr, "needs a value"},
    {"serial:/dev/ttyUSB0?baud=9600++flow=rts", nullptr, "empty option"},
    // A '+' after '=' joins another option; it is no sign.
    {"serial:/dev/ttyUSB0?baud=+9600", nullptr,
     "serial option baud= has no value: write baud=38400 ('+' joins options, so a value takes "
     "no sign)"},
    {"serial:/dev/ttyUSB0?flow=", nullptr, "flow= has no value"},
    // An option given twice would silently mean its last value.
    {"serial:/dev/ttyUSB0?baud=9600+baud=19200", nullptr,
     "option baud given twice in \"baud=9600+baud=19200\""},
    {"serial:/dev/ttyUSB0?flow=rts&parity=odd&flow=none", nullptr, "option flow given twice"},
    {"sim?no-reply+no-reply", nullptr, "option no-reply given twice"},
    {"sim?busy=2+busy=5", nullptr, "option busy given twice"},
    {"sim?state=a+state=", nullptr, "option state given twice"},
    {"/dev/usb/lp0?baud=9600", nullptr, "takes no options"},
    {"sim?busy=x", nullptr, "whole number"},
    {"sim?loud", nullptr, "unknown fault"},
    {"sim?partial=0", nullptr, "at least 1"},
    {"sim?pages=", nullptr, "needs a directory"},
};

TEST(PortLocator, ParsesEachKindOfPortAndRefusesWhatItCannotOpen)
{
    for (const PortCase &c : kPortCases) {
        std::string error;
        std::optional<PortLocator> locator = cli::ParsePortLocator(c.text, error);
        if (c.scheme == nullptr) {
            EXPECT_FALSE(locator) << c.text;
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << ": " << error;
            continue;
        }
        ASSERT_TRUE(locator) << c.text << ": " << error;
        EXPECT_EQ(locator->scheme, c.scheme) << c.text;
        EXPECT_EQ(locator->text, c.text);
        EXPECT_EQ(Summary(*locator), c.expected) << c.text;
    }
}

// Each port printed as its canonical text, which parses to the same port.
const std::pair<const char *, const char *> kCanonicalPorts[] = {
    {"sim", "sim"},
    {"sim?busy=3&no-reply+state=/tmp/s.json", "sim?state=/tmp/s.json+busy=3+no-reply"},
    {"sim?state", "sim?state="},
    {"sim?busy=0+drop-after=0+pages=/a=b?c", "sim?pages=/a=b?c+drop-after=0"},
    {"tcp://192.168.1.50", "tcp://192.168.1.50:9100"},
    {"tcp://[::1]", "tcp://[::1]:9100"},
    {"tcp://printer:09101", "tcp://printer:9101"},
    {"tcp://a]b:7", "tcp://a]b:7"}, // a host with ']' cannot be bracketed
    {"tcp://[fe80::1]", "tcp://[fe80::1]:9100"},
    {"socket://printer", "socket://printer:9100"},
    {"parallel:/dev/lp0", "parallel:/dev/lp0"},
    {"/dev/usb/lp0", "/dev/usb/lp0"},
    {"serial:/dev/ttyUSB0?baud=9600+parity=none+flow=rtscts+stop=1",
     "serial:/dev/ttyUSB0?flow=rts"},
    {"serial:///dev/ttyS0?stop=2&flow=soft&parity=odd&baud=0115200",
     "serial:/dev/ttyS0?baud=115200+parity=odd+flow=xonxoff+stop=2"},
    {"serial:////dev/ttyS0", "serial:////dev/ttyS0"}, // the path "//dev/ttyS0"
};

TEST(PortLocator, PrintsEachPortAsATextThatParsesToTheSamePort)
{
    for (const auto &[text, canonical] : kCanonicalPorts) {
        std::string error;
        std::optional<PortLocator> locator = cli::ParsePortLocator(text, error);
        ASSERT_TRUE(locator) << text << ": " << error;
        EXPECT_EQ(cli::PortText(*locator), canonical) << text;
        std::optional<PortLocator> again = cli::ParsePortLocator(cli::PortText(*locator), error);
        ASSERT_TRUE(again) << canonical << ": " << error;
        EXPECT_EQ(again->scheme, locator->scheme) << canonical;
        EXPECT_EQ(Summary(*again), Summary(*locator)) << canonical;
        EXPECT_EQ(cli::PortText(*again), canonical);
    }
}

TEST(PortLocator, TheUnknownPortMessageAndTheHelpNameEveryKind)
{
    std::string error;
    EXPECT_FALSE(cli::ParsePortLocator("usb0", error));
    std::string help = cli::PortKindsHelp();
    for (const cli::PortScheme *scheme :
         {&cli::kSimScheme, &cli::kTcpScheme, &cli::kSocketScheme, &cli::kDeviceScheme,
          &cli::kParallelScheme, &cli::kSerialScheme}) {
        EXPECT_NE(error.find(scheme->usage), std::string::npos) << error;
        EXPECT_NE(help.find(scheme->usage), std::string::npos) << help;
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

// A socket waits in its receive, bounded by a timeout that it keeps from one
// wait to the next: a wait shorter than the one before still ends in its time.
TEST_F(SocketPortTest, AShortWaitAfterALongOneEndsInItsOwnTime)
{
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    PeerSends("a");
    std::uint8_t buffer[8];
    std::uint32_t count = 0;
    ASSERT_EQ(port->Read(buffer, sizeof buffer, &count, 20000), QUILLOR_PORT_OK);
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    EXPECT_EQ(Read(reply), QUILLOR_PORT_TIMEOUT); // the port's own 100 ms
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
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

// A device that keeps sending is refused before the command: the drain
// is bounded, the bytes kept of it too.
TEST_F(SocketPortTest, PrepareRefusesAPrinterThatKeepsSending)
{
    std::string flood(cli::FdPort::kMaxDrainBytes * 2, '\xAA');
    PeerSends(flood);
    EXPECT_EQ(port->Prepare(), QUILLOR_PORT_IO_ERROR);
    EXPECT_NE(port->LastError().find("socket: the printer keeps sending"), std::string::npos)
        << port->LastError();
    EXPECT_LE(port->LastDrained().size(), cli::FdPort::kMaxDrainBytes);
}

// After the deadline every call fails at once, whatever its own timeout, and
// says why; a wait that the deadline cuts short says so too.
TEST_F(SocketPortTest, TheDeadlineEndsEveryCall)
{
    port->SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), 20);
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    std::string reply;
    // The port's own timeout is 100 ms; the deadline comes first.
    EXPECT_EQ(Read(reply), QUILLOR_PORT_IO_ERROR);
    const std::string said = "socket: the command did not end within its deadline of 20 ms";
    EXPECT_EQ(port->LastError().rfind(said, 0), 0u) << port->LastError();
    PeerSends("late");
    EXPECT_EQ(port->Prepare(), QUILLOR_PORT_IO_ERROR);
    EXPECT_EQ(Read(reply), QUILLOR_PORT_IO_ERROR);
    std::uint32_t count = 7;
    EXPECT_EQ(Write("abc", count), QUILLOR_PORT_IO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port->LastError().rfind(said, 0), 0u) << port->LastError();
}

TEST_F(SocketPortTest, LastReceivedIsTheReplySinceThePrepare)
{
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    PeerSends("7'1");
    std::string reply;
    ASSERT_EQ(Read(reply), QUILLOR_PORT_OK);
    PeerSends("12");
    ASSERT_EQ(Read(reply), QUILLOR_PORT_OK);
    EXPECT_EQ(std::string(port->LastReceived().begin(), port->LastReceived().end()), "7'112");
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    EXPECT_TRUE(port->LastReceived().empty());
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

// The other end of a terminal goes (the virtual printer killed, an adapter
// pulled): a read says closed at once instead of waiting out its timeout
// (5 s here: a port that waited would report a timeout).
TEST(TerminalPort, AHungUpTerminalIsAClosedConnectionAtOnce)
{
    auto pty = std::make_unique<sim::PtyEndpoint>();
    ASSERT_EQ(pty->Open(), "");
    std::string error;
    std::unique_ptr<cli::Port> port = cli::OpenDevicePort(pty->SlavePath(), 5000, error);
    ASSERT_NE(port, nullptr) << error;
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    pty.reset();
    std::uint8_t buffer[16];
    std::uint32_t count = 0;
    EXPECT_EQ(port->Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_CLOSED);
    EXPECT_NE(port->LastError().find("the printer closed the connection"), std::string::npos)
        << port->LastError();
    EXPECT_EQ(port->Prepare(), QUILLOR_PORT_CLOSED);
}

// A stop that arrived just before a wait began (after the last look at it)
// ends that wait at once, as one during the wait does; inside a
// WaitsOutlastStop the wait goes on. Run in a child process: the stop is
// the whole process's.
TEST(TerminalPort, AStopThatCameBeforeTheWaitEndsIt)
{
    EXPECT_EXIT(
        {
            cli::CatchStopSignals();
            std::raise(SIGINT);
            sim::PtyEndpoint pty;
            std::string error;
            std::unique_ptr<cli::Port> port =
                pty.Open().empty() ? cli::OpenDevicePort(pty.SlavePath(), 10000, error) : nullptr;
            std::uint8_t buffer[16];
            std::uint32_t count = 0;
            const auto start = std::chrono::steady_clock::now();
            const bool stopped =
                port != nullptr &&
                port->Read(buffer, sizeof buffer, &count, 10000) == QUILLOR_PORT_IO_ERROR &&
                port->LastError() == "stopped by SIGINT" &&
                std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
            bool outlasted = false;
            if (port != nullptr) {
                cli::WaitsOutlastStop outlast;
                outlasted = port->Read(buffer, sizeof buffer, &count, 100) == QUILLOR_PORT_TIMEOUT;
            }
            std::fprintf(stderr, "stopped %d, outlasted %d\n", stopped, outlasted);
            std::_Exit(stopped && outlasted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "stopped 1, outlasted 1");
}

TEST(TerminalPort, AParityThatAPseudoTerminalCannotDoIsRefused)
{
    sim::PtyEndpoint pty;
    ASSERT_EQ(pty.Open(), "");
    std::string error;
    cli::SerialSettings settings;
    settings.parity = cli::Parity::Even;
    EXPECT_EQ(cli::OpenSerialPort(pty.SlavePath(), settings, 100, error), nullptr);
    EXPECT_NE(error.find("a pseudo-terminal has no parity bit): use parity=none"),
              std::string::npos)
        << error;
}

// A refused open names the group to join: that of the device when it has one,
// else dialout for serial ports and lp for printers.
TEST(OpenPort, APermissionErrorNamesTheGroupToJoin)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/dev/ttyUSB-quillor-test", "group dialout"},
        {"/dev/ttyS-quillor-test", "group dialout"},
        {"/dev/usb/lp-quillor-test", "group lp"},
    };
    for (const auto &[path, group] : cases) {
        std::string text = cli::DeviceOpenError(path, EACCES);
        EXPECT_NE(text.find(std::string("(add yourself to the ") + group), std::string::npos)
            << text;
        EXPECT_NE(text.find("sudo usermod -aG"), std::string::npos) << text;
    }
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

    // A speed that termios does not offer is refused, never set as 9600.
    cli::SerialSettings odd;
    odd.baud = 12345;
    EXPECT_EQ(cli::OpenSerialPort("/dev/null", odd, 100, error), nullptr);
    EXPECT_NE(error.find("12345 is not a speed"), std::string::npos) << error;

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
// The drain before a command over TCP: left out only when the reply's own
// receive found nothing waiting a moment before, with nothing sent since.

// A connected TCP port and the printer's end of it, which can tell when what
// it sent has reached the port's socket (the port's kernel acknowledged it).
class TcpPeer {
public:
    TcpPeer()
    {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            std::string error;
            port = cli::OpenTcpPort("127.0.0.1", ntohs(address.sin_port), 100, error);
            m_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        close(listener);
    }
    ~TcpPeer()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;
    bool Connected() const { return port != nullptr && m_fd >= 0; }

    // Sends bytes, then waits until the port's socket holds them.
    bool SendsAndArrives(const std::string &bytes)
    {
        return write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
               AwaitPeer([](const tcp_info &info) { return info.tcpi_unacked == 0; });
    }
    // Ends its side of the stream, then waits until the port's socket has the end.
    bool EndsAndArrives()
    {
        return shutdown(m_fd, SHUT_WR) == 0 &&
               AwaitPeer([](const tcp_info &info) { return info.tcpi_state == TCP_FIN_WAIT2; });
    }

    std::unique_ptr<cli::Port> port;

private:
    template <typename Done> bool AwaitPeer(Done done) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
                return false;
            }
            if (done(info)) {
                return true;
            }
            poll(nullptr, 0, 1);
        }
        return false;
    }
    int m_fd = -1;
};

struct DrainCase {
    const char *name;
    std::string reply;          // sent before the read, reaching the port before it
    std::uint32_t readCapacity; // of the library's read of the reply
    bool writeAfter;            // the port sends a byte after the read
    bool waitPastFresh;         // the next command comes long after the read
    bool endAfter;              // the printer ends the stream after the reply
    const char *lateBytes;      // sent after the read, before the next command
    std::uint32_t prepared;     // Prepare's status
    const char *drained;        // what it dropped
};

const std::string kValueReply("7 \0", 3);

const DrainCase kDrainCases[] = {
    {"nothing waits", kValueReply, 128, false, false, false, "", QUILLOR_PORT_OK, ""},
    {"bytes behind the reply", kValueReply + "stale", 3, false, false, false, "", QUILLOR_PORT_OK,
     "stale"},
    {"the end of the stream behind the reply", kValueReply, 128, false, false, true, "",
     QUILLOR_PORT_CLOSED, ""},
    {"a late byte after a write", kValueReply, 128, true, false, false, "late", QUILLOR_PORT_OK,
     "late"},
    {"a late byte long after the reply", kValueReply, 128, false, true, false, "late",
     QUILLOR_PORT_OK, "late"},
};

TEST(TcpDrain, DropsWhatWaitsBeforeACommandWhateverCameWithTheReply)
{
    for (const DrainCase &c : kDrainCases) {
        SCOPED_TRACE(c.name);
        TcpPeer peer;
        ASSERT_TRUE(peer.Connected());
        ASSERT_EQ(peer.port->Prepare(), QUILLOR_PORT_OK);
        ASSERT_TRUE(peer.SendsAndArrives(c.reply));
        if (c.endAfter) {
            ASSERT_TRUE(peer.EndsAndArrives());
        }
        std::uint8_t buffer[128];
        std::uint32_t count = 0;
        ASSERT_EQ(peer.port->Read(buffer, c.readCapacity, &count, QUILLOR_PORT_WAIT_DEFAULT),
                  QUILLOR_PORT_OK);
        const auto readAt = std::chrono::steady_clock::now();
        ASSERT_EQ(std::string(buffer, buffer + count), kValueReply);
        if (c.writeAfter) {
            const std::uint8_t byte = 0x0A;
            ASSERT_EQ(peer.port->Write(&byte, 1, &count, QUILLOR_PORT_WAIT_DEFAULT),
                      QUILLOR_PORT_OK);
        }
        if (*c.lateBytes != 0) {
            ASSERT_TRUE(peer.SendsAndArrives(c.lateBytes));
        }
        while (c.waitPastFresh &&
               std::chrono::steady_clock::now() - readAt <= 2 * cli::StreamPort::kEmptyInputFresh) {
            poll(nullptr, 0, 1);
        }
        EXPECT_EQ(peer.port->Prepare(), c.prepared);
        EXPECT_EQ(std::string(peer.port->LastDrained().begin(), peer.port->LastDrained().end()),
                  c.drained);
    }
}

// ---------------------------------------------------------------------------
// The contract of every stream port (port_contract.h) on each POSIX
// transport: TCP, a serial terminal, a terminal opened as a device file.

struct ContractParam {
    ContractCase contract;
    unsigned transport;
};

void PrintTo(const ContractParam &param, std::ostream *os) { *os << param.contract.name; }

std::vector<ContractParam> ContractParams()
{
    std::vector<ContractParam> params;
    for (const ContractCase &c : kPortContract) {
        for (unsigned transport : {kNetwork, kSerial, kTerminal}) {
            if ((c.transports & transport) != 0) {
                params.push_back({c, transport});
            }
        }
    }
    return params;
}

class PortContract : public ::testing::TestWithParam<ContractParam> {};

TEST_P(PortContract, AnswersEachMisbehavingPrinterAsEveryTransportDoes)
{
    const ContractParam &param = GetParam();
    const ContractCase &c = param.contract;
    Misbehaviour misbehaviour{};
    ASSERT_TRUE(MisbehaviourNamed(c.printer, misbehaviour)) << c.printer;
    std::unique_ptr<HostileTcpPrinter> network;
    std::unique_ptr<HostilePtyPrinter> terminal;
    std::unique_ptr<cli::Port> port;
    std::string error;
    if (param.transport == kNetwork) {
        network = std::make_unique<HostileTcpPrinter>(misbehaviour);
        const std::string &url = network->Url();
        ASSERT_FALSE(url.empty());
        unsigned number = static_cast<unsigned>(std::stoul(url.substr(url.rfind(':') + 1)));
        port = cli::OpenTcpPort("127.0.0.1", number, kContractTimeoutMs, error);
    } else {
        terminal = std::make_unique<HostilePtyPrinter>(misbehaviour);
        ASSERT_FALSE(terminal->Path().empty());
        if (param.transport == kSerial) {
            cli::SerialSettings settings;
            settings.flow =
                misbehaviour == Misbehaviour::HoldTheLine ? cli::Flow::Software : cli::Flow::None;
            port = cli::OpenSerialPort(terminal->Path(), settings, kContractTimeoutMs, error);
        } else {
            port = cli::OpenDevicePort(terminal->Path(), kContractTimeoutMs, error);
        }
    }
    ASSERT_NE(port, nullptr) << error;
    ContractRun run = RunContract(*port, c);
    EXPECT_EQ(ContractBreaches(c, run, port->Name(), param.transport == kNetwork), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, PortContract, ::testing::ValuesIn(ContractParams()),
                         [](const ::testing::TestParamInfo<ContractParam> &info) {
                             const unsigned t = info.param.transport;
                             return std::string(info.param.contract.name) +
                                    (t == kNetwork  ? "OverTcp"
                                     : t == kSerial ? "OverASerialTerminal"
                                                    : "OverATerminalDevice");
                         });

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
            std::make_unique<cli::FdPort>(fds[0], cli::FdPort::Kind::Socket, "socket", 50), out,
            [] { return 0.25; });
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
    EXPECT_NE(log.find("trace: +0.250 prepare (dropped 2 stale bytes: 01 02) -> OK\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("trace: +0.250 write 7 (port timeout): 1D 28 45 02 00 06 6F\ntrace:   -> "
                       "OK, took 7\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("trace: +0.250 read 128 (port timeout) -> TIMEOUT, 0 (socket: no reply "
                       "byte within 50 ms)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("trace: +0.250 read 128 (port timeout) -> OK, 6: 37 27 38 1F 32 00\n"),
              std::string::npos)
        << log;
}

// A flood of identical entries is one entry and one line that counts the
// repeats; the count is told when another entry comes and when the trace ends.
TEST(TracePort, CollapsesRepeatedEntriesIntoOneLineThatCountsThem)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    double now = 0;
    {
        cli::TracePort trace(
            std::make_unique<cli::FdPort>(fds[0], cli::FdPort::Kind::Socket, "socket", 1), out,
            [&now] { return now; });
        std::uint8_t buffer[16];
        std::uint32_t count = 0;
        for (int i = 0; i < 16; ++i) {
            now += 0.001;
            trace.Read(buffer, sizeof buffer, &count, 1);
        }
        now = 1.5;
        trace.Prepare();
        for (int i = 0; i < 3; ++i) {
            trace.Read(buffer, sizeof buffer, &count, 1);
        }
    }
    std::fclose(out);
    std::string log(text, size);
    std::free(text);
    close(fds[1]);
    EXPECT_EQ(log, "trace: +0.001 read 16 (1 ms) -> TIMEOUT, 0 (socket: no reply byte within 1 "
                   "ms)\n"
                   "trace: +1.500 (the entry above 15 more times)\n"
                   "trace: +1.500 prepare -> OK\n"
                   "trace: +1.500 read 16 (1 ms) -> TIMEOUT, 0 (socket: no reply byte within 1 "
                   "ms)\n"
                   "trace: +1.500 (the entry above 2 more times)\n");
}

// The session asks its port for the virtual printer: the sim port answers
// itself, a real port null, and the trace port passes the question on.
TEST(TracePort, ForwardsTheQuestionForTheVirtualPrinter)
{
    auto sim = std::make_unique<cli::SimPort>(sim::Faults{}, sim::DefaultSettings(), "", nullptr);
    const cli::SimPort *inner = sim.get();
    EXPECT_EQ(inner->VirtualPrinter(), inner);
    cli::TracePort tracedSim(std::move(sim), stderr);
    EXPECT_EQ(tracedSim.VirtualPrinter(), inner);
    cli::TracePort twice(
        std::make_unique<cli::TracePort>(
            std::make_unique<cli::SimPort>(sim::Faults{}, sim::DefaultSettings(), "", nullptr),
            stderr),
        stderr);
    EXPECT_NE(twice.VirtualPrinter(), nullptr);

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    cli::TracePort tracedSocket(
        std::make_unique<cli::FdPort>(fds[0], cli::FdPort::Kind::Socket, "socket", 50), stderr);
    EXPECT_EQ(tracedSocket.VirtualPrinter(), nullptr);
    close(fds[1]);
}

} // namespace
} // namespace quillor::test
