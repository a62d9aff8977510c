// The DeviceSource of a running Windows: SetupAPI for the device interfaces
// of COM ports and USB printers, QueryDosDevice for the COM names. Every
// name is read as UTF-16 and given on as UTF-8, the text that the ports open
// again through the same wide functions.
#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "handle_port_win32.h"
#include "wide_text_win32.h"
#include "windows_ports.h"

namespace quillor::cli {
namespace {

// The device interface classes, as usbprint.h and ntddser.h name them (their
// headers define them only with initguid.h in one place).
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kUsbPrintInterface = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

// A device's name in the system's language (a friendly name, a description),
// read as UTF-16: the output is UTF-8.
std::string RegistryText(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property)
{
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                           reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof text[0], nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return tools::Utf8FromWide(text);
}

// A COM port's name ("COM3") from its device's registry key.
std::string PortName(HDEVINFO devices, SP_DEVINFO_DATA &device)
{
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof name[0];
    DWORD type = 0;
    LONG read =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? tools::Utf8FromWide(name) : std::string();
}

bool Interfaces(const GUID &kind, bool comPorts, std::vector<DeviceInterface> &out,
                std::string &error)
{
    out.clear();
    HDEVINFO devices =
        SetupDiGetClassDevsW(&kind, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE) {
        error = "SetupAPI cannot list the devices: " + WindowsErrorText(GetLastError());
        return false;
    }
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(devices, nullptr, &kind, index, &entry);
         ++index) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(devices, &entry, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            continue;
        }
        std::vector<std::uint8_t> storage(size);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailW(devices, &entry, detail, size, nullptr, &device)) {
            continue;
        }
        DeviceInterface found;
        found.path = tools::Utf8FromWide(detail->DevicePath);
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(devices, &device, instance,
                                        sizeof instance / sizeof instance[0] - 1, nullptr)) {
            found.instanceId = tools::Utf8FromWide(instance);
        }
        found.friendlyName = RegistryText(devices, device, SPDRP_FRIENDLYNAME);
        if (found.friendlyName.empty()) {
            found.friendlyName = RegistryText(devices, device, SPDRP_DEVICEDESC);
        }
        if (comPorts) {
            found.portName = PortName(devices, device);
        }
        out.push_back(found);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return true;
}

class SetupApiSource : public DeviceSource {
public:
    bool ComPorts(std::vector<DeviceInterface> &out, std::string &error) override
    {
        return Interfaces(kComPortInterface, true, out, error);
    }

    bool UsbPrinters(std::vector<DeviceInterface> &out, std::string &error) override
    {
        return Interfaces(kUsbPrintInterface, false, out, error);
    }

    std::vector<std::string> ComDeviceNames() override
    {
        std::vector<wchar_t> names(64 * 1024);
        DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
        std::vector<std::string> found;
        for (DWORD at = 0; at < length && names[at] != L'\0';) {
            std::wstring name(&names[at]);
            at += static_cast<DWORD>(name.size()) + 1;
            if (name.size() > 3 &&
                (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"com") == 0)) {
                found.push_back(tools::Utf8FromWide(name));
            }
        }
        return found;
    }
};

} // namespace

DeviceSource &SystemDeviceSource()
{
    static SetupApiSource source;
    return source;
}

} // namespace quillor::cli
