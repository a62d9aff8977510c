// The contract of every port over a byte stream, on every platform: one table
// of printers that misbehave and what the port answers each of them, with
// and without the command's deadline. The native tests run it against the
// POSIX ports (TCP, a serial terminal, a terminal as a device file), the
// Windows tests against the socket and COM ports under Wine; the same table,
// the same statuses and messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port.h"

namespace quillor::test {

// The transports that a case applies to.
enum Transports : unsigned {
    kNetwork = 1,  // TCP
    kSerial = 2,   // a serial port, with XON/XOFF flow control for HoldTheLine
    kTerminal = 4, // a terminal opened as a device file
    kEvery = kNetwork | kSerial | kTerminal,
};

// What the port is asked.
enum class Script {
    // Four commands, each: Prepare, the request for setting 111, then reads
    // until the reply ends (its NUL), is longer than any reply, or a call
    // fails.
    Request,
    // Prepare, then writes of 4 KiB until one fails, as a long page does.
    Stuff,
};

inline constexpr std::uint32_t kUnchecked = 0xFFFFFFFFu;

// The port's own timeout in every case.
inline constexpr int kContractTimeoutMs = 300;

struct ContractCase {
    const char *name;
    const char *printer; // a Misbehaviour's name
    Script script;
    int deadlineMs; // 0: none
    unsigned transports;
    std::uint32_t status; // of the call that ends the script
    const char *message;  // in the port's LastError after it, with the port's name before it
    const char *hint;     // also in it over the network; may be null
    std::uint32_t
        thenStatus;       // of a Prepare after it: a closed line stays closed, a deadline passed
    const char *received; // what LastReceived starts with after it; null: not checked
};

extern const std::vector<ContractCase> kPortContract;

// What the port answered.
struct ContractRun {
    std::uint32_t status = 0;
    std::string error;
    std::string received;
    std::uint32_t thenStatus = 0;
    std::string thenError;
};

// Runs c's script against port, which the case's printer serves, with the
// deadline (if any) counted from now.
ContractRun RunContract(cli::Port &port, const ContractCase &c);

// Every difference between run and c for a port named portName over a
// network (or not), one line each; empty when the port keeps the contract.
std::string ContractBreaches(const ContractCase &c, const ContractRun &run,
                             const std::string &portName, bool network);

} // namespace quillor::test
