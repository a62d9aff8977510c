// A serial printer on Windows: COM3, \\.\COM12 or serial:COM3?OPTIONS, opened
// through the Win32 communications API with 8 data bits and the speed,
// parity, stop bits and flow control of the options.
#include <cctype>
#include <cstring>
#include <memory>

#include <windows.h>

#include "handle_port_win32.h"
#include "serial_options.h"
#include "serial_port.h"

namespace quillor::cli {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// "COM" and a number from 1 to 255, in any case.
bool IsComName(const std::string &name)
{
    if (name.size() < 4 || name.size() > 6) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return false;
        }
    }
    unsigned number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return name[3] != '0' && number >= 1 && number <= 255;
}

// COM3 or \\.\COM3, without the options: the COM name, else empty.
std::string ComNameOf(const std::string &head)
{
    std::string name = head.compare(0, std::strlen(kDevicePrefix), kDevicePrefix) == 0
                           ? head.substr(std::strlen(kDevicePrefix))
                           : head;
    return IsComName(name) ? name : std::string();
}

bool IsComPort(const std::string &text)
{
    return !ComNameOf(text.substr(0, text.find('?'))).empty();
}

std::unique_ptr<PortSettings> ParseSerial(const std::string &text, std::string &error)
{
    auto settings = std::make_unique<SerialSettings>();
    std::string head = text.substr(0, text.find('?'));
    if (head.compare(0, std::strlen(kSerialScheme.prefix), kSerialScheme.prefix) == 0) {
        head = head.substr(std::strlen(kSerialScheme.prefix));
    }
    std::string name = ComNameOf(head);
    if (name.empty()) {
        error = "serial: needs a COM port, e.g. COM3, \\\\.\\COM12 or serial:COM3?baud=38400 "
                "(quillor ports lists them)";
        return nullptr;
    }
    for (char &c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    settings->path = name;
    if (!ParseSerialOptions(text, *settings, error)) {
        return nullptr;
    }
    return settings;
}

std::string PrintSerial(const PortSettings &settings)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    return kSerialScheme.prefix + serial.path + PrintSerialOptions(serial);
}

std::unique_ptr<Port> OpenSerial(const PortSettings &settings, int timeoutMs, std::string &error)
{
    const auto &serial = static_cast<const SerialSettings &>(settings);
    return OpenSerialPort(serial.path, serial, timeoutMs, error);
}

// 8 data bits, binary, and the speed, parity, stop bits and flow control of
// settings; DTR and RTS on unless RTS paces the printer.
void SetLine(DCB &line, const SerialSettings &settings)
{
    line.BaudRate = settings.baud;
    line.ByteSize = 8;
    line.fBinary = TRUE;
    line.fParity = settings.parity != Parity::None ? TRUE : FALSE;
    line.Parity = settings.parity == Parity::Even  ? EVENPARITY
                  : settings.parity == Parity::Odd ? ODDPARITY
                                                   : NOPARITY;
    line.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fOutxCtsFlow = settings.flow == Flow::Hardware ? TRUE : FALSE;
    line.fRtsControl = settings.flow == Flow::Hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    line.fOutX = settings.flow == Flow::Software ? TRUE : FALSE;
    line.fInX = settings.flow == Flow::Software ? TRUE : FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
}

std::string OpenError(const std::string &name, DWORD error)
{
    std::string text = "cannot open " + name + ": " + WindowsErrorText(error);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return text + " (no such COM port: is the printer or its adapter plugged in? quillor "
                      "ports lists the COM ports)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return text + " (another program holds it, perhaps the printer's driver or a terminal)";
    default:
        return text;
    }
}

} // namespace

const PortScheme kSerialScheme = {
    "serial:",
    ParseSerial,
    PrintSerial,
    OpenSerial,
    "COM3, \\\\.\\COM12 or serial:COM3?baud=38400+parity=none+flow=rts",
    "a serial port, options as CUPS writes them",
    IsComPort};

std::unique_ptr<Port> OpenSerialPort(const std::string &path, const SerialSettings &settings,
                                     int timeoutMs, std::string &error)
{
    if (!IsSerialSpeed(settings.baud)) {
        error = "cannot set up " + path + ": " + std::to_string(settings.baud) +
                " is not a speed a serial port offers";
        return nullptr;
    }
    // COM10 and above are reached only through \\.\; the lower ones too.
    HANDLE handle = OpenDeviceHandle(kDevicePrefix + path, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        error = OpenError(path, GetLastError());
        return nullptr;
    }
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(handle, &line)) {
        error = path + " is not a serial port (" + WindowsErrorText(GetLastError()) + ")";
        CloseHandle(handle);
        return nullptr;
    }
    SetLine(line, settings);
    // A read returns at once with what has arrived, so that the port waits
    // for a reply in steps of its own until its deadline; a write gives up
    // after the port's timeout.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(timeoutMs);
    if (!SetCommState(handle, &line) || !SetCommTimeouts(handle, &timeouts)) {
        error = "cannot set up " + path + ": " + WindowsErrorText(GetLastError());
        CloseHandle(handle);
        return nullptr;
    }
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::make_unique<HandlePort>(handle, HandlePort::Kind::Serial, "serial:" + path,
                                        timeoutMs);
}

} // namespace quillor::cli
