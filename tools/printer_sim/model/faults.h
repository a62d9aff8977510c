// Faults that the virtual printer can be told to show, each switched on by
// itself. The printer model acts on the reply faults and on the drop; its
// fronts act on busy answers and partial writes, which belong to the
// transport.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

// One fault as the command lines name it, and the member of Faults that it
// sets: exactly one of count, flag and optionalCount is set.
struct FaultRow {
    const char *name;  // "busy", "no-reply", ...: --busy N, sim?busy=N
    const char *value; // the value's name ("N"), or nullptr for a switch
    const char *help;
    unsigned Faults::*count;
    bool Faults::*flag;
    std::optional<unsigned> Faults::*optionalCount;
    unsigned minimum; // the smallest value a count takes
};

// Every fault, in the order in which descriptions list them.
extern const FaultRow kFaultRows[];
extern const std::size_t kFaultRowCount;

// "busy, partial, no-reply, ...": every fault's name, for error messages.
std::string FaultNames();

// Switches on one fault by its name, with its value (empty for a switch).
// Returns an error text, or an empty string on success.
std::string SetFault(Faults &faults, const std::string &name, const std::string &value);

// Each fault that is on, as its command lines name it: "busy=6", "no-reply".
std::vector<std::string> FaultOptions(const Faults &faults);

// "busy=6 no-reply", or "none".
std::string DescribeFaults(const Faults &faults);

} // namespace quillor::sim
