// A parallel printer on Windows: parallel:LPT1, as CUPS names a parallel
// port with the device's name after it, opened with CreateFile and read and
// written both ways (a printer that answers through the port's reverse
// channel; others time out on a read).
#include <cctype>
#include <cstring>
#include <memory>

#include <windows.h>

#include "device_port.h"
#include "handle_port_win32.h"

namespace quillor::cli {
namespace {

// "LPT" and a number from 1 to 9, in any case.
bool IsLptName(const std::string &name)
{
    if (name.size() != 4 || name[3] < '1' || name[3] > '9') {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "LPT"[i]) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PortSettings> ParseParallel(const std::string &text, std::string &error)
{
    std::string name = text.substr(std::strlen(kParallelScheme.prefix));
    if (!IsLptName(name)) {
        error = "give a parallel port's name: parallel:LPT1";
        return nullptr;
    }
    auto settings = std::make_unique<DeviceSettings>();
    settings->path = "\\\\.\\LPT" + name.substr(3);
    return settings;
}

// \\.\LPT1 back to parallel:LPT1.
std::string PrintParallel(const PortSettings &settings)
{
    const std::string &path = static_cast<const DeviceSettings &>(settings).path;
    return kParallelScheme.prefix + path.substr(std::strlen("\\\\.\\"));
}

std::unique_ptr<Port> OpenParallel(const PortSettings &settings, int timeoutMs, std::string &error)
{
    return OpenDevicePort(static_cast<const DeviceSettings &>(settings).path, timeoutMs, error);
}

} // namespace

const PortScheme kParallelScheme = {"parallel:",  ParseParallel,   PrintParallel,
                                    OpenParallel, "parallel:LPT1", "a parallel port"};

} // namespace quillor::cli
