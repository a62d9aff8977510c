// The Windows side of the quillor command under Wine: the port texts of
// Windows, the listing of quillor ports driven through a DeviceSource of the
// test's own (the SetupAPI calls of a real machine are not reached), the
// port over an overlapped handle, with a named pipe as the device, and the
// contract of every stream port (port_contract.h) over Winsock and a COM
// port, against the misbehaving printers of the native build.
#include <gtest/gtest.h>

#include <iterator>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <winsock2.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "Quillor.h"
#include "device_port.h"
#include "handle_port_win32.h"
#include "port_contract.h"
#include "port_list.h"
#include "port_locator.h"
#include "ports_command_win32.h"
#include "serial_port.h"
#include "tcp_port.h"
#include "windows_ports.h"

namespace cli = quillor::cli;

namespace {

// ---------------------------------------------------------------------------
// Port texts.

struct PortCase {
    const char *text;
    const cli::PortScheme *scheme; // null: refused
    const char *expected;          // the COM name or path, or a part of the reason
};

const PortCase kPortCases[] = {
    {"COM3", &cli::kSerialScheme, "COM3"},
    {"com12", &cli::kSerialScheme, "COM12"},
    {"COM255", &cli::kSerialScheme, "COM255"},
    {"\\\\.\\COM12", &cli::kSerialScheme, "COM12"},
    {"serial:COM3?baud=38400+parity=none+flow=rts", &cli::kSerialScheme, "COM3"},
    {"serial:\\\\.\\COM7", &cli::kSerialScheme, "COM7"},
    {"COM4?baud=115200", &cli::kSerialScheme, "COM4"},
    {"\\\\?\\usb#vid_0519&pid_2013#ab12#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
     &cli::kDeviceScheme,
     "\\\\?\\usb#vid_0519&pid_2013#ab12#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"},
    {"tcp://192.168.1.50", &cli::kTcpScheme, "192.168.1.50"},
    {"socket://[::1]:9101", &cli::kSocketScheme, "::1"},
    {"parallel:LPT1", &cli::kParallelScheme, "\\\\.\\LPT1"},
    {"parallel:lpt9", &cli::kParallelScheme, "\\\\.\\LPT9"},
    // Refused, each with a reason.
    {"COM0", nullptr, "unknown port"},
    {"COM256", nullptr, "unknown port"},
    {"COM03", nullptr, "unknown port"},
    {"COM", nullptr, "unknown port"},
    {"COMX", nullptr, "unknown port"},
    {"LPT1", nullptr, "unknown port"},
    {"/dev/ttyUSB0", nullptr, "unknown port"},
    {"serial:/dev/ttyUSB0", nullptr, "needs a COM port"},
    {"serial:", nullptr, "needs a COM port"},
    {"serial:COM3?baud=1234", nullptr, "baud=1234"},
    {"serial:COM3?bits=7", nullptr, "8 data bits"},
    {"COM3?parity=mark", nullptr, "parity=mark"},
    {"COM3?speed=9600", nullptr, "unknown serial option"},
    {"\\\\?\\", nullptr, "quillor ports lists them"},
    {"parallel:LPT0", nullptr, "parallel:LPT1"},
    {"parallel:/dev/lp0", nullptr, "parallel:LPT1"},
    {"\\\\?\\usb#vid_0519&pid_2013#1?x", nullptr, "takes no options"},
};

std::string Target(const cli::PortLocator &locator)
{
    if (const auto *serial = locator.As<cli::SerialSettings>()) {
        return serial->path;
    }
    if (const auto *device = locator.As<cli::DeviceSettings>()) {
        return device->path;
    }
    if (const auto *tcp = locator.As<cli::TcpSettings>()) {
        return tcp->host;
    }
    // No row expects this text, so a locator with settings of some other type fails its comparison
    // instead of passing unseen.
    return "?";
}

TEST(WindowsPortTexts, NameComPortsUsbPrintersAndRefuseOthers)
{
    for (const PortCase &c : kPortCases) {
        // Fresh for each row, so that the reason of an earlier refusal cannot satisfy a later one.
        std::string error;
        std::optional<cli::PortLocator> locator = cli::ParsePortLocator(c.text, error);
        if (c.scheme == nullptr) {
            EXPECT_FALSE(locator) << c.text;
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << ": " << error;
            // A refused row has no locator, and the checks below would dereference an empty
            // optional.
            continue;
        }
        ASSERT_TRUE(locator) << c.text << ": " << error;
        // Compares addresses: the locator must point at the shared scheme object itself, not at an
        // equal copy.
        EXPECT_EQ(locator->scheme, c.scheme) << c.text;
        EXPECT_EQ(Target(*locator), c.expected) << c.text;
    }
}

TEST(WindowsPortTexts, SerialOptionsAreTakenAsOnLinux)
{
    std::string error;
    // The question mark opens the options and a plus sign separates them. The flow value xonxoff
    // comes back as Flow::Software.
    std::optional<cli::PortLocator> locator =
        cli::ParsePortLocator("COM5?baud=19200+parity=odd+stop=2+flow=xonxoff", error);
    ASSERT_TRUE(locator) << error;
    const auto *serial = locator->As<cli::SerialSettings>();
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->baud, 19200u);
    EXPECT_EQ(serial->parity, cli::Parity::Odd);
    EXPECT_EQ(serial->stopBits, 2u);
    EXPECT_EQ(serial->flow, cli::Flow::Software);
}

TEST(WindowsPortTexts, AMissingComPortSaysWhereToLook)
{
    std::string error;
    // COM200 is within the accepted range, so parsing succeeds and the failure has to come from
    // opening. The test relies on the machine having no such port.
    std::optional<cli::PortLocator> locator = cli::ParsePortLocator("COM200", error);
    ASSERT_TRUE(locator) << error;
    EXPECT_EQ(cli::OpenPort(*locator, 100, error), nullptr);
    // The reason has to name the port that was asked for and point the user to the listing
    // command.
    EXPECT_NE(error.find("cannot open COM200"), std::string::npos) << error;
    EXPECT_NE(error.find("quillor ports"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// quillor ports.

struct UsbIdCase {
    const char *instanceId;
    // When false, the text must give no identity at all, and the three fields below are not looked
    // at.
    bool usb;
    unsigned vendor;
    unsigned product;
    const char *serial;
};

// The prefix and the hexadecimal digits are taken in either case, but the serial number keeps its
// own: x9Yz stays x9Yz. Last parts with ampersands, such as 5&2A3B4C5D&0&2, count as no serial
// number. An id of two digits (VID_05) or with letters beyond F (VID_XYZW) makes the whole text no
// USB identity.
const UsbIdCase kUsbIds[] = {
    {"USB\\VID_0519&PID_2013\\ABC123", true, 0x0519, 0x2013, "ABC123"},
    {"usb\\vid_04b8&pid_0e15\\x9Yz", true, 0x04B8, 0x0E15, "x9Yz"},
    // Windows' own instance for a device without a serial number.
    {"USB\\VID_0FE6&PID_811E\\5&2A3B4C5D&0&2", true, 0x0FE6, 0x811E, ""},
    {"USB\\VID_0519&PID_2013&MI_00\\6&1234&0&0000", true, 0x0519, 0x2013, ""},
    {"USBPRINT\\EPSONTM-T20\\7&1", false, 0, 0, ""},
    {"USB\\VID_05&PID_2013\\A", false, 0, 0, ""},
    {"USB\\VID_XYZW&PID_2013\\A", false, 0, 0, ""},
    {"ACPI\\PNP0501\\1", false, 0, 0, ""},
    {"", false, 0, 0, ""},
};

TEST(UsbInstanceId, GivesVendorProductAndSerial)
{
    for (const UsbIdCase &c : kUsbIds) {
        std::optional<cli::UsbIdentity> identity = cli::ParseUsbInstanceId(c.instanceId);
        // Stops the test on a mismatch. Past this line an empty identity means that the row
        // expected none, so the block below may be skipped without hiding an error.
        ASSERT_EQ(identity.has_value(), c.usb) << c.instanceId;
        if (identity) {
            EXPECT_EQ(identity->vendorId, c.vendor) << c.instanceId;
            EXPECT_EQ(identity->productId, c.product) << c.instanceId;
            EXPECT_EQ(identity->serial, c.serial) << c.instanceId;
        }
    }
}

// Devices as the test lays them out; a failure of SetupAPI on request.
class FakeDevices : public cli::DeviceSource {
public:
    std::vector<cli::DeviceInterface> comPorts;
    std::vector<cli::DeviceInterface> usbPrinters;
    std::vector<std::string> dosNames;
    // Each flag fails one of the two SetupAPI queries on its own. The DOS names have no way to
    // report a failure.
    bool comFails = false;
    bool usbFails = false;

    bool ComPorts(std::vector<cli::DeviceInterface> &out, std::string &error) override
    {
        // The list is handed over even when the call then fails, so a caller that overlooked the
        // result would show ports after an error. The failure test depends on this when it expects
        // empty output.
        out = comPorts;
        error = comFails ? "SetupAPI cannot list the devices: Windows error 13" : "";
        return !comFails;
    }
    bool UsbPrinters(std::vector<cli::DeviceInterface> &out, std::string &error) override
    {
        out = usbPrinters;
        // The Windows error number differs from that of the COM query, 5 here and 13 there, which
        // tells the two failures apart in a message.
        error = usbFails ? "SetupAPI cannot list the devices: Windows error 5" : "";
        return !usbFails;
    }
    std::vector<std::string> ComDeviceNames() override { return dosNames; }
};

// Starts each test with the same mixed set of devices, which a test may change before it asks for
// the list.
class PortListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fields are the interface path, the instance id, the description and the port name.
        // COM12 stands before COM3, and com3 is in small letters with no description, so the
        // listing has to sort, change case and fill in a text by itself.
        devices.comPorts = {
            {"\\\\?\\acpi#pnp0501#1#{86e0d1e0}", "ACPI\\PNP0501\\1", "Communications Port (COM1)",
             "COM1"},
            {"\\\\?\\ftdibus#vid_0403#{86e0d1e0}", "FTDIBUS\\VID_0403+PID_6001+A1\\0000",
             "USB Serial Port (COM12)", "COM12"},
            {"\\\\?\\usb#vid_2341#{86e0d1e0}", "USB\\VID_2341&PID_0043\\9", "", "com3"},
            // A device of the class without a port name is no COM port.
            {"\\\\?\\other", "ROOT\\X\\0", "Modem", ""},
        };
        // The first printer has a serial number and a description. The second has neither: its
        // instance id ends in 5&2A3B&0&2, a part that Windows made up.
        devices.usbPrinters = {
            {"\\\\?\\usb#vid_0519&pid_2013#abc123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
             "USB\\VID_0519&PID_2013\\ABC123", "USB Printing Support", ""},
            {"\\\\?\\usb#vid_0fe6&pid_811e#5&2a3b&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
             "USB\\VID_0FE6&PID_811E\\5&2A3B&0&2", "", ""},
        };
        // COM1 again, and COM9 that only a DOS name knows (as Wine maps it).
        devices.dosNames = {"COM1", "COM9", "CONIN$"};
    }

    // Runs the listing command on the fake devices and returns its standard output. The exit
    // status goes to the reference and the error output to the errors field, so both may be read
    // only after the call has returned, in a later statement.
    std::string Listed(bool json, int &status)
    {
        std::ostringstream out;
        std::ostringstream err;
        status = cli::WritePortList(devices, json, out, err);
        errors = err.str();
        return out.str();
    }

    FakeDevices devices;
    // Error output of the latest Listed call; the next call overwrites it.
    std::string errors;
};

TEST_F(PortListing, ComPortsByNumberThenUsbPrinters)
{
    std::vector<cli::ListedPort> ports;
    std::string error;
    ASSERT_TRUE(cli::ListWindowsPorts(devices, ports, error)) << error;
    std::vector<std::string> names;
    for (const cli::ListedPort &port : ports) {
        // Joins the three fields into one line, so that a single comparison covers the order, the
        // number of ports and their texts.
        names.push_back(port.port + " " + port.kind + " " + port.description);
    }
    // The order is by number, since a sort by text would put COM12 before COM3. COM1 is known from
    // both sources but appears once, with the description from SetupAPI. CONIN$ and the modem
    // without a port name are left out. Ports without a description get COM port or USB printer.
    const std::vector<std::string> expected = {
        "COM1 serial Communications Port (COM1)",
        "COM3 serial COM port",
        "COM9 serial COM port",
        "COM12 serial USB Serial Port (COM12)",
        "\\\\?\\usb#vid_0519&pid_2013#abc123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2} usb USB "
        "Printing Support",
        "\\\\?\\usb#vid_0fe6&pid_811e#5&2a3b&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2} usb USB "
        "printer",
    };
    EXPECT_EQ(names, expected);
    // Index 4 is the first USB printer, after the four COM ports. COM ports carry no USB identity,
    // as index 0 shows.
    ASSERT_TRUE(ports[4].usb);
    EXPECT_EQ(ports[4].usb->vendorId, 0x0519u);
    EXPECT_EQ(ports[4].usb->serial, "ABC123");
    EXPECT_FALSE(ports[0].usb);
}

TEST_F(PortListing, TextNamesEachPortAsPortTakesIt)
{
    int status = -1;
    std::string text = Listed(false, status);
    EXPECT_EQ(status, 0) << errors;
    // Parts to be found anywhere in the text, so the order is not checked here. The USB entries
    // begin in the middle of the path. COM3 and the printer 0fe6:811e have no description, and
    // their headings then end without one: the substitute texts of the port list do not appear.
    for (const char *entry :
         {"COM12: serial port, USB Serial Port (COM12)\n"
          "    --port COM12?baud=9600 (the printer's speed)\n",
          "COM3: serial port\n    --port COM3?baud=9600 (the printer's speed)\n",
          "#abc123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}: USB printer 0519:2013, USB Printing "
          "Support, serial number ABC123\n    --port \\\\?\\usb#vid_0519&pid_2013#abc123#",
          "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}: USB printer 0fe6:811e\n    --port "}) {
        EXPECT_NE(text.find(entry), std::string::npos) << entry << " in " << text;
    }
    // Windows tells whether a port may be opened only by opening it.
    EXPECT_EQ(text.find("you may"), std::string::npos) << text;
}

// The same schema as on Linux: every key of each port, null for what
// Windows does not tell.
TEST_F(PortListing, JsonIsTheSchemaOfEveryPlatform)
{
    int status = -1;
    std::string text = Listed(true, status);
    EXPECT_EQ(status, 0) << errors;
    // With exceptions turned off, malformed text gives a discarded value that is no object, so the
    // next line fails and shows the text. The ordered type keeps the keys as written, which lets
    // the loop below check their order as well.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << text;
    EXPECT_EQ(json["command"], "ports");
    EXPECT_EQ(json["ok"], true);
    // Four COM ports and two USB printers. The test stops here on another count, because fixed
    // indexes up to 5 follow.
    ASSERT_EQ(json["ports"].size(), 6u) << text;
    for (const nlohmann::ordered_json &port : json["ports"]) {
        std::vector<std::string> keys;
        for (const auto &item : port.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, std::vector<std::string>(std::begin(cli::kListedPortKeys),
                                                 std::end(cli::kListedPortKeys)));
        // Windows does not tell this without opening the port, so the key is there with a null
        // value.
        EXPECT_EQ(port["may_open"], nullptr);
    }
    const nlohmann::ordered_json &com1 = json["ports"][0];
    EXPECT_EQ(com1["port"], "COM1");
    EXPECT_EQ(com1["path"], "COM1");
    EXPECT_EQ(com1["kind"], "serial");
    EXPECT_EQ(com1["description"], "Communications Port (COM1)");
    // The instance id of COM1 begins with ACPI, so there is no USB vendor to give.
    EXPECT_EQ(com1["vendor_id"], nullptr);
    const nlohmann::ordered_json &usb = json["ports"][4];
    // The JSON says usb-printer where the kind field of the same ListedPort says usb.
    EXPECT_EQ(usb["kind"], "usb-printer");
    // The ids are strings of four hexadecimal digits, so 0x0519 keeps its leading zero.
    EXPECT_EQ(usb["vendor_id"], "0519");
    EXPECT_EQ(usb["product_id"], "2013");
    EXPECT_EQ(usb["serial"], "ABC123");
    // A missing serial number is null in JSON, not an empty string.
    EXPECT_EQ(json["ports"][5]["serial"], nullptr);
}

TEST_F(PortListing, NothingFoundIsSaid)
{
    // Drops what SetUp laid out, the DOS names included.
    devices = FakeDevices{};
    int status = -1;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(
        Listed(false, status).rfind("no printer port found: no COM port and no USB printer", 0),
        0u);
    // Finding no port is a result, not an error; status 1 is for a listing that failed.
    EXPECT_EQ(status, 0);
    nlohmann::json json = nlohmann::json::parse(Listed(true, status), nullptr, false);
    EXPECT_EQ(json["ok"], true);
    EXPECT_EQ(json["ports"], nlohmann::json::array());
}

TEST_F(PortListing, AFailureOfSetupApiFailsTheCommandWithItsReason)
{
    // One source fails while the other still has devices to offer. The command must print nothing
    // of the half that worked: no output, status 1 and the reason among the errors.
    for (bool comFails : {true, false}) {
        devices.comFails = comFails;
        devices.usbFails = !comFails;
        int status = -1;
        EXPECT_EQ(Listed(false, status), "");
        EXPECT_EQ(status, 1);
        EXPECT_NE(errors.find("quillor: ports: SetupAPI cannot list the devices"),
                  std::string::npos)
            << errors;
    }
}

// ---------------------------------------------------------------------------
// A device path is UTF-8, as every path of the command: it opens the device
// of that name, not the one that the ANSI code page would make of its bytes.
// A named pipe made by its UTF-16 name stands for the device.

struct DeviceNameCase {
    const char *utf8;    // the name as --port gives it
    const wchar_t *wide; // the same name in UTF-16, written independently
};

// Each name is written twice by hand, so a conversion error cannot cancel itself out: the bytes C3
// A9 on the left are U+00E9 on the right.
const DeviceNameCase kDeviceNames[] = {
    {"quillor-caf\xc3\xa9", L"quillor-caf\u00e9"},
    {"quillor-\xd0\xba\xd0\xb0\xd1\x81\xd1\x81\xd0\xb0", L"quillor-\u043a\u0430\u0441\u0441\u0430"},
    {"quillor-\xe3\x83\xac\xe3\x82\xb8", L"quillor-\u30ec\u30b8"},
};

TEST(DevicePathText, OpensTheDeviceOfItsUnicodeName)
{
    for (const DeviceNameCase &c : kDeviceNames) {
        // The process id keeps test programs that run at the same time apart. It consists of ASCII
        // digits, so widening it character by character below is exact.
        const std::string pid = std::to_string(GetCurrentProcessId());
        const std::wstring pipe =
            L"\\\\.\\pipe\\" + std::wstring(c.wide) + L"-" + std::wstring(pid.begin(), pid.end());
        // A client can connect as soon as the pipe exists, so no ConnectNamedPipe call is needed.
        // This end is synchronous: its reads wait for data.
        HANDLE printer = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                          PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(printer, INVALID_HANDLE_VALUE) << c.utf8;
        const std::string text = "\\\\?\\pipe\\" + std::string(c.utf8) + "-" + pid;
        std::string error;
        std::optional<cli::PortLocator> locator = cli::ParsePortLocator(text, error);
        ASSERT_TRUE(locator) << text << ": " << error;
        std::unique_ptr<cli::Port> port = cli::OpenPort(*locator, 200, error);
        // A check that does not stop the test, so that the pipe is closed below even when opening
        // fails.
        EXPECT_NE(port, nullptr) << text << ": " << error;
        if (port != nullptr) {
            const std::uint8_t command[] = {0x1D, 0x49, 0x45};
            std::uint32_t count = 0;
            EXPECT_EQ(port->Write(command, sizeof command, &count, QUILLOR_PORT_WAIT_DEFAULT),
                      QUILLOR_PORT_OK);
            char received[sizeof command] = {};
            DWORD read = 0;
            // Waits until something arrives, so it has to come after the write.
            EXPECT_TRUE(ReadFile(printer, received, sizeof received, &read, nullptr));
            EXPECT_EQ(std::string(received, read), std::string(command, command + sizeof command))
                << text;
            port.reset();
        }
        CloseHandle(printer);
    }
}

// ---------------------------------------------------------------------------
// The port over an overlapped handle: a named pipe stands for the USB
// printer, the test holds its other end.

class HandlePortTest : public ::testing::Test {
protected:
    // Builds both ends of a new pipe. The printer end is synchronous and belongs to the test; the
    // host end goes to the port under test.
    void SetUp() override
    {
        // The process id and the counter together give a name that no other test of this run has
        // used.
        std::string name = "\\\\.\\pipe\\quillor-handle-port-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        printer = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
        ASSERT_NE(printer, INVALID_HANDLE_VALUE);
        // The overlapped flag matters: it lets the port start a read or write and give up waiting
        // after its time-out, where a synchronous handle would block. The test keeps no copy of
        // this handle and does not close it itself.
        HANDLE host = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(host, INVALID_HANDLE_VALUE);
        port = std::make_unique<cli::HandlePort>(host, cli::HandlePort::Kind::Device, "usb-test",
                                                 kTimeoutMs);
    }

    // Also runs after a SetUp that failed halfway, so either end may be absent here.
    void TearDown() override
    {
        port.reset();
        if (printer != INVALID_HANDLE_VALUE) {
            CloseHandle(printer);
        }
    }

    // The assertions leave this helper only; the calling test goes on after a failure. The texts
    // sent are a few bytes, far below the pipe's buffer of 4096, so the write does not wait for a
    // reader.
    void PrinterSends(const std::string &bytes)
    {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    // Blocks until the port has written, so call it after a write. A byte pipe may deliver less
    // than was asked for; the result is cut to what came.
    std::string PrinterReceives(DWORD length)
    {
        std::string bytes(length, '\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(printer, &bytes[0], length, &read, nullptr));
        bytes.resize(read);
        return bytes;
    }

    // The wait that QUILLOR_PORT_WAIT_DEFAULT stands for in these tests; the time-out message
    // repeats it as 200 ms.
    static constexpr int kTimeoutMs = 200;
    // Static because GoogleTest makes a new fixture object for each test. Test bodies that declare
    // their own count hide this one.
    static inline int count = 0;
    HANDLE printer = INVALID_HANDLE_VALUE;
    std::unique_ptr<cli::HandlePort> port;
};

TEST_F(HandlePortTest, WritesAndReadsBothWays)
{
    // A request for one setting: after 1D 28 45 the length 02 00 announces two bytes, 06 and the
    // setting 6F, which is 111. The reply below names the same 111, then the separator 1F and the
    // value 0.
    const std::uint8_t command[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x6F};
    std::uint32_t count = 0;
    ASSERT_EQ(port->Write(command, sizeof command, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_OK);
    EXPECT_EQ(count, sizeof command);
    EXPECT_EQ(PrinterReceives(sizeof command), std::string(command, command + sizeof command));

    // The literal is in two pieces because a hexadecimal escape takes in all hexadecimal digits
    // after it: written together, \x1f0 would be a single escape.
    PrinterSends("7'111\x1f"
                 "0");
    std::uint8_t reply[16] = {};
    // Seven bytes arrive for a buffer of 16. The read has to return with those and not wait for a
    // full buffer.
    ASSERT_EQ(port->Read(reply, sizeof reply, &count, QUILLOR_PORT_WAIT_DEFAULT), QUILLOR_PORT_OK);
    EXPECT_EQ(std::string(reply, reply + count), "7'111\x1f"
                                                 "0");
}

TEST_F(HandlePortTest, PrepareDropsStaleInput)
{
    PrinterSends("late");
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    // Dropped bytes are not lost without trace: the port keeps those of the latest Prepare, and
    // the second call, which finds nothing, empties the record.
    EXPECT_EQ(std::string(port->LastDrained().begin(), port->LastDrained().end()), "late");
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    EXPECT_TRUE(port->LastDrained().empty());
}

TEST_F(HandlePortTest, ASilentPrinterTimesOutWithTheReason)
{
    ASSERT_EQ(port->Prepare(), QUILLOR_PORT_OK);
    std::uint8_t reply[16];
    // Starts at a value other than 0, so the check below shows that the failed read itself sets
    // the count.
    std::uint32_t count = 7;
    EXPECT_EQ(port->Read(reply, sizeof reply, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_TIMEOUT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port->LastError(), "usb-test: no reply byte within 200 ms");
    // The bytes that come after a timed-out read are still read whole.
    PrinterSends("ok");
    // An overlapped read left pending by the time-out could swallow these bytes into a buffer that
    // nobody looks at any more. The explicit 100 ms replaces the port's default wait for this
    // call.
    EXPECT_EQ(port->Read(reply, sizeof reply, &count, 100), QUILLOR_PORT_OK);
    EXPECT_EQ(std::string(reply, reply + count), "ok");
}

TEST_F(HandlePortTest, APrinterThatGoesAwayGivesClosed)
{
    CloseHandle(printer);
    // Keeps TearDown from closing the handle a second time.
    printer = INVALID_HANDLE_VALUE;
    std::uint8_t reply[4];
    std::uint32_t count = 0;
    EXPECT_EQ(port->Read(reply, sizeof reply, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_CLOSED);
    // The text is compared up to the Windows error number, which is left open.
    EXPECT_NE(
        port->LastError().find("usb-test: the printer closed the connection (read: Windows error"),
        std::string::npos)
        << port->LastError();
    const std::uint8_t byte = 0x1B;
    EXPECT_EQ(port->Write(&byte, 1, &count, QUILLOR_PORT_WAIT_DEFAULT), QUILLOR_PORT_CLOSED);
}

TEST_F(HandlePortTest, ThePassedDeadlineFailsEveryCall)
{
    // Input is waiting, so the read below would succeed without the deadline: the deadline has to
    // win over data that is ready.
    PrinterSends("late");
    // The deadline is this very moment, so it has passed by the next call. The 250 does not add to
    // it; it is the figure that the message gives.
    port->SetDeadline(std::chrono::steady_clock::now(), 250);
    const std::string message =
        "usb-test: the command did not end within its deadline of 250 ms (--deadline)";
    EXPECT_EQ(port->Prepare(), QUILLOR_PORT_IO_ERROR);
    EXPECT_EQ(port->LastError().rfind(message, 0), 0u) << port->LastError();
    std::uint8_t reply[8];
    std::uint32_t count = 9;
    EXPECT_EQ(port->Read(reply, sizeof reply, &count, QUILLOR_PORT_WAIT_DEFAULT),
              QUILLOR_PORT_IO_ERROR);
    EXPECT_EQ(count, 0u);
    const std::uint8_t byte = 0x1B;
    EXPECT_EQ(port->Write(&byte, 1, &count, QUILLOR_PORT_WAIT_DEFAULT), QUILLOR_PORT_IO_ERROR);
    EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------------------
// The contract of the stream ports, the same table as on Linux. The printers
// are served by the native quillor-hostile-printer that quillor_exe_test.sh
// contract starts: QUILLOR_HOSTILE_CONTROL is its control port,
// QUILLOR_HOSTILE_COM the COM port linked to its pseudo-terminals.

namespace qt = quillor::test;

// One contract case over one transport, the unit that becomes a test of its own.
struct ContractParam {
    qt::ContractCase contract;
    unsigned transport; // kNetwork or kSerial
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const ContractParam &param, std::ostream *os) { *os << param.contract.name; }

std::vector<ContractParam> ContractParams()
{
    std::vector<ContractParam> params;
    for (const qt::ContractCase &c : qt::kPortContract) {
        for (unsigned transport : {qt::kNetwork, qt::kSerial}) {
            // The transports of a case are a bit mask: a case with both bits set gives two
            // parameters, one with a single bit gives one.
            if ((c.transports & transport) != 0) {
                params.push_back({c, transport});
            }
        }
    }
    return params;
}

// One control connection: the printer it asked for serves until it closes.
class ControlConnection {
public:
    // Closing the connection is what ends the printer, so the object has to outlive the port that
    // talks to it.
    ~ControlConnection()
    {
        if (m_socket != INVALID_SOCKET) {
            closesocket(m_socket);
        }
    }
    // Asks for "tcp NAME" or "serial NAME"; the answer line, or "error: ...".
    std::string Ask(unsigned port, const std::string &request)
    {
        WSADATA winsock;
        // Winsock has to be started before the first socket call of the process can succeed.
        WSAStartup(MAKEWORD(2, 2), &winsock);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket == INVALID_SOCKET ||
            connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            return "error: cannot connect to the control port";
        }
        std::string line = request + "\n";
        send(m_socket, line.data(), static_cast<int>(line.size()), 0);
        std::string answer;
        char c = 0;
        // Reads byte by byte up to the line end, which is not kept. A closed connection or a
        // receive error ends the loop too, with whatever has come so far.
        while (recv(m_socket, &c, 1, 0) == 1 && c != '\n') {
            answer += c;
        }
        return answer;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

class WindowsPortContract : public ::testing::TestWithParam<ContractParam> {};

TEST_P(WindowsPortContract, AnswersEachMisbehavingPrinterAsOnLinux)
{
    const char *control = std::getenv("QUILLOR_HOSTILE_CONTROL");
    const char *com = std::getenv("QUILLOR_HOSTILE_COM");
    // Both variables are required, even for a case that uses just one of the transports.
    if (control == nullptr || com == nullptr) {
        GTEST_SKIP() << "needs the native printers: quillor_exe_test.sh contract runs it";
    }
    const ContractParam &param = GetParam();
    const qt::ContractCase &c = param.contract;
    const bool network = param.transport == qt::kNetwork;
    // Declared before the port, and so destroyed after it: the port closes while its printer is
    // still being served.
    ControlConnection printer;
    std::string answer = printer.Ask(static_cast<unsigned>(std::stoul(control)),
                                     std::string(network ? "tcp " : "serial ") + c.printer);
    ASSERT_EQ(answer.rfind("error", 0), std::string::npos) << answer;
    std::string error;
    std::unique_ptr<cli::Port> port;
    if (network) {
        // The port number is what follows the last colon of the answer: one that ends in :9100
        // gives 9100. Without a colon, rfind gives npos, adding 1 wraps to 0 and the whole answer
        // is read as the number.
        port = cli::OpenTcpPort(
            "127.0.0.1", static_cast<unsigned>(std::stoul(answer.substr(answer.rfind(':') + 1))),
            qt::kContractTimeoutMs, error);
    } else {
        // On this side the answer matters only for its error check: the port name comes from the
        // environment, not from the answer.
        cli::SerialSettings settings;
        // HoldTheLine is the one printer that is run with software flow control.
        settings.flow =
            std::string(c.printer) == "HoldTheLine" ? cli::Flow::Software : cli::Flow::None;
        port = cli::OpenSerialPort(com, settings, qt::kContractTimeoutMs, error);
    }
    ASSERT_NE(port, nullptr) << error;
    // Running the case and judging it are separate steps. The judgement is a text of the breaches
    // found, so an empty one means that the contract was kept.
    qt::ContractRun run = qt::RunContract(*port, c);
    EXPECT_EQ(qt::ContractBreaches(c, run, port->Name(), network), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, WindowsPortContract, ::testing::ValuesIn(ContractParams()),
                         [](const ::testing::TestParamInfo<ContractParam> &info) {
                             // Test names within a suite must be unique, and a case can occur once
                             // per transport, so the transport is added to the case's name.
                             return std::string(info.param.contract.name) +
                                    (info.param.transport == qt::kNetwork ? "OverWinsock"
                                                                          : "OverACOMPort");
                         });

} // namespace
