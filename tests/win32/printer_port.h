// A port for the Windows test programs that answers like a printer: it
// acknowledges user setting mode, keeps the values that a set-values command
// carries and answers value requests from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Quillor.h"

namespace quillor::win32test {

struct Printer {
    std::string written;   // everything written, in order
    std::string sinceRead; // written since the last read
    std::uint16_t values[256] = {};
    int prepares = 0;
    int reads = 0;
};

inline Printer g_printer;

inline std::uint32_t QUILLOR_CALL PortPrepare()
{
    ++g_printer.prepares;
    return QUILLOR_PORT_OK;
}

inline std::uint32_t QUILLOR_CALL PortWrite(const std::uint8_t *data, std::uint32_t length,
                                            std::uint32_t *count, std::int32_t timeout)
{
    if (timeout != -1 || *count != 0) {
        return QUILLOR_PORT_IO_ERROR;
    }
    const std::string bytes(reinterpret_cast<const char *>(data), length);
    g_printer.written += bytes;
    g_printer.sinceRead += bytes;
    // GS ( E pL pH 05, then 3 bytes per setting.
    if (length >= 9 && bytes.compare(0, 3, "\x1D\x28\x45") == 0 && data[5] == 0x05) {
        for (std::uint32_t at = 6; at + 3 <= length; at += 3) {
            g_printer.values[data[at]] =
                static_cast<std::uint16_t>(data[at + 1] | (data[at + 2] << 8));
        }
    }
    *count = length;
    return QUILLOR_PORT_OK;
}

inline std::uint32_t QUILLOR_CALL PortRead(std::uint8_t *buffer, std::uint32_t capacity,
                                           std::uint32_t *count, std::int32_t timeout)
{
    ++g_printer.reads;
    if (capacity != 128 || timeout != -1) {
        return QUILLOR_PORT_IO_ERROR;
    }
    std::string reply;
    const std::string &request = g_printer.sinceRead;
    if (request.size() >= 8 &&
        request.compare(request.size() - 8, 8, std::string("\x1D\x28\x45\x03\x00\x01IN", 8)) == 0) {
        reply = std::string("\x37\x20\x00", 3);
    } else if (request.size() >= 7 && request[request.size() - 2] == 0x06) {
        const auto setting = static_cast<std::uint8_t>(request.back());
        reply = "7'" + std::to_string(setting) + "\x1F" + std::to_string(g_printer.values[setting]);
        reply.push_back('\0');
    }
    g_printer.sinceRead.clear();
    std::memcpy(buffer, reply.data(), reply.size());
    *count = static_cast<std::uint32_t>(reply.size());
    return reply.empty() ? QUILLOR_PORT_TIMEOUT : QUILLOR_PORT_OK;
}

} // namespace quillor::win32test
