/*
 * Holds the table of faults and the functions that set, list and describe them. A row points to
 * the one member of Faults that it governs, so setting and showing go through the table instead of
 * naming members. ShownValue decides whether a fault is on, and Any, FaultOptions and
 * DescribeFaults all rest on its answer. A new fault therefore needs a member and a row here,
 * besides the code that acts on it.
 */
#include "faults.h"

#include "decimal.h"

namespace quillor::sim {

// The last column is the smallest count taken. For partial it is 1, since 0 means no limit there;
// for drop-after 0 is a real value and drops the connection at its first command.
const FaultRow kFaultRows[] = {
    {"busy", "N",
     "answer the first N writes busy (in process); take no data for N x 500 ms at the start of "
     "each connection (over a stream)",
     &Faults::busyWrites, nullptr, nullptr, 0},
    {"partial", "N", "take at most N bytes per write (in process) or per read (over a stream)",
     &Faults::partialWrite, nullptr, nullptr, 1},
    {"no-reply", nullptr, "send no reply at all", nullptr, &Faults::noReply, nullptr, 0},
    {"other-setting", nullptr, "answer a value request with the value of another setting", nullptr,
     &Faults::otherSetting, nullptr, 0},
    {"garbled", nullptr, "send value replies with a space instead of the separator 1Fh", nullptr,
     &Faults::garbledReply, nullptr, 0},
    {"no-ack", nullptr, "answer entering user setting mode with 15h 00h and stay in normal mode",
     nullptr, &Faults::noAcknowledgement, nullptr, 0},
    {"drop-after", "N", "drop the connection when command N+1 of the connection begins", nullptr,
     nullptr, &Faults::dropAfter, 0},
};

// The header declares the array without its size, so code elsewhere cannot work out the count by
// itself.
const std::size_t kFaultRowCount = sizeof kFaultRows / sizeof kFaultRows[0];

namespace {

constexpr unsigned kMaxFaultCount = 1000000;

// The fault's value as the description shows it; nullopt when it is off.
std::optional<std::string> ShownValue(const FaultRow &row, const Faults &faults)
{
    // A switch that is on gives an empty string, which is not the same as nullopt; callers test
    // the optional first and the text after that.
    if (row.flag != nullptr) {
        return faults.*row.flag ? std::optional<std::string>("") : std::nullopt;
    }
    if (row.count != nullptr) {
        unsigned count = faults.*row.count;
        // A plain count of 0 means off, so "busy" set to 0 is accepted by SetFault and then not
        // listed.
        return count > 0 ? std::optional<std::string>(std::to_string(count)) : std::nullopt;
    }
    // Here off is the missing value, so a count of 0 is on and shown as "drop-after=0".
    const std::optional<unsigned> &count = faults.*row.optionalCount;
    return count ? std::optional<std::string>(std::to_string(*count)) : std::nullopt;
}

} // namespace

bool Faults::Any() const
{
    for (const FaultRow &row : kFaultRows) {
        if (ShownValue(row, *this)) {
            return true;
        }
    }
    return false;
}

std::string FaultNames()
{
    std::string names;
    for (const FaultRow &row : kFaultRows) {
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    return names;
}

std::string SetFault(Faults &faults, const std::string &name, const std::string &value)
{
    for (const FaultRow &row : kFaultRows) {
        if (name != row.name) {
            continue;
        }
        // A switch can be turned on but not off here, and a value given with it is an error
        // instead of being ignored.
        if (row.flag != nullptr) {
            if (!value.empty()) {
                return "fault " + name + " takes no value";
            }
            faults.*row.flag = true;
            return {};
        }
        std::optional<unsigned> count = tools::ParseDecimal(value, kMaxFaultCount);
        if (!count) {
            return "fault " + name + " needs a whole number, not \"" + value + "\"";
        }
        // Refused before anything is stored, so a failed call leaves the faults as they were:
        // "partial" with 0 ends here.
        if (*count < row.minimum) {
            return "fault " + name + " needs at least " + std::to_string(row.minimum);
        }
        if (row.count != nullptr) {
            faults.*row.count = *count;
        } else {
            faults.*row.optionalCount = *count;
        }
        return {};
    }
    return "unknown fault \"" + name + "\"";
}

std::vector<std::string> FaultOptions(const Faults &faults)
{
    std::vector<std::string> options;
    for (const FaultRow &row : kFaultRows) {
        if (std::optional<std::string> shown = ShownValue(row, faults)) {
            // An empty value leaves out the equals sign: "no-reply", but "busy=6".
            options.push_back(row.name + (shown->empty() ? "" : "=" + *shown));
        }
    }
    return options;
}

std::string DescribeFaults(const Faults &faults)
{
    std::string text;
    for (const std::string &option : FaultOptions(faults)) {
        text += (text.empty() ? "" : " ") + option;
    }
    return text.empty() ? "none" : text;
}

} // namespace quillor::sim
