// The --port text of the quillor command, parsed as the command parses it.
// A text that parses prints back, with PortText, to a text that parses to
// the same port, of the same kind with the same settings, and prints the
// same again; a text that does not parse is refused with a reason, on one
// line unless the text itself holds a line break. Nothing throws.
//
// Input: the --port text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "device_port.h"
#include "fuzz_check.h"
#include "port_locator.h"
#include "serial_port.h"
#include "sim_port.h"
#include "tcp_port.h"

namespace {

using quillor::cli::PortLocator;
using quillor::fuzz::Require;

bool SameFaults(const quillor::sim::Faults &a, const quillor::sim::Faults &b)
{
    for (std::size_t i = 0; i < quillor::sim::kFaultRowCount; ++i) {
        const quillor::sim::FaultRow &row = quillor::sim::kFaultRows[i];
        if ((row.count != nullptr && a.*row.count != b.*row.count) ||
            (row.flag != nullptr && a.*row.flag != b.*row.flag) ||
            (row.optionalCount != nullptr && a.*row.optionalCount != b.*row.optionalCount)) {
            return false;
        }
    }
    return true;
}

// The same kind of port with the same settings.
bool SamePort(const PortLocator &a, const PortLocator &b)
{
    if (a.scheme != b.scheme) {
        return false;
    }
    if (const auto *sim = a.As<quillor::cli::SimSettings>()) {
        const auto *other = b.As<quillor::cli::SimSettings>();
        return other != nullptr && sim->statePath == other->statePath &&
               sim->pagesDir == other->pagesDir && SameFaults(sim->faults, other->faults);
    }
    if (const auto *tcp = a.As<quillor::cli::TcpSettings>()) {
        const auto *other = b.As<quillor::cli::TcpSettings>();
        return other != nullptr && tcp->host == other->host && tcp->port == other->port;
    }
    if (const auto *serial = a.As<quillor::cli::SerialSettings>()) {
        const auto *other = b.As<quillor::cli::SerialSettings>();
        return other != nullptr && serial->path == other->path && serial->baud == other->baud &&
               serial->parity == other->parity && serial->flow == other->flow &&
               serial->stopBits == other->stopBits;
    }
    if (const auto *device = a.As<quillor::cli::DeviceSettings>()) {
        const auto *other = b.As<quillor::cli::DeviceSettings>();
        return other != nullptr && device->path == other->path;
    }
    Require(false, "every kind of port is compared");
    return false;
}

bool OneLine(const std::string &text) { return text.find_first_of("\r\n") == std::string::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    const std::optional<PortLocator> locator = quillor::cli::ParsePortLocator(text, error);
    if (!locator) {
        Require(!error.empty(), "a refused port comes with a reason");
        Require(!OneLine(text) || OneLine(error), "the reason is one line");
        return 0;
    }
    Require(locator->scheme != nullptr && locator->settings != nullptr && locator->text == text,
            "a parsed port has its kind, its settings and its text");

    const std::string printed = quillor::cli::PortText(*locator);
    std::string reparseError;
    const std::optional<PortLocator> again = quillor::cli::ParsePortLocator(printed, reparseError);
    if (!again) {
        std::fprintf(stderr, "%s prints as %s, which is refused: %s\n", text.c_str(),
                     printed.c_str(), reparseError.c_str());
    }
    Require(again.has_value(), "the printed port parses");
    Require(SamePort(*locator, *again), "the printed port parses to the same port");
    Require(quillor::cli::PortText(*again) == printed, "the printed port prints the same");
    return 0;
}
