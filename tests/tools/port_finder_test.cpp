// quillor ports against a fake /sys and /dev: what it lists, with what sysfs
// tells of each device, and who may open a device node.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "port_finder.h"
#include "port_list.h"
#include "ports_command.h"

namespace quillor::test {
namespace {

namespace fs = std::filesystem;
namespace cli = quillor::cli;

// A machine with a USB printer, a USB serial adapter, a USB modem-class
// serial device that sysfs does not describe, a built-in UART and a ttyS
// without one, beside names that are no ports.
class FakeSystem {
public:
    FakeSystem()
    {
        Device("sys/devices/pci0/usb1/1-1", "0fe6", "811e", "Receipt Maker", "TP-80", "A1B2");
        fs::create_directories(Path("sys/devices/pci0/usb1/1-1/1-1:1.0/usbmisc/lp0"));
        Link("sys/class/usbmisc/lp0", "../../../devices/pci0/usb1/1-1/1-1:1.0");
        Device("sys/devices/pci0/usb1/1-2", "067b", "2303", "Prolific", "USB-Serial Controller",
               "");
        fs::create_directories(Path("sys/devices/pci0/usb1/1-2/1-2:1.0/ttyUSB0"));
        Link("sys/class/tty/ttyUSB0", "../../../devices/pci0/usb1/1-2/1-2:1.0/ttyUSB0");
        Attribute("sys/class/tty/ttyS0/type", "4");
        Attribute("sys/class/tty/ttyS1/type", "0");
        for (const char *node : {"dev/usb/lp0", "dev/ttyUSB0", "dev/ttyACM0", "dev/ttyS0",
                                 "dev/ttyS1", "dev/ttyUSB", "dev/lp0", "dev/usb/hiddev0"}) {
            Attribute(node, "");
        }
    }
    cli::SystemRoot Root() const { return cli::SystemRoot{dir.Path()}; }
    const std::string &Path() const { return dir.Path(); }

private:
    std::string Path(const std::string &relative) const { return dir.File(relative); }
    void Attribute(const std::string &relative, const std::string &text)
    {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        WriteFile(Path(relative), text.empty() ? "" : text + "\n");
    }
    void Device(const std::string &folder, const char *vendor, const char *product,
                const char *maker, const char *name, const char *serial)
    {
        Attribute(folder + "/idVendor", vendor);
        Attribute(folder + "/idProduct", product);
        Attribute(folder + "/manufacturer", maker);
        Attribute(folder + "/product", name);
        if (serial[0] != '\0') {
            Attribute(folder + "/serial", serial);
        }
    }
    // The "device" link of a class entry, relative as sysfs makes it.
    void Link(const std::string &entry, const std::string &target)
    {
        fs::create_directories(Path(entry));
        fs::create_directory_symlink(target, Path(entry + "/device"));
    }

    TempDir dir;
};

TEST(PortFinder, ListsUsbPrintersUsbSerialAndBuiltInSerialPortsWithWhatSysfsTells)
{
    FakeSystem system;
    std::vector<cli::FoundPort> found = cli::FindPorts(system.Root());
    ASSERT_EQ(found.size(), 4u);

    EXPECT_EQ(found[0].path, "/dev/usb/lp0");
    EXPECT_EQ(found[0].kind, cli::FoundKind::UsbPrinter);
    EXPECT_EQ(found[0].port, "/dev/usb/lp0");
    EXPECT_EQ(found[0].vendorId, "0fe6");
    EXPECT_EQ(found[0].productId, "811e");
    EXPECT_EQ(found[0].manufacturer, "Receipt Maker");
    EXPECT_EQ(found[0].product, "TP-80");
    EXPECT_EQ(found[0].serial, "A1B2");

    EXPECT_EQ(found[1].path, "/dev/ttyUSB0");
    EXPECT_EQ(found[1].kind, cli::FoundKind::UsbSerial);
    EXPECT_EQ(found[1].port, "serial:/dev/ttyUSB0");
    EXPECT_EQ(found[1].vendorId, "067b");
    EXPECT_EQ(found[1].product, "USB-Serial Controller");
    EXPECT_EQ(found[1].serial, "");

    EXPECT_EQ(found[2].path, "/dev/ttyACM0"); // no sysfs entry: nothing known of it
    EXPECT_EQ(found[2].vendorId, "");
    EXPECT_EQ(found[2].manufacturer, "");

    // ttyS1 has no UART (type 0) and is left out.
    EXPECT_EQ(found[3].path, "/dev/ttyS0");
    EXPECT_EQ(found[3].kind, cli::FoundKind::BuiltInSerial);
    EXPECT_EQ(found[3].port, "serial:/dev/ttyS0");
}

TEST(PortFinder, AnEmptyMachineHasNoPorts)
{
    TempDir empty;
    EXPECT_TRUE(cli::FindPorts(cli::SystemRoot{empty.Path()}).empty());
}

TEST(PortFinder, WhoMayOpenADeviceNode)
{
    struct Case {
        mode_t mode;
        uid_t owner;
        gid_t group;
        uid_t uid;
        std::vector<gid_t> groups;
        bool may;
    };
    const Case cases[] = {
        {0660, 0, 20, 1000, {1000, 20}, true}, // in the group, which may read and write
        {0660, 0, 20, 1000, {1000}, false},    // not in it
        {0640, 0, 20, 1000, {20}, false},      // the group may only read
        {0600, 1000, 20, 1000, {}, true},      // the owner
        {0400, 1000, 20, 1000, {}, false},     // the owner may only read
        {0666, 0, 0, 1000, {}, true},          // anyone
        {0600, 0, 0, 0, {}, true},             // root
        {0660, 1000, 20, 1001, {1001}, false}, // another user's
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cli::MayOpen(S_IFCHR | c.mode, c.owner, c.group, c.uid, c.groups), c.may)
            << std::oct << c.mode << " owner " << std::dec << c.owner << " group " << c.group
            << " uid " << c.uid;
    }
}

// The list that sysfs fills is written in the one schema of every platform:
// each port with every key of kListedPortKeys, null for what is not known.
TEST(PortList, SysfsPortsAreWrittenInTheOneSchema)
{
    FakeSystem system;
    cli::PortList list = cli::PortsFromSysfs(cli::FindPorts(system.Root()));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::WritePortList(list, true, out, err), 0) << err.str();
    // In the order of the keys.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(out.str(), nullptr, false);
    ASSERT_TRUE(json.is_object()) << out.str();
    EXPECT_EQ(json["command"], "ports");
    EXPECT_EQ(json["ok"], true);
    ASSERT_EQ(json["ports"].size(), 4u);
    for (const nlohmann::ordered_json &port : json["ports"]) {
        std::vector<std::string> keys;
        for (const auto &item : port.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, std::vector<std::string>(std::begin(cli::kListedPortKeys),
                                                 std::end(cli::kListedPortKeys)));
        EXPECT_TRUE(port["may_open"].is_boolean()) << port;
    }
    const nlohmann::ordered_json &printer = json["ports"][0];
    EXPECT_EQ(printer["path"], "/dev/usb/lp0");
    EXPECT_EQ(printer["kind"], "usb-printer");
    EXPECT_EQ(printer["vendor_id"], "0fe6");
    EXPECT_EQ(printer["serial"], "A1B2");
    EXPECT_EQ(printer["description"], nullptr);
    EXPECT_EQ(json["ports"][2]["vendor_id"], nullptr); // ttyACM0: nothing known
    EXPECT_EQ(json["ports"][3]["kind"], "serial");
}

// The text: one entry per port with the --port to give; the system's strings
// shown safely, whatever bytes they hold.
TEST(PortList, TextNamesEachPortAndShowsTheSystemsStringsSafely)
{
    cli::ListedPrinterPort printer;
    printer.path = "/dev/usb/lp0";
    printer.kind = "usb-printer";
    printer.kindText = "USB printer";
    printer.port = "/dev/usb/lp0";
    printer.vendorId = "0fe6";
    printer.productId = "811e";
    printer.manufacturer = "Maker\x1b[2J";
    printer.product = "TP\xe9";
    printer.mayOpen = false;
    printer.group = "lp";
    cli::ListedPrinterPort com;
    com.path = "COM3";
    com.kind = "serial";
    com.kindText = "serial port";
    com.port = "COM3";
    com.description = "Communications Port (COM3)";
    const std::pair<cli::ListedPrinterPort, const char *> cases[] = {
        {printer, "/dev/usb/lp0: USB printer 0fe6:811e Maker\\x1B[2J TP\\xE9\n"
                  "    --port /dev/usb/lp0\n"
                  "    you may not open it: join the group lp: sudo usermod -aG lp $USER, then "
                  "log in again\n"},
        // Nothing said of opening when the system does not tell.
        {com, "COM3: serial port, Communications Port (COM3)\n"
              "    --port COM3?baud=9600 (the printer's speed)\n"},
    };
    for (const auto &[port, text] : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::WritePortList(cli::PortList{{port}, ""}, false, out, err), 0);
        EXPECT_EQ(out.str(), text);
    }
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::WritePortList(cli::PortList{{}, "no printer port found"}, false, out, err), 0);
    EXPECT_EQ(out.str(), "no printer port found\n");
}

// sysfs strings need not be UTF-8 and may hold control characters: both
// outputs show them as \xHH, never raw on a terminal.
TEST(PortFinder, WhatSysfsTellsIsEscapedInTheListing)
{
    FakeSystem system;
    WriteFile(system.Path() + "/sys/devices/pci0/usb1/1-1/manufacturer", "Re\xE7u\x1B[2J\n");
    for (bool json : {false, true}) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::RunPortsCommand(system.Root(), json, out, err), 0) << err.str();
        const std::string text = out.str();
        EXPECT_NE(text.find(json ? "Re\\\\xE7u\\\\x1B[2J" : "Re\\xE7u\\x1B[2J"), std::string::npos)
            << text;
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\xE7'), std::string::npos) << text;
    }
}

} // namespace
} // namespace quillor::test
