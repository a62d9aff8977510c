// A USB printer-class device on Windows, named by the path of its device
// interface (GUID_DEVINTERFACE_USBPRINT) as quillor ports lists it, or by any
// other \\?\ path, opened with CreateFileW and read and written both ways.
#include <cstring>
#include <memory>

#include <windows.h>

#include "device_port.h"
#include "file_port_check.h"
#include "handle_port_win32.h"

namespace quillor::cli {
namespace {

std::unique_ptr<PortSettings> ParseDevice(const std::string &text, std::string &error)
{
    // The '?' of the prefix is not an option's start.
    if (text.find('?', std::strlen(kDeviceScheme.prefix)) != std::string::npos) {
        error = "a USB printer's path takes no options";
        return nullptr;
    }
    if (text.size() <= 4) {
        error = "needs the path of a USB printer's device interface: quillor ports lists them";
        return nullptr;
    }
    error = RegularFilePortError(text);
    if (!error.empty()) {
        return nullptr;
    }
    auto settings = std::make_unique<DeviceSettings>();
    settings->path = text;
    return settings;
}

std::string PrintDevice(const PortSettings &settings)
{
    return static_cast<const DeviceSettings &>(settings).path;
}

std::unique_ptr<Port> OpenDevice(const PortSettings &settings, int timeoutMs, std::string &error)
{
    return OpenDevicePort(static_cast<const DeviceSettings &>(settings).path, timeoutMs, error);
}

} // namespace

const PortScheme kDeviceScheme = {"\\\\?\\",
                                  ParseDevice,
                                  PrintDevice,
                                  OpenDevice,
                                  "a USB printer's \\\\?\\usb#... path as quillor ports lists it",
                                  ""};

std::string DeviceOpenError(const std::string &path, int error)
{
    std::string text = "cannot open " + path + ": " + WindowsErrorText(static_cast<DWORD>(error));
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return text + " (is the printer plugged in and switched on? quillor ports lists the USB "
                      "printers that Windows sees)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return text + " (another program, perhaps the print spooler, holds it)";
    default:
        return text;
    }
}

std::unique_ptr<Port> OpenDevicePort(const std::string &path, int timeoutMs, std::string &error)
{
    HANDLE handle = OpenDeviceHandle(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
        error = DeviceOpenError(path, static_cast<int>(GetLastError()));
        return nullptr;
    }
    // A file on a disk, however it was named, is no printer.
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        error = RegularFileOpenedError(path);
        return nullptr;
    }
    return std::make_unique<HandlePort>(handle, HandlePort::Kind::Device, path, timeoutMs);
}

} // namespace quillor::cli
