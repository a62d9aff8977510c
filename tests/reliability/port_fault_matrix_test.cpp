// Port faults at every call of every run shape of every operation, compared
// with a model of each operation's steps: the result, the calls made
// afterwards, the progress, the waits and the record's fields.
//
// A run is a list of steps: a send is a prepare and writes, a receive reads.
// A case gives one step a shape (the calls before the fault within the step:
// partial writes, busy answers, reply pieces, empty timeouts) and a fault at
// the call after them; or an allocation failure and a port fault in two
// steps. Every status, busy beyond the retry limit, a timeout with and
// without bytes, the host closing the port and a failed growth of the reply
// buffer are injected.
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "support/operation_fixture.h"

namespace quillor::test {
namespace {

constexpr std::uint16_t kUntouched = 0xEEEE;
constexpr std::size_t kMaxReads = 16;    // reads of one receive
constexpr std::size_t kBusyLimit = 5;    // busy answers retried in a row
constexpr std::size_t kReplyLength = 16; // padded, so that it comes in up to 16 pieces
constexpr std::uint8_t kPadding = 0x41;  // ignored in front of a reply

enum class StepKind { Send, Receive };

struct Step {
    StepKind kind;
    std::size_t commandLength = 0; // send
    bool readsValue = false;       // receive: a value reply, else the acknowledgement
    std::size_t field = 0;         // GetFontSetting: the record field the group reads
    Bytes reply;                   // receive: the padded reply
    Percents progressOnStop;       // operations that stop at a failed step
    // Allocations between the previous step's last call and this step's
    // first, the step's own (its command or reply chunk) last; 0 for a send
    // from bytes that already exist.
    std::size_t allocationsBefore = 0;
};

struct Variant {
    std::string name;
    std::function<std::int32_t(QuillorHandle, FontSetting &)> run;
    std::vector<Step> steps;
    bool continuesAfterFailure = false; // GetFontSetting: a failed read skips its group only
    Percents success;
    std::uint32_t mask = 0; // GetFontSetting: the fields it reads
    bool allShapes = true;  // every shape, or the shortest run only
};

std::string Hex(std::uint32_t mask)
{
    std::ostringstream text;
    text << std::hex << std::uppercase << mask;
    return text.str();
}

// A reply behind padding, which the parsers skip, so that it can come in up
// to 16 one-byte pieces.
Bytes Padded(Bytes reply)
{
    Bytes padded(kReplyLength - reply.size(), kPadding);
    padded.insert(padded.end(), reply.begin(), reply.end());
    return padded;
}

Step Send(const Bytes &command, Percents progressOnStop, std::size_t allocationsBefore = 1)
{
    return {StepKind::Send,   command.size(), false, 0, {}, std::move(progressOnStop),
            allocationsBefore};
}

Step Receive(Bytes reply, bool readsValue, Percents progressOnStop)
{
    return {StepKind::Receive,         0, readsValue, 0, Padded(std::move(reply)),
            std::move(progressOnStop), 1};
}

struct ReadRow {
    std::uint32_t mask;
    std::uint8_t setting;
};
const ReadRow kReadOrder[] = {{QUILLOR_VALID_SETTING111, 111},
                              {QUILLOR_VALID_SETTING112, 112},
                              {QUILLOR_VALID_SETTING8, 8},
                              {QUILLOR_VALID_SETTING9, 9}};

// Reading with each mask: which requests go out and which fields are kept
// depend on the mask, what happens within one step does not, so the shapes
// beyond the shortest run are taken with all four values only.
Variant Reading(std::uint32_t mask)
{
    Variant variant{"Get" + Hex(mask),
                    [mask](QuillorHandle engine, FontSetting &record) {
                        record = {kUntouched, kUntouched, kUntouched, kUntouched, mask};
                        return GetFontSetting(engine, &record);
                    },
                    {},
                    true,
                    kReadProgress,
                    mask,
                    mask == QUILLOR_VALID_ALL};
    for (std::size_t k = 0; k < 4; ++k) {
        if ((mask & kReadOrder[k].mask) == 0) {
            continue;
        }
        // After a received reply its buffer's growth comes first.
        Step send = Send(Request(kReadOrder[k].setting), {}, variant.steps.empty() ? 1 : 2);
        Step receive = Receive(FakePrinter::ValueReply(kReadOrder[k].setting, k + 1), true, {});
        send.field = receive.field = k;
        variant.steps.push_back(send);
        variant.steps.push_back(receive);
    }
    return variant;
}

// Writing: the same call sequence whatever the mask, with a values command of
// 3 bytes per value; one mask per number of values.
Variant Writing(std::uint32_t mask, std::size_t values)
{
    const std::uint32_t header = 6;
    return {"Set" + Hex(mask),
            [mask](QuillorHandle engine, FontSetting &record) {
                record = {3, 4, 1, 2, mask};
                return SetFontSetting(engine, &record);
            },
            {Send(kInitialize, kWriteProgressOnStop[1], 3),
             Send(kEnter, kWriteProgressOnStop[2]),
             Receive(FakePrinter::kAcknowledgement, false, kWriteProgressOnStop[2]),
             {StepKind::Send, header + 3 * values, false, 0, {}, kWriteProgressOnStop[3], 0},
             Send(kLeave, kWriteProgressOnStop[4])},
            false,
            kWriteProgress};
}

Variant Printing(std::int32_t fontA, std::int32_t fontB)
{
    const std::size_t sample = [&] {
        FakePort probe;
        QuillorHandle other = Initialize(&probe.Table());
        Print(other, 1, 0);
        Finalize(&other);
        return probe.Writes().at(2).size();
    }();
    Variant variant{
        std::string("Print") + (fontA != 0 ? "A" : "") + (fontB != 0 ? "B" : "") +
            (fontA == 0 && fontB == 0 ? "None" : ""),
        [fontA, fontB](QuillorHandle engine, FontSetting &) { return Print(engine, fontA, fontB); },
        {Send(kInitialize, {0}), Send(kCancelKanji, {0, 10})},
        false,
        kPrintProgress};
    if (fontA != 0) {
        variant.steps.push_back(Send(Bytes(sample), {0, 10, 20}));
    }
    if (fontB != 0) {
        if (fontA != 0) {
            variant.steps.push_back(Send(kLineFeed, {0, 10, 20, 50}, 0));
        }
        variant.steps.push_back(Send(Bytes(sample), {0, 10, 20, 50}));
    }
    variant.steps.push_back(Send(kCut, {0, 10, 20, 50, 90}));
    variant.steps.push_back(Send(kInitialize, {0, 10, 20, 50, 90}));
    return variant;
}

const std::vector<Variant> &Variants()
{
    static const std::vector<Variant> variants = [] {
        std::vector<Variant> all;
        for (std::uint32_t bits = 1; bits < 16; ++bits) {
            std::uint32_t mask = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                mask |= (bits >> k & 1u) != 0 ? kReadOrder[k].mask : 0;
            }
            all.push_back(Reading(mask));
        }
        all.push_back(Writing(QUILLOR_VALID_ALL, 4));
        all.push_back(Writing(QUILLOR_VALID_SETTING111, 1));
        all.push_back(Writing(QUILLOR_VALID_SETTING112 | QUILLOR_VALID_SETTING9, 2));
        all.push_back(Writing(QUILLOR_VALID_ALL & ~QUILLOR_VALID_SETTING8, 3));
        all.push_back(Printing(1, 1));
        all.push_back(Printing(1, 0));
        all.push_back(Printing(0, 1));
        all.push_back(Printing(0, 0));
        return all;
    }();
    return variants;
}

// The calls within one step before the fault.
enum class Shape {
    Prepare,            // send: the prepare itself
    FirstWrite,         // send: the first write
    AfterPartial,       // send: `count` writes took one byte each
    AfterBusy,          // send: `count` busy answers
    AfterPartialBusy,   // send: a write took one byte, the next was busy
    FirstRead,          // receive: the first read
    AfterPieces,        // receive: `count` pieces of the reply arrived
    AfterEmptyTimeouts, // receive: `count` reads timed out with nothing
};

enum class FaultKind {
    None,             // the shape alone: the step goes on as the line allows
    Status,           // the call answers `status`; a write takes nothing
    BusyBeyondLimit,  // every write from here on is busy
    TimeoutWithBytes, // a read times out with part of a reply
    ClosePort,        // the host closes the port just before the call
    GrowthFails,      // a read's piece arrives, the reply buffer cannot grow
};

struct Fault {
    FaultKind kind;
    std::uint32_t status = 0;
};

// Where an allocation fails: a step's command, its reply chunk or its reply
// buffer after the first piece, or the allocations before the first step.
enum class AllocationSite { Command, Chunk, Reply };

struct Case {
    std::size_t variant;
    std::size_t step;
    Shape shape;
    std::size_t count;
    Fault fault;
    std::optional<std::pair<std::size_t, AllocationSite>> allocation; // step and site
    std::size_t allocationIndex = 1; // for Command: which allocation before the step fails
};

std::size_t PreCalls(Shape shape, std::size_t count)
{
    switch (shape) {
    case Shape::Prepare:
    case Shape::FirstRead:
        return 0;
    case Shape::FirstWrite:
        return 1;
    case Shape::AfterPartial:
    case Shape::AfterBusy:
        return 1 + count;
    case Shape::AfterPartialBusy:
        return 3;
    case Shape::AfterPieces:
    case Shape::AfterEmptyTimeouts:
        return count;
    }
    return 0;
}

std::int32_t Mapped(std::uint32_t status)
{
    switch (status) {
    case QUILLOR_PORT_IO_ERROR:
    case QUILLOR_PORT_CLOSED:
        return QUILLOR_ERR_PORT_IO;
    case QUILLOR_PORT_TIMEOUT:
        return QUILLOR_ERR_TIMEOUT;
    case QUILLOR_PORT_NO_MEMORY:
        return QUILLOR_ERR_NO_MEMORY;
    case QUILLOR_PORT_DEVICE_ERROR_5:
    case QUILLOR_PORT_DEVICE_ERROR_6:
    case QUILLOR_PORT_BUSY:
    case QUILLOR_PORT_DEVICE_ERROR_8:
    case QUILLOR_PORT_DEVICE_ERROR_9:
    case QUILLOR_PORT_DEVICE_ERROR_A:
        return QUILLOR_ERR_DEVICE;
    default:
        return QUILLOR_ERR_PORT; // not open, and unknown statuses
    }
}

// What one step does: its result, its port calls and its waits.
struct StepOutcome {
    std::int32_t result = QUILLOR_OK;
    std::size_t calls = 0;
    std::size_t pauses = 0;
    bool closed = false; // the port is closed from here on
};

StepOutcome Normal(const Step &step) { return {QUILLOR_OK, step.kind == StepKind::Send ? 2u : 1u}; }

StepOutcome SendOutcome(Shape shape, std::size_t count, const Fault &fault)
{
    const std::size_t pre = PreCalls(shape, count);
    const std::size_t busies = shape == Shape::AfterBusy          ? count
                               : shape == Shape::AfterPartialBusy ? 1
                                                                  : 0;
    switch (fault.kind) {
    case FaultKind::None:
        return {QUILLOR_OK, pre + 1, busies}; // the next write takes the rest
    case FaultKind::ClosePort:
        return {QUILLOR_ERR_PORT, pre, busies, true};
    case FaultKind::BusyBeyondLimit:
        // Busy answers in a row since the last progress count to the limit.
        return {QUILLOR_ERR_DEVICE, pre + kBusyLimit + 1 - busies, kBusyLimit};
    case FaultKind::Status:
        if (shape != Shape::Prepare && fault.status == QUILLOR_PORT_BUSY) {
            return {QUILLOR_OK, pre + 2, busies + 1}; // retried after a pause
        }
        return {Mapped(fault.status), pre + 1, busies};
    case FaultKind::TimeoutWithBytes:
    case FaultKind::GrowthFails:
        break;
    }
    ADD_FAILURE() << "no such send fault";
    return {};
}

StepOutcome ReceiveOutcome(const Step &step, Shape shape, std::size_t count, const Fault &fault)
{
    const std::size_t pre = PreCalls(shape, count);
    const bool holdsBytes = shape == Shape::AfterPieces;
    // Part of a reply ends the receive: no terminator behind it.
    const std::int32_t partial = step.readsValue ? QUILLOR_ERR_MALFORMED_REPLY : QUILLOR_ERR_DEVICE;
    switch (fault.kind) {
    case FaultKind::None:
        if (pre == kMaxReads) {
            return {partial, pre}; // the reads ran out before the terminator
        }
        return {QUILLOR_OK, pre + 1}; // the rest of the reply arrives
    case FaultKind::ClosePort:
        return {QUILLOR_ERR_PORT, pre, 0, true};
    case FaultKind::GrowthFails:
        return {QUILLOR_ERR_NO_MEMORY, pre + 1};
    case FaultKind::TimeoutWithBytes:
        return {partial, pre + 1};
    case FaultKind::Status:
        if (fault.status != QUILLOR_PORT_TIMEOUT) {
            return {Mapped(fault.status), pre + 1};
        }
        if (holdsBytes) {
            return {partial, pre + 1};
        }
        if (pre + 1 == kMaxReads) {
            return {QUILLOR_ERR_TIMEOUT, pre + 1}; // nothing came in any read
        }
        return {QUILLOR_OK, pre + 2}; // nothing yet: read again
    case FaultKind::BusyBeyondLimit:
        break;
    }
    ADD_FAILURE() << "no such receive fault";
    return {};
}

// What an allocation failure does to its step, if it comes before the port
// fault of the same step.
StepOutcome AllocationOutcome(AllocationSite site)
{
    return {QUILLOR_ERR_NO_MEMORY, site == AllocationSite::Reply ? 1u : 0u};
}

// The whole run as the model has it.
struct RunOutcome {
    std::int32_t result = QUILLOR_OK;
    std::size_t calls = 0;
    std::size_t pauses = 0;
    Percents progress;
    std::vector<bool> lost = std::vector<bool>(4, false); // GetFontSetting's failed fields
    std::vector<std::size_t> stepStart;                   // the first call of each step
    std::vector<bool> stepOk;
    bool allocationReached = false; // the allocation that the case fails is made
    bool portFaultReached = false;  // the step of the port fault makes its calls
};

// Within one step the command and the chunk come before every call, the
// reply buffer after the first read, which the port fault of a pair fails.
bool PortFaultComesFirst(AllocationSite site) { return site == AllocationSite::Reply; }

RunOutcome Model(const Case &c)
{
    const Variant &variant = Variants()[c.variant];
    RunOutcome run;
    run.progress = variant.success;
    bool closed = false;
    bool skipGroupReceive = false;
    for (std::size_t s = 0; s < variant.steps.size(); ++s) {
        const Step &step = variant.steps[s];
        run.stepStart.push_back(run.calls);
        run.stepOk.push_back(false);
        if (skipGroupReceive) {
            skipGroupReceive = false; // the read of a request that failed
            continue;
        }
        StepOutcome outcome = Normal(step);
        const bool portHere = s == c.step;
        const bool allocationHere = c.allocation && c.allocation->first == s;
        if (closed) {
            outcome = {QUILLOR_ERR_PORT, 0, 0, true};
        } else if (allocationHere && !(portHere && PortFaultComesFirst(c.allocation->second))) {
            outcome = AllocationOutcome(c.allocation->second);
            run.allocationReached = true;
            // An allocation before the first command stops the operation
            // before its first step reports.
            if (s == 0 && c.allocation->second == AllocationSite::Command &&
                c.allocationIndex < step.allocationsBefore) {
                run.result = outcome.result;
                run.progress = {variant.success.front()};
                return run;
            }
        } else if (portHere) {
            run.portFaultReached = true;
            outcome = step.kind == StepKind::Send ? SendOutcome(c.shape, c.count, c.fault)
                                                  : ReceiveOutcome(step, c.shape, c.count, c.fault);
        }
        closed = closed || outcome.closed;
        run.calls += outcome.calls;
        run.pauses += outcome.pauses;
        run.stepOk.back() = outcome.result == QUILLOR_OK;
        if (outcome.result == QUILLOR_OK) {
            continue;
        }
        run.result = outcome.result;
        if (!variant.continuesAfterFailure) {
            run.progress = step.progressOnStop;
            return run;
        }
        run.lost[step.field] = true;
        skipGroupReceive = step.kind == StepKind::Send;
    }
    return run;
}

// Arms the allocation failure of a case: the allocationIndex-th allocation
// after the call before the step (or from the start) fails.
void ArmAllocation(FakePort &port, const Case &c, const RunOutcome &run)
{
    const auto [step, site] = *c.allocation;
    if (!run.allocationReached) {
        return;
    }
    if (site == AllocationSite::Reply) {
        port.BeforeCall(run.stepStart[step], [] { RecordingPlatform::FailAllocation(1); });
        return;
    }
    std::size_t n = 1;
    const Step &at = Variants()[c.variant].steps[step];
    if (site == AllocationSite::Command) {
        n = c.allocationIndex;
        // The growth of the previous reply comes first, if it grew.
        if (step > 0 && at.allocationsBefore == 2 && !run.stepOk[step - 1]) {
            n = 1;
        }
    }
    const std::size_t afterCall = run.stepStart[step];
    if (afterCall == 0) {
        RecordingPlatform::FailAllocation(n);
    } else {
        port.BeforeCall(afterCall - 1, [n] { RecordingPlatform::FailAllocation(n); });
    }
}

void ArmPortFault(FakePort &port, const Case &c, const RunOutcome &run)
{
    if (!run.portFaultReached) {
        return; // the run stops or skips the step before its calls
    }
    const Step &step = Variants()[c.variant].steps[c.step];
    const std::size_t start = run.stepStart[c.step];
    const std::size_t at = start + PreCalls(c.shape, c.count);
    // The shape's calls before the fault.
    switch (c.shape) {
    case Shape::AfterPartial:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.BeforeCall(start + 1 + k, [&port] { port.QueueWrite({QUILLOR_PORT_OK, 1u}); });
        }
        break;
    case Shape::AfterBusy:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_BUSY);
        }
        break;
    case Shape::AfterPartialBusy:
        port.BeforeCall(start + 1, [&port] { port.QueueWrite({QUILLOR_PORT_OK, 1u}); });
        port.FailCall(start + 2, QUILLOR_PORT_BUSY);
        break;
    case Shape::AfterPieces:
        // Injected, so that the printer behind the port answers the rest.
        // All 16 are padding: the reads run out before the terminator.
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + k, QUILLOR_PORT_OK,
                          Bytes{c.count == kMaxReads ? kPadding : step.reply[k]});
        }
        break;
    case Shape::AfterEmptyTimeouts:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + k, QUILLOR_PORT_TIMEOUT);
        }
        break;
    case Shape::Prepare:
    case Shape::FirstWrite:
    case Shape::FirstRead:
        break;
    }
    switch (c.fault.kind) {
    case FaultKind::None:
        if (c.shape == Shape::AfterPieces) {
            // The rest of the padded reply in one piece.
            port.FailCall(at, QUILLOR_PORT_OK,
                          Bytes(step.reply.begin() + c.count, step.reply.end()));
        }
        break;
    case FaultKind::ClosePort:
        if (at == 0) {
            port.Table().hPort = nullptr;
        } else {
            port.BeforeCall(at - 1, [&port] { port.Table().hPort = nullptr; });
        }
        break;
    case FaultKind::BusyBeyondLimit:
        // Exactly as many as fail the send, so that the next call is free.
        for (std::size_t k = 0; k < SendOutcome(c.shape, c.count, c.fault).calls - (at - start);
             ++k) {
            port.FailCall(at + k, QUILLOR_PORT_BUSY);
        }
        break;
    case FaultKind::TimeoutWithBytes:
        port.FailCall(at, QUILLOR_PORT_TIMEOUT,
                      step.readsValue ? Bytes{0x37, 0x27} : Bytes{0x37, 0x20});
        break;
    case FaultKind::GrowthFails:
        port.BeforeCall(at, [] { RecordingPlatform::FailAllocation(1); });
        port.FailCall(at, QUILLOR_PORT_OK, Bytes{step.reply[c.count]});
        break;
    case FaultKind::Status:
        port.FailCall(at, c.fault.status);
        break;
    }
}

std::string ShapeName(Shape shape, std::size_t count)
{
    const char *names[] = {"Prepare",     "FirstWrite", "AfterPartial", "AfterBusy",
                           "PartialBusy", "FirstRead",  "AfterPieces",  "AfterEmptyTimeouts"};
    return names[static_cast<int>(shape)] + (count > 0 ? std::to_string(count) : "");
}

std::string FaultName(const Fault &fault)
{
    std::ostringstream name;
    const char *names[] = {"None",  "Status",     "BusyBeyondLimit", "TimeoutWithBytes",
                           "Close", "GrowthFails"};
    name << names[static_cast<int>(fault.kind)];
    if (fault.kind == FaultKind::Status) {
        name << std::hex << std::uppercase << fault.status;
    }
    return name.str();
}

std::string CaseName(const Case &c)
{
    std::string name = Variants()[c.variant].name + "_step" + std::to_string(c.step) + "_" +
                       ShapeName(c.shape, c.count) + "_" + FaultName(c.fault);
    if (c.allocation) {
        const char *sites[] = {"Command", "Chunk", "Reply"};
        name += "_NoMemoryStep" + std::to_string(c.allocation->first) +
                sites[static_cast<int>(c.allocation->second)];
    }
    return name;
}

std::vector<Fault> StatusFaults()
{
    std::vector<Fault> faults;
    for (std::uint32_t status = QUILLOR_PORT_NOT_OPEN; status <= 0x8000000Bu; ++status) {
        faults.push_back({FaultKind::Status, status}); // 8000000B is unknown
    }
    faults.push_back({FaultKind::Status, 0x00000001u});
    return faults;
}

std::vector<Case> SingleFaultCases()
{
    std::vector<Fault> sendFaults = StatusFaults();
    sendFaults.push_back({FaultKind::ClosePort});
    std::vector<Fault> writeFaults = sendFaults;
    writeFaults.push_back({FaultKind::BusyBeyondLimit});
    std::vector<Fault> readFaults = sendFaults;
    readFaults.push_back({FaultKind::TimeoutWithBytes});
    std::vector<Fault> pieceFaults = readFaults;
    pieceFaults.push_back({FaultKind::GrowthFails});
    pieceFaults.push_back({FaultKind::None});
    std::vector<Fault> afterTimeoutFaults = readFaults;
    afterTimeoutFaults.push_back({FaultKind::None});
    std::vector<Fault> shapeFaults = writeFaults;
    shapeFaults.push_back({FaultKind::None});

    std::vector<Case> cases;
    for (std::size_t v = 0; v < Variants().size(); ++v) {
        const Variant &variant = Variants()[v];
        for (std::size_t s = 0; s < variant.steps.size(); ++s) {
            const Step &step = variant.steps[s];
            auto add = [&](Shape shape, std::size_t count, const std::vector<Fault> &faults) {
                for (const Fault &fault : faults) {
                    cases.push_back({v, s, shape, count, fault, std::nullopt});
                }
            };
            if (step.kind == StepKind::Send) {
                add(Shape::Prepare, 0, sendFaults);
                add(Shape::FirstWrite, 0, writeFaults);
                if (!variant.allShapes) {
                    continue;
                }
                // The second and third write of one send.
                for (std::size_t count = 1; count <= 2 && count < step.commandLength; ++count) {
                    add(Shape::AfterPartial, count, shapeFaults);
                }
                for (std::size_t count = 1; count <= 2; ++count) {
                    add(Shape::AfterBusy, count, shapeFaults);
                }
                if (step.commandLength > 1) {
                    add(Shape::AfterPartialBusy, 0, shapeFaults);
                }
            } else {
                add(Shape::FirstRead, 0, readFaults);
                if (!variant.allShapes) {
                    continue;
                }
                // The 2nd to 16th read of one receive, and the reads running
                // out before the terminator.
                for (std::size_t count = 1; count < kMaxReads; ++count) {
                    add(Shape::AfterPieces, count, pieceFaults);
                }
                add(Shape::AfterPieces, kMaxReads, {{FaultKind::None}});
                add(Shape::AfterEmptyTimeouts, 1, afterTimeoutFaults);
                add(Shape::AfterEmptyTimeouts, kMaxReads - 1, afterTimeoutFaults);
            }
        }
    }
    return cases;
}

// Every pair of an allocation site and a port call of the shortest run of
// each operation with all its values, the port fault one that the step does
// not survive, taken in turn from the statuses.
std::vector<Case> PairCases()
{
    std::vector<Fault> faults;
    for (const Fault &fault : StatusFaults()) {
        if (fault.status != QUILLOR_PORT_BUSY && fault.status != QUILLOR_PORT_TIMEOUT) {
            faults.push_back(fault);
        }
    }
    std::vector<Case> cases;
    std::size_t turn = 0;
    for (std::size_t v = 0; v < Variants().size(); ++v) {
        const Variant &variant = Variants()[v];
        const bool full = variant.name == "Get" + Hex(QUILLOR_VALID_ALL) ||
                          variant.name == "Set" + Hex(QUILLOR_VALID_ALL) ||
                          variant.name == "PrintAB";
        if (!full) {
            continue;
        }
        std::vector<std::pair<std::size_t, AllocationSite>> sites;
        std::vector<std::size_t> indices;
        for (std::size_t s = 0; s < variant.steps.size(); ++s) {
            const Step &step = variant.steps[s];
            if (step.kind == StepKind::Send) {
                // Before the first step: every allocation made before it.
                const std::size_t first = s == 0 ? 1 : step.allocationsBefore;
                for (std::size_t n = first; n >= 1 && n <= step.allocationsBefore; ++n) {
                    sites.push_back({s, AllocationSite::Command});
                    indices.push_back(n);
                }
            } else {
                sites.push_back({s, AllocationSite::Chunk});
                indices.push_back(1);
                sites.push_back({s, AllocationSite::Reply});
                indices.push_back(1);
            }
        }
        for (std::size_t a = 0; a < sites.size(); ++a) {
            for (std::size_t s = 0; s < variant.steps.size(); ++s) {
                const bool send = variant.steps[s].kind == StepKind::Send;
                for (const Shape shape : send
                                             ? std::vector<Shape>{Shape::Prepare, Shape::FirstWrite}
                                             : std::vector<Shape>{Shape::FirstRead}) {
                    cases.push_back(
                        {v, s, shape, 0, faults[turn++ % faults.size()], sites[a], indices[a]});
                }
            }
        }
    }
    return cases;
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases = SingleFaultCases();
    const std::vector<Case> pairs = PairCases();
    cases.insert(cases.end(), pairs.begin(), pairs.end());
    return cases;
}

void PrintTo(const Case &c, std::ostream *os) { *os << CaseName(c); }

// The model's step list is the operation's real call sequence.
TEST(PortFaultMatrixModelTest, StepsAreTheRealCallSequence)
{
    RecordingPlatform::Reset();
    for (const Variant &variant : Variants()) {
        FakePort probe;
        FakePrinter probePrinter{probe};
        QuillorHandle engine = Initialize(&probe.Table());
        FontSetting record{};
        ASSERT_EQ(variant.run(engine, record), QUILLOR_OK) << variant.name;
        Finalize(&engine);
        std::vector<PortCall> expected;
        std::vector<std::size_t> writeLengths;
        for (const Step &step : variant.steps) {
            if (step.kind == StepKind::Send) {
                expected.insert(expected.end(), {PortCall::Prepare, PortCall::Write});
                writeLengths.push_back(step.commandLength);
            } else {
                expected.push_back(PortCall::Read);
            }
        }
        std::vector<PortCall> calls;
        std::vector<std::size_t> lengths;
        for (const PortCallRecord &call : probe.Calls()) {
            calls.push_back(call.kind);
            if (call.kind == PortCall::Write) {
                lengths.push_back(call.size);
            }
        }
        EXPECT_EQ(calls, expected) << variant.name;
        EXPECT_EQ(lengths, writeLengths) << variant.name;
    }
}

class PortFaultMatrixTest : public OperationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PortFaultMatrixTest, ResultCallsProgressAndRecordFollowTheModel)
{
    const Case &c = GetParam();
    const Variant &variant = Variants()[c.variant];
    const RunOutcome expected = Model(c);
    ArmPortFault(port, c, expected);
    if (c.allocation) {
        ArmAllocation(port, c, expected);
    }

    FontSetting record{};
    const std::int32_t result = variant.run(engine, record);
    const bool allocationFailed = RecordingPlatform::FailureReached();
    RecordingPlatform::FailAllocation(0);

    EXPECT_EQ(allocationFailed,
              expected.allocationReached || c.fault.kind == FaultKind::GrowthFails);
    EXPECT_EQ(result, expected.result);
    EXPECT_EQ(port.Calls().size(), expected.calls);
    EXPECT_EQ(progress.percents, expected.progress);
    EXPECT_EQ(RecordingPlatform::Sleeps().size(), expected.pauses);
    if (variant.continuesAfterFailure) {
        const std::uint16_t fields[] = {record.wSetting111, record.wSetting112, record.wSetting8,
                                        record.wSetting9};
        for (std::size_t k = 0; k < 4; ++k) {
            const bool read = (variant.mask & kReadOrder[k].mask) != 0 && !expected.lost[k];
            EXPECT_EQ(fields[k], read ? k + 1 : kUntouched) << "field " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, PortFaultMatrixTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return CaseName(info.param);
                         });

} // namespace
} // namespace quillor::test
