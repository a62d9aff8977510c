// Faults that the virtual printer can be told to show, each switched on by
// itself. The printer model acts on the reply faults and on the drop; its
// fronts act on busy answers and partial writes, which belong to the
// transport.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillor::sim {

struct Faults {
    // In process: the first N writes are answered busy and take nothing.
    // Over a stream (TCP, terminal): the printer takes no data for N times
    // 500 ms at the start of each connection.
    unsigned busyWrites = 0;
    // In process: a write takes at most N bytes. Over a stream: the printer
    // reads at most N bytes at a time. 0: no limit.
    unsigned partialWrite = 0;
    // No reply at all, neither to a value request nor to entering user
    // setting mode.
    bool noReply = false;
    // A value reply carries another setting number than the one requested.
    bool otherSetting = false;
    // A value reply has a space where its separator 1Fh belongs.
    bool garbledReply = false;
    // Entering user setting mode is answered with 15h 00h instead of the
    // acknowledgement, and the printer stays in normal mode.
    bool noAcknowledgement = false;
    // The connection drops when command N+1 of the connection begins (text
    // runs are not counted); no reply is sent after that.
    std::optional<unsigned> dropAfter;

    bool Any() const;
};

struct FaultInfo {
    const char *name;  // as written on command lines: "busy", "no-reply", ...
    const char *value; // the value's name, or nullptr for a switch
    const char *help;
};

// The faults by name, ending with a row whose name is nullptr.
extern const FaultInfo kFaultInfo[];

// Switches on one fault by its name, with its value (empty for a switch).
// Returns an error text, or an empty string on success.
std::string SetFault(Faults &faults, const std::string &name, const std::string &value);

// "busy=6 no-reply", or "none".
std::string DescribeFaults(const Faults &faults);

} // namespace quillor::sim
