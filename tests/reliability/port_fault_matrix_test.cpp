// Port faults at every call of every run shape of every operation, compared
// with a model of each operation's steps: the result, the calls made
// afterwards, the progress, the waits and the record's fields.
//
// A run is a list of steps: a send is a prepare and writes, a receive reads.
// A case gives one step a shape (the calls before the fault within the step:
// partial writes, busy answers with and without bytes, writes that take
// nothing, the busy count's restart, reply pieces of one, several or 128
// bytes, a NUL inside a piece, empty timeouts before pieces) and a fault at
// the call after them; a reply that arrives whole but wrong (another setting,
// garbled, no acknowledgement) after each shape; a second port fault in a
// later step; or an allocation failure and a port fault in two steps, the
// port fault also after a retried step. Every status, busy beyond the retry
// limit, writes that take nothing beyond their limit, a write that claims
// more than it was given, a busy answer that takes the rest, a timeout with
// and without bytes, a status-0 read of no byte, the host closing the port
// and a failed growth of the reply buffer are injected. Every read mask runs
// every shape, and the operations with all their values run once more with a
// progress callback that calls back into the library.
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
constexpr std::size_t kChunk = 128;      // the most that one read delivers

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
    bool reentrant = false; // the progress callback calls into the library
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
// depend on the mask; every mask runs every shape.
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
                    mask};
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
        // The operations with all their values once more, with a callback
        // that calls into the library at every report, at every call of the
        // shortest run (the shapes within a step do not meet the callback).
        for (Variant variant :
             {Reading(QUILLOR_VALID_ALL), Writing(QUILLOR_VALID_ALL, 4), Printing(1, 1)}) {
            variant.name = "Reentrant" + variant.name;
            variant.reentrant = true;
            variant.allShapes = false;
            all.push_back(std::move(variant));
        }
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
    AfterBusyPartial,   // send: `count` busy answers took one byte each
    AfterPartialBusies, // send: a write took one byte, then `count` busy answers
    BusyResetBusy,      // send: five busy answers, a write of one byte, five more busy
    AfterEmptyWrites,   // send: `count` status-0 writes took nothing
    BusyThenEmpty,      // send: five busy answers, then a status-0 write of nothing
    AfterFullChunks,    // receive: `count` reads of 128 bytes without a NUL at the end
    AfterInnerNul,      // receive: a piece that begins with a NUL and has one inside
    TimeoutsThenPieces, // receive: `count` empty timeouts, then two pieces
    EmptyResetEmpty,    // send: five empty writes, a write of one byte, five more empty
    EmptyBusyByteEmpty, // send: five empty writes, a busy answer of one byte, five more empty
};

enum class FaultKind {
    None,             // the shape alone: the step goes on as the line allows
    Status,           // the call answers `status`; a write takes nothing
    BusyBeyondLimit,  // every write from here on is busy
    TimeoutWithBytes, // a read times out with part of a reply
    ClosePort,        // the host closes the port just before the call
    GrowthFails,      // a read's piece arrives, the reply buffer cannot grow
    EmptyWrite,       // a write answers 0 and takes nothing, once
    EmptyBeyondLimit, // every write from here on answers 0 and takes nothing
    OverReport,       // a write answers 0 and claims more than it was given
    BusyTakesRest,    // a write is busy but takes everything left
    EmptyRead,        // a read answers 0 with no byte
};

struct Fault {
    FaultKind kind;
    std::uint32_t status = 0;
};

// What the reply of a receive is, when it arrives whole.
enum class ReplyKind { Good, OtherSetting, Garbled, NoAcknowledgement };

// Where an allocation fails: a step's command, its reply chunk or its reply
// buffer after the first piece, or the allocations before the first step.
enum class AllocationSite { Command, Chunk, Reply };

// A second port fault, at the first call of a later step.
struct LaterFault {
    std::size_t step;
    Fault fault;
};

struct Case {
    std::size_t variant;
    std::size_t step;
    Shape shape;
    std::size_t count;
    Fault fault;
    std::optional<std::pair<std::size_t, AllocationSite>> allocation; // step and site
    std::size_t allocationIndex = 1; // for Command: which allocation before the step fails
    std::size_t pieceSize = 1;       // AfterPieces: bytes per piece
    ReplyKind reply = ReplyKind::Good;
    std::optional<LaterFault> later;
};

// Where a send stands after its shape's calls: the calls made, the waits, the
// busy answers and the empty writes in a row that count toward their limits.
struct SendState {
    std::size_t calls;
    std::size_t pauses;
    std::size_t busyRun;
    std::size_t emptyRun;
};

SendState SendShape(Shape shape, std::size_t count)
{
    switch (shape) {
    case Shape::Prepare:
        return {0, 0, 0, 0};
    case Shape::FirstWrite:
        return {1, 0, 0, 0};
    case Shape::AfterPartial:
        return {1 + count, 0, 0, 0};
    case Shape::AfterBusy:
    case Shape::AfterBusyPartial:
        return {1 + count, count, count, 0};
    case Shape::AfterPartialBusy:
        return {3, 1, 1, 0};
    case Shape::AfterPartialBusies:
        return {2 + count, count, count, 0};
    case Shape::BusyResetBusy:
        // The write of one byte restarts the count: five more are allowed.
        return {12, 2 * kBusyLimit, kBusyLimit, 0};
    case Shape::AfterEmptyWrites:
        return {1 + count, count, 0, count};
    case Shape::BusyThenEmpty:
        // The status-0 answer restarts the busy count.
        return {7, kBusyLimit + 1, 0, 1};
    case Shape::EmptyResetEmpty:
        // A write that takes a byte restarts the count of empty writes.
        return {12, 2 * kBusyLimit, 0, kBusyLimit};
    case Shape::EmptyBusyByteEmpty:
        // So does a busy answer that takes a byte; the empty writes after it
        // restart the busy count.
        return {12, 2 * kBusyLimit + 1, 0, kBusyLimit};
    default:
        break;
    }
    ADD_FAILURE() << "no such send shape";
    return {};
}

std::size_t PreCalls(Shape shape, std::size_t count)
{
    switch (shape) {
    case Shape::FirstRead:
        return 0;
    case Shape::AfterPieces:
    case Shape::AfterEmptyTimeouts:
    case Shape::AfterFullChunks:
        return count;
    case Shape::AfterInnerNul:
        return 1;
    case Shape::TimeoutsThenPieces:
        return count + 2;
    default:
        return SendShape(shape, count).calls;
    }
}

// Whether the reads of the shape have delivered bytes of a reply.
bool HoldsBytes(Shape shape)
{
    return shape == Shape::AfterPieces || shape == Shape::AfterFullChunks ||
           shape == Shape::AfterInnerNul || shape == Shape::TimeoutsThenPieces;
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

// The reply that a receive gets when it arrives whole, padded, and what the
// operation makes of it.
Bytes ReplyStream(const Step &step, ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Good:
        return step.reply;
    case ReplyKind::OtherSetting:
        // A well-formed reply for setting 200, which no request asks for.
        return Padded(FakePrinter::ValueReply(200, 7));
    case ReplyKind::Garbled:
        return Padded({0x37, 0x27, 0x31, 0x31, 0x31, 0x1F, 0x33, 0x3A, 0x00});
    case ReplyKind::NoAcknowledgement:
        return Padded({0x37, 0x21, 0x00});
    }
    return {};
}

std::int32_t WholeReplyResult(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::Good:
        return QUILLOR_OK;
    case ReplyKind::OtherSetting:
    case ReplyKind::NoAcknowledgement:
        return QUILLOR_ERR_DEVICE;
    case ReplyKind::Garbled:
        return QUILLOR_ERR_MALFORMED_REPLY;
    }
    return QUILLOR_OK;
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
    const SendState state = SendShape(shape, count);
    const std::size_t pre = state.calls;
    switch (fault.kind) {
    case FaultKind::None:
    case FaultKind::OverReport:
    case FaultKind::BusyTakesRest:
        return {QUILLOR_OK, pre + 1, state.pauses}; // this write takes the rest
    case FaultKind::ClosePort:
        return {QUILLOR_ERR_PORT, pre, state.pauses, true};
    case FaultKind::BusyBeyondLimit:
        // Busy answers in a row since the last status-0 answer count to the
        // limit; each but the last is followed by a wait.
        return {QUILLOR_ERR_DEVICE, pre + kBusyLimit + 1 - state.busyRun,
                state.pauses + kBusyLimit - state.busyRun};
    case FaultKind::EmptyBeyondLimit:
        return {QUILLOR_ERR_DEVICE, pre + kBusyLimit + 1 - state.emptyRun,
                state.pauses + kBusyLimit - state.emptyRun};
    case FaultKind::EmptyWrite:
        if (state.emptyRun + 1 > kBusyLimit) {
            return {QUILLOR_ERR_DEVICE, pre + 1, state.pauses};
        }
        return {QUILLOR_OK, pre + 2, state.pauses + 1}; // waits, then the rest goes
    case FaultKind::Status:
        if (shape != Shape::Prepare && fault.status == QUILLOR_PORT_BUSY) {
            if (state.busyRun + 1 > kBusyLimit) {
                return {QUILLOR_ERR_DEVICE, pre + 1, state.pauses};
            }
            return {QUILLOR_OK, pre + 2, state.pauses + 1}; // retried after a pause
        }
        return {Mapped(fault.status), pre + 1, state.pauses};
    case FaultKind::TimeoutWithBytes:
    case FaultKind::GrowthFails:
    case FaultKind::EmptyRead:
        break;
    }
    ADD_FAILURE() << "no such send fault";
    return {};
}

StepOutcome ReceiveOutcome(const Step &step, Shape shape, std::size_t count, const Fault &fault,
                           ReplyKind reply)
{
    const std::size_t pre = PreCalls(shape, count);
    const bool holdsBytes = HoldsBytes(shape);
    // Part of a reply ends the receive: no terminator behind it.
    const std::int32_t partial = step.readsValue ? QUILLOR_ERR_MALFORMED_REPLY : QUILLOR_ERR_DEVICE;
    switch (fault.kind) {
    case FaultKind::None:
        if (pre == kMaxReads) {
            return {partial, pre}; // the reads ran out before the terminator
        }
        return {WholeReplyResult(reply), pre + 1}; // the rest of the reply arrives
    case FaultKind::ClosePort:
        return {QUILLOR_ERR_PORT, pre, 0, true};
    case FaultKind::GrowthFails:
        return {QUILLOR_ERR_NO_MEMORY, pre + 1};
    case FaultKind::TimeoutWithBytes:
        return {partial, pre + 1};
    case FaultKind::EmptyRead:
        // A status-0 read of nothing ends the reply.
        return {holdsBytes ? partial : QUILLOR_ERR_TIMEOUT, pre + 1};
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
    case FaultKind::EmptyWrite:
    case FaultKind::EmptyBeyondLimit:
    case FaultKind::OverReport:
    case FaultKind::BusyTakesRest:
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
    bool laterFaultReached = false; // the step of the later port fault makes its calls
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
        const bool laterHere = c.later && c.later->step == s;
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
            outcome = step.kind == StepKind::Send
                          ? SendOutcome(c.shape, c.count, c.fault)
                          : ReceiveOutcome(step, c.shape, c.count, c.fault, c.reply);
        } else if (laterHere) {
            run.laterFaultReached = true;
            outcome =
                step.kind == StepKind::Send
                    ? SendOutcome(Shape::FirstWrite, 0, c.later->fault)
                    : ReceiveOutcome(step, Shape::FirstRead, 0, c.later->fault, ReplyKind::Good);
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

// Arms fault at call `at`, the first call after the shape's calls of step
// (which begins at call start, after a shape with state's counts for a send).
void ArmFault(FakePort &port, std::size_t start, std::size_t at, const Step &step,
              const Fault &fault, std::size_t sendCalls, const Bytes &rest)
{
    switch (fault.kind) {
    case FaultKind::None:
        if (!rest.empty()) {
            port.FailCall(at, QUILLOR_PORT_OK, rest);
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
        for (std::size_t k = 0; k < sendCalls - (at - start); ++k) {
            port.FailCall(at + k, QUILLOR_PORT_BUSY);
        }
        break;
    case FaultKind::EmptyBeyondLimit:
        for (std::size_t k = 0; k < sendCalls - (at - start); ++k) {
            port.FailCall(at + k, QUILLOR_PORT_OK); // an injected write takes nothing
        }
        break;
    case FaultKind::EmptyWrite:
        port.FailCall(at, QUILLOR_PORT_OK);
        break;
    case FaultKind::OverReport:
        port.BeforeCall(at, [&port] { port.QueueWrite({QUILLOR_PORT_OK, 0xFFFFFFFFu}); });
        break;
    case FaultKind::BusyTakesRest:
        port.BeforeCall(at, [&port] { port.QueueWrite({QUILLOR_PORT_BUSY, std::nullopt}); });
        break;
    case FaultKind::TimeoutWithBytes:
        port.FailCall(at, QUILLOR_PORT_TIMEOUT,
                      step.readsValue ? Bytes{0x37, 0x27} : Bytes{0x37, 0x20});
        break;
    case FaultKind::GrowthFails:
        port.BeforeCall(at, [] { RecordingPlatform::FailAllocation(1); });
        port.FailCall(at, QUILLOR_PORT_OK, Bytes{kPadding});
        break;
    case FaultKind::EmptyRead:
        port.FailCall(at, QUILLOR_PORT_OK, Bytes{});
        break;
    case FaultKind::Status:
        port.FailCall(at, fault.status);
        break;
    }
}

void ArmPortFault(FakePort &port, const Case &c, const RunOutcome &run)
{
    const auto queueWrite = [&port](std::size_t call, WriteAnswer answer) {
        port.BeforeCall(call, [&port, answer] { port.QueueWrite(answer); });
    };
    if (run.laterFaultReached) {
        const Step &step = Variants()[c.variant].steps[c.later->step];
        const std::size_t start = run.stepStart[c.later->step];
        const bool send = step.kind == StepKind::Send;
        ArmFault(port, start, start + (send ? 1 : 0), step, c.later->fault,
                 send ? SendOutcome(Shape::FirstWrite, 0, c.later->fault).calls : 0, {});
    }
    if (!run.portFaultReached) {
        return; // the run stops or skips the step before its calls
    }
    const Step &step = Variants()[c.variant].steps[c.step];
    const std::size_t start = run.stepStart[c.step];
    const std::size_t at = start + PreCalls(c.shape, c.count);
    const Bytes stream = step.kind == StepKind::Receive ? ReplyStream(step, c.reply) : Bytes{};
    // What completes the reply after the shape's pieces: the rest of the
    // stream (all of it when no piece of it came).
    std::size_t used = 0;
    // The shape's calls before the fault.
    switch (c.shape) {
    case Shape::AfterPartial:
        for (std::size_t k = 0; k < c.count; ++k) {
            queueWrite(start + 1 + k, {QUILLOR_PORT_OK, 1u});
        }
        break;
    case Shape::AfterBusy:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_BUSY);
        }
        break;
    case Shape::AfterPartialBusy:
        queueWrite(start + 1, {QUILLOR_PORT_OK, 1u});
        port.FailCall(start + 2, QUILLOR_PORT_BUSY);
        break;
    case Shape::AfterBusyPartial:
        for (std::size_t k = 0; k < c.count; ++k) {
            queueWrite(start + 1 + k, {QUILLOR_PORT_BUSY, 1u});
        }
        break;
    case Shape::AfterPartialBusies:
        queueWrite(start + 1, {QUILLOR_PORT_OK, 1u});
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + 2 + k, QUILLOR_PORT_BUSY);
        }
        break;
    case Shape::BusyResetBusy:
        for (std::size_t k = 0; k < kBusyLimit; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_BUSY);
            port.FailCall(start + 2 + kBusyLimit + k, QUILLOR_PORT_BUSY);
        }
        queueWrite(start + 1 + kBusyLimit, {QUILLOR_PORT_OK, 1u});
        break;
    case Shape::AfterEmptyWrites:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_OK);
        }
        break;
    case Shape::BusyThenEmpty:
        for (std::size_t k = 0; k < kBusyLimit; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_BUSY);
        }
        port.FailCall(start + 1 + kBusyLimit, QUILLOR_PORT_OK);
        break;
    case Shape::EmptyResetEmpty:
    case Shape::EmptyBusyByteEmpty:
        for (std::size_t k = 0; k < kBusyLimit; ++k) {
            port.FailCall(start + 1 + k, QUILLOR_PORT_OK);
            port.FailCall(start + 2 + kBusyLimit + k, QUILLOR_PORT_OK);
        }
        queueWrite(start + 1 + kBusyLimit,
                   {c.shape == Shape::EmptyResetEmpty ? QUILLOR_PORT_OK : QUILLOR_PORT_BUSY, 1u});
        break;
    case Shape::AfterPieces:
        // Injected, so that the printer behind the port answers the rest.
        // All 16 are padding: the reads run out before the terminator.
        for (std::size_t k = 0; k < c.count; ++k) {
            const auto from = stream.begin() + static_cast<std::ptrdiff_t>(k * c.pieceSize);
            port.FailCall(start + k, QUILLOR_PORT_OK,
                          c.count == kMaxReads
                              ? Bytes{kPadding}
                              : Bytes(from, from + static_cast<std::ptrdiff_t>(c.pieceSize)));
        }
        used = c.count * c.pieceSize;
        break;
    case Shape::AfterFullChunks:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + k, QUILLOR_PORT_OK, Bytes(kChunk, kPadding));
        }
        break;
    case Shape::AfterInnerNul:
        port.FailCall(start, QUILLOR_PORT_OK, Bytes{0x00, kPadding, 0x00, kPadding});
        break;
    case Shape::TimeoutsThenPieces:
        for (std::size_t k = 0; k < c.count; ++k) {
            port.FailCall(start + k, QUILLOR_PORT_TIMEOUT);
        }
        port.FailCall(start + c.count, QUILLOR_PORT_OK, Bytes{stream[0]});
        port.FailCall(start + c.count + 1, QUILLOR_PORT_OK, Bytes{stream[1]});
        used = 2;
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
    // The rest of the reply in one piece, where the shape's reads took part
    // of it or the reply is not the printer's own.
    Bytes rest;
    if (step.kind == StepKind::Receive && used < stream.size() &&
        (HoldsBytes(c.shape) || c.reply != ReplyKind::Good)) {
        rest.assign(stream.begin() + static_cast<std::ptrdiff_t>(used), stream.end());
    }
    ArmFault(port, start, at, step, c.fault,
             step.kind == StepKind::Send ? SendOutcome(c.shape, c.count, c.fault).calls : 0, rest);
}

std::string ShapeName(const Case &c)
{
    const char *names[] = {
        "Prepare",          "FirstWrite",        "AfterPartial",  "AfterBusy",
        "PartialBusy",      "FirstRead",         "AfterPieces",   "AfterEmptyTimeouts",
        "AfterBusyPartial", "PartialBusies",     "BusyResetBusy", "AfterEmptyWrites",
        "BusyThenEmpty",    "AfterFullChunks",   "AfterInnerNul", "TimeoutsThenPieces",
        "EmptyResetEmpty",  "EmptyBusyByteEmpty"};
    std::string name = names[static_cast<int>(c.shape)];
    if (c.count > 0) {
        name += std::to_string(c.count);
    }
    if (c.pieceSize > 1) {
        name += "x" + std::to_string(c.pieceSize);
    }
    return name;
}

std::string FaultName(const Fault &fault)
{
    std::ostringstream name;
    const char *names[] = {"None",       "Status",        "BusyBeyondLimit", "TimeoutWithBytes",
                           "Close",      "GrowthFails",   "EmptyWrite",      "EmptyBeyondLimit",
                           "OverReport", "BusyTakesRest", "EmptyRead"};
    name << names[static_cast<int>(fault.kind)];
    if (fault.kind == FaultKind::Status) {
        name << std::hex << std::uppercase << fault.status;
    }
    return name.str();
}

std::string CaseName(const Case &c)
{
    std::string name = Variants()[c.variant].name + "_step" + std::to_string(c.step) + "_" +
                       ShapeName(c) + "_" + FaultName(c.fault);
    const char *replies[] = {"", "_OtherSetting", "_Garbled", "_NoAcknowledgement"};
    name += replies[static_cast<int>(c.reply)];
    if (c.later) {
        name += "_ThenStep" + std::to_string(c.later->step) + FaultName(c.later->fault);
    }
    if (c.allocation) {
        const char *sites[] = {"Command", "Chunk", "Reply"};
        name += "_NoMemoryStep" + std::to_string(c.allocation->first) +
                sites[static_cast<int>(c.allocation->second)];
        if (c.allocationIndex > 1) {
            name += std::to_string(c.allocationIndex);
        }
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

// Each send shape of a step, with its counts.
std::vector<std::pair<Shape, std::size_t>> SendShapes(const Step &step)
{
    std::vector<std::pair<Shape, std::size_t>> shapes;
    const bool canSplit = step.commandLength > 1;
    // The second to sixth write of one send.
    for (std::size_t count = 1; count <= 5 && count < step.commandLength; ++count) {
        shapes.emplace_back(Shape::AfterPartial, count);
    }
    for (std::size_t count = 1; count <= kBusyLimit; ++count) {
        shapes.emplace_back(Shape::AfterBusy, count);
        shapes.emplace_back(Shape::AfterEmptyWrites, count);
    }
    for (std::size_t count = 1; count <= 3 && count < step.commandLength; ++count) {
        shapes.emplace_back(Shape::AfterBusyPartial, count);
    }
    if (canSplit) {
        shapes.emplace_back(Shape::AfterPartialBusy, 0);
        for (std::size_t count = 3; count <= kBusyLimit; ++count) {
            shapes.emplace_back(Shape::AfterPartialBusies, count);
        }
        shapes.emplace_back(Shape::BusyResetBusy, 0);
        shapes.emplace_back(Shape::EmptyResetEmpty, 0);
        shapes.emplace_back(Shape::EmptyBusyByteEmpty, 0);
    }
    shapes.emplace_back(Shape::BusyThenEmpty, 0);
    return shapes;
}

// Each receive shape of a step beyond the first read, with its counts and
// piece sizes.
struct ReceiveShape {
    Shape shape;
    std::size_t count;
    std::size_t pieceSize;
};

std::vector<ReceiveShape> ReceiveShapes()
{
    std::vector<ReceiveShape> shapes;
    // The 2nd to 16th read of one receive, after pieces of one byte.
    for (std::size_t count = 1; count < kMaxReads; ++count) {
        shapes.push_back({Shape::AfterPieces, count, 1});
    }
    // Pieces of several bytes.
    for (const std::size_t size : {2u, 3u, 5u}) {
        for (std::size_t count = 1; count * size < kReplyLength; ++count) {
            shapes.push_back({Shape::AfterPieces, count, size});
        }
    }
    for (const std::size_t count : {1u, 2u, 15u}) {
        shapes.push_back({Shape::AfterFullChunks, count, 1});
    }
    shapes.push_back({Shape::AfterInnerNul, 0, 1});
    for (const std::size_t count : {1u, 5u}) {
        shapes.push_back({Shape::TimeoutsThenPieces, count, 1});
    }
    return shapes;
}

std::vector<Case> SingleFaultCases()
{
    std::vector<Fault> sendFaults = StatusFaults();
    sendFaults.push_back({FaultKind::ClosePort});
    std::vector<Fault> writeFaults = sendFaults;
    for (const FaultKind kind :
         {FaultKind::BusyBeyondLimit, FaultKind::EmptyWrite, FaultKind::EmptyBeyondLimit,
          FaultKind::OverReport, FaultKind::BusyTakesRest}) {
        writeFaults.push_back({kind});
    }
    std::vector<Fault> readFaults = sendFaults;
    readFaults.push_back({FaultKind::TimeoutWithBytes});
    readFaults.push_back({FaultKind::EmptyRead});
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
            auto add = [&](Shape shape, std::size_t count, const std::vector<Fault> &faults,
                           std::size_t pieceSize = 1, ReplyKind reply = ReplyKind::Good) {
                for (const Fault &fault : faults) {
                    Case c{v, s, shape, count, fault, std::nullopt};
                    c.pieceSize = pieceSize;
                    c.reply = reply;
                    cases.push_back(c);
                }
            };
            if (step.kind == StepKind::Send) {
                add(Shape::Prepare, 0, sendFaults);
                add(Shape::FirstWrite, 0, writeFaults);
                if (!variant.allShapes) {
                    continue;
                }
                for (const auto &[shape, count] : SendShapes(step)) {
                    add(shape, count, shapeFaults);
                }
                continue;
            }
            add(Shape::FirstRead, 0, readFaults);
            if (!variant.allShapes) {
                continue;
            }
            for (const ReceiveShape &shape : ReceiveShapes()) {
                add(shape.shape, shape.count, pieceFaults, shape.pieceSize);
            }
            // The reads running out before the terminator.
            add(Shape::AfterPieces, kMaxReads, {{FaultKind::None}});
            add(Shape::AfterFullChunks, kMaxReads, {{FaultKind::None}});
            add(Shape::AfterEmptyTimeouts, 1, afterTimeoutFaults);
            add(Shape::AfterEmptyTimeouts, kMaxReads - 1, afterTimeoutFaults);
            // A wrong reply that arrives whole, after each shape.
            const std::vector<ReplyKind> wrong =
                step.readsValue
                    ? std::vector<ReplyKind>{ReplyKind::OtherSetting, ReplyKind::Garbled}
                    : std::vector<ReplyKind>{ReplyKind::NoAcknowledgement};
            for (const ReplyKind reply : wrong) {
                add(Shape::FirstRead, 0, {{FaultKind::None}}, 1, reply);
                add(Shape::AfterEmptyTimeouts, 1, {{FaultKind::None}}, 1, reply);
                for (const ReceiveShape &shape : ReceiveShapes()) {
                    add(shape.shape, shape.count, {{FaultKind::None}}, shape.pieceSize, reply);
                }
            }
        }
    }
    return cases;
}

// The operations with all their values (both fonts for the test print).
bool IsFull(const Variant &variant)
{
    return variant.name == "Get" + Hex(QUILLOR_VALID_ALL) ||
           variant.name == "Set" + Hex(QUILLOR_VALID_ALL) || variant.name == "PrintAB";
}

// Every allocation site of a variant, with the index of the allocation before
// a send that fails.
std::vector<std::pair<std::pair<std::size_t, AllocationSite>, std::size_t>>
AllocationSites(const Variant &variant)
{
    std::vector<std::pair<std::pair<std::size_t, AllocationSite>, std::size_t>> sites;
    for (std::size_t s = 0; s < variant.steps.size(); ++s) {
        const Step &step = variant.steps[s];
        if (step.kind == StepKind::Send) {
            // Before the first step: every allocation made before it.
            const std::size_t first = s == 0 ? 1 : step.allocationsBefore;
            for (std::size_t n = first; n >= 1 && n <= step.allocationsBefore; ++n) {
                sites.push_back({{s, AllocationSite::Command}, n});
            }
        } else {
            sites.push_back({{s, AllocationSite::Chunk}, 1});
            sites.push_back({{s, AllocationSite::Reply}, 1});
        }
    }
    return sites;
}

// Every pair of an allocation site and a port call of the shortest run of
// each operation with all its values, the port fault one that the step does
// not survive, taken in turn from the statuses; and every allocation site
// after a step that succeeded only after retries (busy answers, partial and
// empty writes, pieces, empty timeouts), so that the allocations of a run
// that retried fail too.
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
        if (!IsFull(variant)) {
            continue;
        }
        for (const auto &[site, index] : AllocationSites(variant)) {
            for (std::size_t s = 0; s < variant.steps.size(); ++s) {
                const bool send = variant.steps[s].kind == StepKind::Send;
                for (const Shape shape : send
                                             ? std::vector<Shape>{Shape::Prepare, Shape::FirstWrite}
                                             : std::vector<Shape>{Shape::FirstRead}) {
                    cases.push_back({v, s, shape, 0, faults[turn++ % faults.size()], site, index});
                }
                // A retried step that succeeds, before the allocation site.
                if (s >= site.first) {
                    continue;
                }
                if (send) {
                    for (const auto &[shape, count] : SendShapes(variant.steps[s])) {
                        cases.push_back({v, s, shape, count, {FaultKind::None}, site, index});
                    }
                } else {
                    for (const ReceiveShape &shape : ReceiveShapes()) {
                        Case c{v, s, shape.shape, shape.count, {FaultKind::None}, site, index};
                        c.pieceSize = shape.pieceSize;
                        cases.push_back(c);
                    }
                }
            }
        }
    }
    return cases;
}

// Two port faults in one run: the first at any call of a step's first
// attempt, survived or not, the second at the first write or read of a later
// step, which the run reaches only when the first was survived or, when
// reading, skipped only its own value. Reading then returns the code of the
// later failure: the last read that failed.
std::vector<Case> TwoFaultCases()
{
    const std::vector<Fault> statuses = StatusFaults();
    std::vector<Fault> firsts;
    for (const Fault &fault : statuses) {
        firsts.push_back(fault);
    }
    firsts.push_back({FaultKind::EmptyWrite});
    firsts.push_back({FaultKind::OverReport});
    firsts.push_back({FaultKind::EmptyRead});
    firsts.push_back({FaultKind::TimeoutWithBytes});
    std::vector<Fault> seconds;
    for (const Fault &fault : statuses) {
        if (fault.status != QUILLOR_PORT_BUSY && fault.status != QUILLOR_PORT_TIMEOUT) {
            seconds.push_back(fault);
        }
    }
    std::vector<Case> cases;
    std::size_t turn = 0;
    for (std::size_t v = 0; v < Variants().size(); ++v) {
        const Variant &variant = Variants()[v];
        if (!IsFull(variant)) {
            continue;
        }
        for (std::size_t s = 0; s < variant.steps.size(); ++s) {
            const bool send = variant.steps[s].kind == StepKind::Send;
            for (const Fault &first : firsts) {
                const bool sendFault =
                    first.kind == FaultKind::EmptyWrite || first.kind == FaultKind::OverReport;
                const bool readFault =
                    first.kind == FaultKind::EmptyRead || first.kind == FaultKind::TimeoutWithBytes;
                if ((sendFault && !send) || (readFault && send)) {
                    continue;
                }
                for (std::size_t later = s + 1; later < variant.steps.size(); ++later) {
                    Case c{v, s,     send ? Shape::FirstWrite : Shape::FirstRead,
                           0, first, std::nullopt};
                    c.later = LaterFault{later, seconds[turn++ % seconds.size()]};
                    cases.push_back(c);
                }
            }
        }
    }
    return cases;
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases = SingleFaultCases();
    for (const std::vector<Case> &more : {PairCases(), TwoFaultCases()}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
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

// A progress callback that calls into the library at every report, as a
// host's may: it registers itself again, creates and destroys an engine of
// its own on the same port table (which calls no port function), and calls
// the operations with a null handle. It records the reports as
// ProgressRecorder does, and counts every answer of the library that was not
// the documented one.
struct Reentry {
    ProgressRecorder *recorder;
    QuillorHandle engine;
    PortTable *table;
    int wrongAnswers = 0;

    static std::int32_t QUILLOR_CALL Callback(std::int32_t percent, void *userData)
    {
        auto *self = static_cast<Reentry *>(userData);
        self->recorder->percents.push_back(percent);
        self->wrongAnswers += UnregisterCallback(self->engine) != QUILLOR_OK;
        self->wrongAnswers += RegisterCallback(self->engine, Callback, self) != QUILLOR_OK;
        QuillorHandle other = Initialize(self->table);
        self->wrongAnswers += other == nullptr;
        Finalize(&other);
        FontSetting record{0, 0, 0, 0, QUILLOR_VALID_ALL};
        TestPrintOptions options{1, 1};
        self->wrongAnswers += GetFontSetting(nullptr, &record) != QUILLOR_ERR_NULL_ARGUMENT;
        self->wrongAnswers += SetFontSetting(nullptr, &record) != QUILLOR_ERR_NULL_ARGUMENT;
        self->wrongAnswers += TestPrint(nullptr, &options) != QUILLOR_ERR_NULL_ARGUMENT;
        return 0;
    }
};

class PortFaultMatrixTest : public OperationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PortFaultMatrixTest, ResultCallsProgressAndRecordFollowTheModel)
{
    const Case &c = GetParam();
    const Variant &variant = Variants()[c.variant];
    const RunOutcome expected = Model(c);
    Reentry reentry{&progress, engine, &port.Table()};
    if (variant.reentrant) {
        ASSERT_EQ(RegisterCallback(engine, Reentry::Callback, &reentry), QUILLOR_OK);
    }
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
    EXPECT_EQ(reentry.wrongAnswers, 0);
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
