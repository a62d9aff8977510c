/*
 * Keeps the table of faults by name and converts between names and the fields of Faults. SetFault
 * looks a name up in kFaultInfo, lets the row decide whether a value is needed, and then sets the
 * matching field; DescribeFaults turns the fields back into the same names. The table and the
 * branches in SetFault must change together, because the last branch of each chain takes whatever
 * name is left.
 */
#include "faults.h"

#include <cerrno>
#include <cstdlib>

namespace quillor::sim {

const FaultInfo kFaultInfo[] = {
    {"busy", "N",
     "answer the first N writes busy (in process); take no data for N x 500 ms at the start of "
     "each connection (over a stream)"},
    {"partial", "N", "take at most N bytes per write (in process) or per read (over a stream)"},
    {"no-reply", nullptr, "send no reply at all"},
    {"other-setting", nullptr, "answer a value request with the value of another setting"},
    {"garbled", nullptr, "send value replies with a space instead of the separator 1Fh"},
    {"no-ack", nullptr, "answer entering user setting mode with 15h 00h and stay in normal mode"},
    {"drop-after", "N", "drop the connection when command N+1 of the connection begins"},
    {nullptr, nullptr, nullptr},
};

bool Faults::Any() const
{
    // A dropAfter of 0 is a real fault, a drop at the first command, so its presence counts and
    // not its value.
    return busyWrites > 0 || partialWrite > 0 || noReply || otherSetting || garbledReply ||
           noAcknowledgement || dropAfter.has_value();
}

namespace {

bool ParseCount(const std::string &text, unsigned limit, unsigned &out)
{
    // strtoul itself would accept leading spaces and a sign, so anything but digits is refused
    // first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    // errno tells a number too large for unsigned long, which strtoul reports only that way; the
    // limit also makes the cast below lossless. out is untouched on failure.
    if (errno != 0 || value > limit) {
        return false;
    }
    out = static_cast<unsigned>(value);
    return true;
}

} // namespace

std::string SetFault(Faults &faults, const std::string &name, const std::string &value)
{
    const FaultInfo *info = nullptr;
    for (const FaultInfo *row = kFaultInfo; row->name != nullptr; ++row) {
        if (name == row->name) {
            info = row;
        }
    }
    if (info == nullptr) {
        return "unknown fault \"" + name + "\"";
    }
    if (info->value == nullptr) {
        if (!value.empty()) {
            return "fault " + name + " takes no value";
        }
    } else {
        unsigned count = 0;
        if (!ParseCount(value, 1000000, count)) {
            return "fault " + name + " needs a whole number, not \"" + value + "\"";
        }
        // A count of 0 is accepted for busy and leaves that fault off.
        if (name == "busy") {
            faults.busyWrites = count;
        } else if (name == "partial") {
            // In partialWrite 0 means no limit, so "partial=0" would switch the fault off instead
            // of on.
            if (count == 0) {
                return "fault partial needs at least 1 byte";
            }
            faults.partialWrite = count;
        } else {
            // Only drop-after is left among the rows with a value; a new one needs its own branch
            // before this.
            faults.dropAfter = count;
        }
        return {};
    }
    if (name == "no-reply") {
        faults.noReply = true;
    } else if (name == "other-setting") {
        faults.otherSetting = true;
    } else if (name == "garbled") {
        faults.garbledReply = true;
    } else {
        // Reached only by no-ack, the last of the switches in the table.
        faults.noAcknowledgement = true;
    }
    return {};
}

std::string DescribeFaults(const Faults &faults)
{
    std::string text;
    // Puts one space between parts and none before the first, as in "busy=6 no-reply".
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : " ") + part; };
    if (faults.busyWrites > 0) {
        add("busy=" + std::to_string(faults.busyWrites));
    }
    if (faults.partialWrite > 0) {
        add("partial=" + std::to_string(faults.partialWrite));
    }
    if (faults.noReply) {
        add("no-reply");
    }
    if (faults.otherSetting) {
        add("other-setting");
    }
    if (faults.garbledReply) {
        add("garbled");
    }
    if (faults.noAcknowledgement) {
        add("no-ack");
    }
    if (faults.dropAfter) {
        add("drop-after=" + std::to_string(*faults.dropAfter));
    }
    return text.empty() ? "none" : text;
}

} // namespace quillor::sim
