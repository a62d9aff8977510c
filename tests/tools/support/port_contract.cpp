/*
 * Plays scripted commands on a port whose printer misbehaves and compares the outcome with a table
 * of expected ones. RunContract sets the row's deadline, runs its script and records the status,
 * message and bytes received, then calls Prepare once more to see in what state the port was left.
 * ContractBreaches works on that record alone, without the port, and returns one line of text for
 * each difference, or nothing when the row is met.
 */
#include "port_contract.h"

#include <chrono>

#include "Quillor.h"
#include "text.h"

namespace quillor::test {
namespace {

// Names its 150 ms in words, so it fits only rows whose deadline is 150.
const char kDeadline150[] = "the command did not end within its deadline of 150 ms (--deadline)";

const char *StatusName(std::uint32_t status)
{
    switch (status) {
    case QUILLOR_PORT_OK:
        return "OK";
    case QUILLOR_PORT_IO_ERROR:
        return "IO_ERROR";
    case QUILLOR_PORT_CLOSED:
        return "CLOSED";
    case QUILLOR_PORT_TIMEOUT:
        return "TIMEOUT";
    case QUILLOR_PORT_BUSY:
        return "BUSY";
    default:
        return "another status";
    }
}

// GS ( E, function 6: the value of setting 111.
const std::uint8_t kRequest[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x6F};

std::uint32_t WriteAll(cli::Port &port, const std::uint8_t *data, std::uint32_t length)
{
    // Write may take only part of the data, so the rest is offered again from where it stopped.
    // The loop ends when all is taken or at the first status other than QUILLOR_PORT_OK.
    while (length > 0) {
        std::uint32_t count = 0;
        std::uint32_t status = port.Write(data, length, &count, QUILLOR_PORT_WAIT_DEFAULT);
        if (status != QUILLOR_PORT_OK) {
            return status;
        }
        data += count;
        length -= count;
    }
    return QUILLOR_PORT_OK;
}

// The most that a reply of the printer takes: more ends the command, as the
// library ends it, and the next one begins.
constexpr std::uint32_t kLongestReply = 64;

// One command as the library makes it: the stale input dropped, the
// request, its reply read until it ends.
std::uint32_t Request(cli::Port &port)
{
    if (std::uint32_t status = port.Prepare(); status != QUILLOR_PORT_OK) {
        return status;
    }
    if (std::uint32_t status = WriteAll(port, kRequest, sizeof kRequest);
        status != QUILLOR_PORT_OK) {
        return status;
    }
    std::uint32_t total = 0;
    // Reads of 16 bytes with no closing 0 bring total to 16, 32, 48, 64 and then 80, which ends
    // the loop after the fifth. That still returns QUILLOR_PORT_OK: input beyond a reply is left
    // for the Prepare of the next Request to meet.
    while (total <= kLongestReply) {
        std::uint8_t buffer[16];
        std::uint32_t count = 0;
        std::uint32_t status = port.Read(buffer, sizeof buffer, &count, QUILLOR_PORT_WAIT_DEFAULT);
        if (status != QUILLOR_PORT_OK) {
            return status;
        }
        total += count;
        // A reply ends with a 0 byte, looked for only at the end of what one Read brought.
        if (count > 0 && buffer[count - 1] == 0) {
            break;
        }
    }
    return QUILLOR_PORT_OK;
}

std::uint32_t Stuff(cli::Port &port)
{
    if (std::uint32_t status = port.Prepare(); status != QUILLOR_PORT_OK) {
        return status;
    }
    const std::vector<std::uint8_t> block(4096, 0x20);
    // Up to 20000 * 4096 = 81,920,000 bytes, meant to fill whatever buffers lie between the port
    // and a printer that reads nothing. If all of it is taken, the status returned is one that no
    // row expects, so the row shows a breach.
    for (int write = 0; write < 20000; ++write) {
        if (std::uint32_t status =
                WriteAll(port, block.data(), static_cast<std::uint32_t>(block.size()));
            status != QUILLOR_PORT_OK) {
            return status;
        }
    }
    return QUILLOR_PORT_DEVICE_ERROR_8;
}

} // namespace

// In a row, the text after the expected status must occur in the error, and an empty one means no
// error at all. Then come the hint, the status of the closing Prepare and the start of the bytes
// received; null or kUnchecked skips a check, except that a null hint forbids the one about
// another host. For Silent, NeverRead and HoldTheLine, a deadline of 150 ms falls before the
// port's own 300 ms, so its message wins. "\x1f" and "3" are separate literals because a hex
// escape would swallow the 3.
const std::vector<ContractCase> kPortContract = {
    {"KeepsSending", "Flood", Script::Request, 0, kEvery, QUILLOR_PORT_IO_ERROR,
     "the printer keeps sending", nullptr, kUnchecked, nullptr},
    {"KeepsSendingWithADeadline", "Flood", Script::Request, 150, kEvery, QUILLOR_PORT_IO_ERROR,
     "the printer keeps sending", nullptr, kUnchecked, nullptr},
    // Each byte within the timeout: only the deadline ends it.
    {"Trickles", "Trickle", Script::Request, 800, kEvery, QUILLOR_PORT_IO_ERROR,
     "the command did not end within its deadline of 800 ms (--deadline)", nullptr,
     QUILLOR_PORT_IO_ERROR, "7'1"},
    {"ClosesMidReply", "CloseMidReply", Script::Request, 0, kEvery, QUILLOR_PORT_CLOSED,
     "the printer closed the connection", nullptr, QUILLOR_PORT_CLOSED, "7'11"},
    // A network printer that serves another host turns a new one away so.
    {"ClosesAtOnce", "CloseAtOnce", Script::Request, 0, kEvery, QUILLOR_PORT_CLOSED,
     "the printer closed the connection", "another host may hold the printer", QUILLOR_PORT_CLOSED,
     nullptr},
    {"ClosesMidReplyWithADeadline", "CloseMidReply", Script::Request, 5000, kEvery,
     QUILLOR_PORT_CLOSED, "the printer closed the connection", nullptr, QUILLOR_PORT_CLOSED,
     "7'11"},
    {"NeverReads", "NeverRead", Script::Stuff, 0, kEvery, QUILLOR_PORT_BUSY,
     "the printer took no byte within 300 ms", nullptr, QUILLOR_PORT_OK, nullptr},
    {"NeverReadsWithADeadline", "NeverRead", Script::Stuff, 150, kEvery, QUILLOR_PORT_IO_ERROR,
     kDeadline150, nullptr, QUILLOR_PORT_IO_ERROR, nullptr},
    {"HoldsXoff", "HoldTheLine", Script::Stuff, 0, kSerial, QUILLOR_PORT_BUSY,
     "the printer took no byte within 300 ms", nullptr, QUILLOR_PORT_OK, nullptr},
    {"HoldsXoffWithADeadline", "HoldTheLine", Script::Stuff, 150, kSerial, QUILLOR_PORT_IO_ERROR,
     kDeadline150, nullptr, QUILLOR_PORT_IO_ERROR, nullptr},
    // The reply is whole; what it is for is the library's to judge, from
    // what the port received.
    {"AnswersForAnotherSetting", "OtherSetting", Script::Request, 0, kEvery, QUILLOR_PORT_OK, "",
     nullptr, QUILLOR_PORT_OK,
     "7'112\x1f"
     "3"},
    {"AnswersForAnotherSettingWithADeadline", "OtherSetting", Script::Request, 5000, kEvery,
     QUILLOR_PORT_OK, "", nullptr, QUILLOR_PORT_OK,
     "7'112\x1f"
     "3"},
    {"NeverAnswers", "Silent", Script::Request, 0, kEvery, QUILLOR_PORT_TIMEOUT,
     "no reply byte within 300 ms", "another host may hold the printer", QUILLOR_PORT_OK, nullptr},
    {"NeverAnswersWithADeadline", "Silent", Script::Request, 150, kEvery, QUILLOR_PORT_IO_ERROR,
     kDeadline150, nullptr, QUILLOR_PORT_IO_ERROR, nullptr},
};

ContractRun RunContract(cli::Port &port, const ContractCase &c)
{
    // One point in time for the whole script, not for each command. It has still passed at the
    // closing Prepare, which is why rows that run out of time expect QUILLOR_PORT_IO_ERROR there
    // too.
    if (c.deadlineMs > 0) {
        port.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(c.deadlineMs),
                         c.deadlineMs);
    }
    ContractRun run;
    if (c.script == Script::Request) {
        // Four commands, as get makes: a printer that sent more than a reply
        // is seen at the next one.
        for (int command = 0; command < 4 && run.status == QUILLOR_PORT_OK; ++command) {
            run.status = Request(port);
        }
    } else {
        run.status = Stuff(port);
    }
    // Message and bytes are copied before the closing Prepare, which may replace them.
    run.error = port.LastError();
    run.received.assign(port.LastReceived().begin(), port.LastReceived().end());
    run.thenStatus = port.Prepare();
    run.thenError = port.LastError();
    return run;
}

std::string ContractBreaches(const ContractCase &c, const ContractRun &run,
                             const std::string &portName, bool network)
{
    std::string breaches;
    auto breach = [&breaches](const std::string &line) { breaches += line + "\n"; };
    if (run.status != c.status) {
        breach(std::string("status ") + StatusName(run.status) + ", expected " +
               StatusName(c.status) + " (" + run.error + ")");
    }
    // The message must not be null, since its first character is read here.
    if (*c.message == '\0') {
        if (!run.error.empty()) {
            breach("a message after success: " + run.error);
        }
    } else if (run.error.rfind(portName + ": ", 0) != 0 || !Contains(run.error, c.message)) {
        breach("message \"" + run.error + "\", expected \"" + portName + ": ...\" with \"" +
               c.message + "\"");
    }
    // The hint belongs to network ports only: it is a breach when a network port lacks it and
    // equally when a serial one gives it.
    if (c.hint != nullptr && network != Contains(run.error, c.hint)) {
        breach(std::string(network ? "no hint \"" : "a hint \"") + c.hint + "\" in \"" + run.error +
               "\"");
    }
    if (c.hint == nullptr && Contains(run.error, "another host may hold the printer")) {
        breach("a hint that another host may hold the printer in \"" + run.error + "\"");
    }
    if (c.thenStatus != kUnchecked && run.thenStatus != c.thenStatus) {
        breach(std::string("then Prepare: status ") + StatusName(run.thenStatus) + ", expected " +
               StatusName(c.thenStatus) + " (" + run.thenError + ")");
    }
    // A line once closed says so again, in the same words.
    if (c.thenStatus == QUILLOR_PORT_CLOSED && run.thenError != run.error) {
        breach("then Prepare says \"" + run.thenError + "\", not \"" + run.error + "\"");
    }
    // Only the start is compared, as the number of bytes that arrive can depend on timing: "7'1"
    // is met by "7'11" as well, but not by "7'".
    if (c.received != nullptr && run.received.rfind(c.received, 0) != 0) {
        breach("received \"" + run.received + "\", expected it to start with \"" + c.received +
               "\"");
    }
    return breaches;
}

} // namespace quillor::test
