// The printer ports that Windows knows, for quillor ports: the COM ports with
// their friendly names, and the USB printer-class devices with vendor id,
// product id and serial number. The SetupAPI calls sit behind DeviceSource,
// so that tests drive the listing with devices of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillor::cli {

// One device interface as SetupAPI reports it.
struct DeviceInterface {
    std::string path;         // the interface's path, which CreateFile opens
    std::string instanceId;   // "USB\VID_0519&PID_2013\ABC123"
    std::string friendlyName; // "Communications Port (COM1)"; may be empty
    std::string portName;     // a COM port's "COM1"; empty for other devices
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // The COM ports present (GUID_DEVINTERFACE_COMPORT); false with a reason.
    virtual bool ComPorts(std::vector<DeviceInterface> &out, std::string &error) = 0;
    // The USB printer-class devices present (GUID_DEVINTERFACE_USBPRINT).
    virtual bool UsbPrinters(std::vector<DeviceInterface> &out, std::string &error) = 0;
    // The DOS device names that are COM ports ("COM9"), also those without a
    // device node of their own, as Wine maps them.
    virtual std::vector<std::string> ComDeviceNames() = 0;
};

// What a USB device's instance id tells of it.
struct UsbIdentity {
    unsigned vendorId = 0;
    unsigned productId = 0;
    std::string serial; // empty when the device has none (Windows makes one up with '&')
};

// "USB\VID_0519&PID_2013\ABC123" (in any case); nullopt for another bus.
std::optional<UsbIdentity> ParseUsbInstanceId(const std::string &instanceId);

struct ListedPort {
    std::string port; // what --port takes
    std::string kind; // "serial" or "usb"
    std::string description;
    std::optional<UsbIdentity> usb;
};

// COM ports by number, then USB printers; false with a reason when Windows
// could not be asked.
bool ListWindowsPorts(DeviceSource &source, std::vector<ListedPort> &ports, std::string &error);

// The source that asks SetupAPI and the DOS device names.
DeviceSource &SystemDeviceSource();

} // namespace quillor::cli
