#include "port_finder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillor::cli {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its line end; empty when
// there is none. Attributes are short: at most a line is read.
std::string Attribute(const fs::path &path)
{
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line)) {
        line.resize(std::min<std::size_t>(line.size(), 256));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
    }
    return line;
}

// The names in folder that start with prefix and go on with a digit, sorted.
// Read with readdir: the standard library's directory iterator ends the
// program when memory runs out inside it, which a bad_alloc here does not.
std::vector<std::string> NamesIn(const fs::path &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    DIR *entries = opendir(folder.c_str());
    if (entries == nullptr) {
        return names;
    }
    struct Closer {
        DIR *entries;
        ~Closer() { closedir(entries); }
    } closer{entries};
    while (const dirent *entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::isdigit(static_cast<unsigned char>(name[prefix.size()])) != 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// Fills the USB attributes from the device of a class entry: its "device"
// link leads to the interface (or below it); the USB device is the nearest
// folder above with an idVendor.
void ReadUsbAttributes(const fs::path &classEntry, FoundPort &found)
{
    std::error_code error;
    fs::path at = fs::canonical(classEntry / "device", error);
    for (int up = 0; !error && up < 4 && !at.empty(); ++up, at = at.parent_path()) {
        if (fs::exists(at / "idVendor", error)) {
            found.vendorId = Attribute(at / "idVendor");
            found.productId = Attribute(at / "idProduct");
            found.manufacturer = Attribute(at / "manufacturer");
            found.product = Attribute(at / "product");
            found.serial = Attribute(at / "serial");
            return;
        }
    }
}

std::vector<gid_t> UserGroups()
{
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) < 0) {
        groups.clear();
    }
    groups.push_back(getegid());
    return groups;
}

// Whether the user may open the device node at root + path, and else the
// group that may.
void ReadAccess(const SystemRoot &root, FoundPort &found)
{
    struct stat info {};
    if (stat((root.root + found.path).c_str(), &info) != 0) {
        return;
    }
    found.mayOpen = MayOpen(info.st_mode, info.st_uid, info.st_gid, geteuid(), UserGroups());
    if (!found.mayOpen && info.st_gid != 0 && (info.st_mode & S_IRWXG) == (S_IRGRP | S_IWGRP)) {
        const struct group *owner = getgrgid(info.st_gid);
        found.group = owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
    }
}

void Add(const SystemRoot &root, const std::string &className, const std::string &name,
         const std::string &path, FoundKind kind, std::vector<FoundPort> &found)
{
    FoundPort port;
    port.path = path;
    port.kind = kind;
    port.port = kind == FoundKind::UsbPrinter ? path : "serial:" + path;
    if (kind != FoundKind::BuiltInSerial) {
        ReadUsbAttributes(fs::path(root.Sys()) / "class" / className / name, port);
    }
    ReadAccess(root, port);
    found.push_back(port);
}

} // namespace

const char *FoundKindText(FoundKind kind)
{
    switch (kind) {
    case FoundKind::UsbPrinter:
        return "USB printer";
    case FoundKind::UsbSerial:
        return "USB serial adapter";
    case FoundKind::BuiltInSerial:
        return "built-in serial port";
    }
    return "?";
}

const char *FoundKindKey(FoundKind kind)
{
    switch (kind) {
    case FoundKind::UsbPrinter:
        return "usb-printer";
    case FoundKind::UsbSerial:
        return "usb-serial";
    case FoundKind::BuiltInSerial:
        return "serial";
    }
    return "?";
}

SystemRoot SystemRootFromEnvironment()
{
    const char *root = std::getenv("QUILLOR_SYSTEM_ROOT");
    return SystemRoot{root != nullptr ? root : ""};
}

bool MayOpen(mode_t mode, uid_t owner, gid_t group, uid_t uid, const std::vector<gid_t> &groups)
{
    if (uid == 0) {
        return true;
    }
    if (uid == owner) {
        return (mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    }
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) {
        return (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    return (mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

std::vector<FoundPort> FindPorts(const SystemRoot &root)
{
    std::vector<FoundPort> found;
    fs::path dev(root.Dev());
    for (const std::string &name : NamesIn(dev / "usb", "lp")) {
        Add(root, "usbmisc", name, "/dev/usb/" + name, FoundKind::UsbPrinter, found);
    }
    for (const char *prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string &name : NamesIn(dev, prefix)) {
            Add(root, "tty", name, "/dev/" + name, FoundKind::UsbSerial, found);
        }
    }
    // Linux makes ttyS0 to ttyS31 whether or not a UART is there; those
    // without one have the type 0.
    for (const std::string &name : NamesIn(dev, "ttyS")) {
        std::string type = Attribute(fs::path(root.Sys()) / "class" / "tty" / name / "type");
        if (!type.empty() && type != "0") {
            Add(root, "tty", name, "/dev/" + name, FoundKind::BuiltInSerial, found);
        }
    }
    return found;
}

} // namespace quillor::cli
