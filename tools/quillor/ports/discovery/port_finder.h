// quillor ports: the ports of this machine where a printer may be, with what
// the system knows of each (from sysfs) and whether the user may open it.
// The tree is read under a root, so that tests give a fake /sys and /dev.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace quillor::cli {

enum class FoundKind { UsbPrinter, UsbSerial, BuiltInSerial };

// "USB printer", "USB serial adapter", "built-in serial port".
const char *FoundKindText(FoundKind kind);
// "usb-printer", "usb-serial", "serial": the kind's key in JSON.
const char *FoundKindKey(FoundKind kind);

struct FoundPort {
    std::string path; // as the user opens it: /dev/usb/lp0, /dev/ttyUSB0
    FoundKind kind = FoundKind::UsbPrinter;
    std::string port; // what to give --port
    // From the USB device in sysfs; empty when it has none or is not USB.
    std::string vendorId, productId, manufacturer, product, serial;
    bool mayOpen = false;
    // When the user may not open it: the group that may (empty when none but
    // root's), to join.
    std::string group;
};

// Where the tree is read: "" for the machine's own /sys and /dev; tests set
// a folder holding sys/ and dev/ (QUILLOR_SYSTEM_ROOT).
struct SystemRoot {
    std::string root;
    std::string Sys() const { return root + "/sys"; }
    std::string Dev() const { return root + "/dev"; }
};

// The root that QUILLOR_SYSTEM_ROOT names, else the machine's own.
SystemRoot SystemRootFromEnvironment();

// USB printer-class devices (/dev/usb/lp*), USB serial devices
// (/dev/ttyUSB*, /dev/ttyACM*) and the built-in serial ports that have a
// UART (/dev/ttyS* whose sysfs type is not 0), in that order, each sorted by
// name.
std::vector<FoundPort> FindPorts(const SystemRoot &root);

// Whether a user (uid, in groups) may read and write a file of mode, owner
// and group; root may open anything.
bool MayOpen(mode_t mode, uid_t owner, gid_t group, uid_t uid, const std::vector<gid_t> &groups);

} // namespace quillor::cli
