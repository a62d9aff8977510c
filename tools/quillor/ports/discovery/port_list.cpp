/*
 * Turns a finished PortList into the answer of the ports command, either as lines to read or as
 * one JSON object. WritePortList picks the form, and the list itself is only read, so both forms
 * show the ports in the order they were given. The system's strings pass through EscapeText on
 * their way out in either form. Success is reported only after the stream has been flushed and
 * found good.
 */
#include "port_list.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "escape.h"
#include "exit_codes.h"
#include "serial_port.h"

namespace quillor::cli {
namespace {

// A JSON string, or null when text is empty. The system's strings need not
// be UTF-8: what is not, and control characters, are written \xHH.
nlohmann::ordered_json OrNull(const std::string &text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(tools::EscapeText(text));
}

// The system's strings need not be UTF-8 or free of control characters.
std::string Shown(const std::string &text) { return tools::EscapeText(text); }

// What the user does to open a port that they may not open.
std::string HowToOpen(const ListedPrinterPort &port)
{
    // Reached only when mayOpen holds false; an empty group means that joining one would not help.
    if (port.group.empty()) {
        return "only root may open it: a udev rule can give it a group (see the README)";
    }
    const std::string group = Shown(port.group);
    return "join the group " + group + ": sudo usermod -aG " + group + " $USER, then log in again";
}

void WriteText(const PortList &list, std::ostream &out)
{
    if (list.ports.empty()) {
        out << list.nothingFound << "\n";
        return;
    }
    for (const ListedPrinterPort &port : list.ports) {
        out << Shown(port.path) << ": " << port.kindText;
        // The product id appears only after a vendor id: "0519" and "0003" on a USB printer at
        // /dev/usb/lp0 give "/dev/usb/lp0: USB printer 0519:0003".
        if (!port.vendorId.empty()) {
            out << " " << Shown(port.vendorId) << ":" << Shown(port.productId);
        }
        for (const std::string *text : {&port.manufacturer, &port.product}) {
            if (!text->empty()) {
                out << " " << Shown(*text);
            }
        }
        if (!port.description.empty()) {
            out << ", " << Shown(port.description);
        }
        if (!port.serial.empty()) {
            out << ", serial number " << Shown(port.serial);
        }
        out << "\n    --port " << Shown(port.port);
        // Compares the JSON key, not kindText, so a new kind that has no baud rate must be
        // excluded here too.
        if (port.kind != "usb-printer") {
            out << "?baud=" << SerialSettings{}.baud << " (the printer's speed)";
        }
        out << "\n";
        // Tests whether there is an answer, not what it is: with nullopt the line is left out,
        // while false still prints how to get access.
        if (port.mayOpen) {
            out << "    "
                << (*port.mayOpen ? "you may open it" : "you may not open it: " + HowToOpen(port))
                << "\n";
        }
    }
}

nlohmann::ordered_json Json(const PortList &list)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["command"] = "ports";
    body["ok"] = true;
    // Made an array up front, so that an empty list gives [] and not null; nothingFound is not
    // part of the JSON.
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (const ListedPrinterPort &port : list.ports) {
        const nlohmann::ordered_json values[] = {
            tools::EscapeText(port.path),
            port.kind,
            tools::EscapeText(port.port),
            OrNull(port.description),
            OrNull(port.vendorId),
            OrNull(port.productId),
            OrNull(port.manufacturer),
            OrNull(port.product),
            OrNull(port.serial),
            port.mayOpen ? nlohmann::ordered_json(*port.mayOpen) : nlohmann::ordered_json(nullptr),
            OrNull(port.group)};
        // Compares only the counts: values must also be kept in the order of kListedPortKeys by
        // hand, or a value lands under another key.
        static_assert(std::size(values) == std::size(kListedPortKeys));
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < std::size(values); ++i) {
            entry[kListedPortKeys[i]] = values[i];
        }
        ports.push_back(entry);
    }
    body["ports"] = ports;
    return body;
}

} // namespace

int WritePortList(const PortList &list, bool json, std::ostream &out, std::ostream &err)
{
    if (json) {
        // Every text is escaped: replace only keeps an answer that could not
        // be made.
        out << Json(list).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
    } else {
        WriteText(list, out);
    }
    // Buffered text may fail only when it is really written, so the flush has to come before the
    // test of out.
    out.flush();
    if (!out) {
        err << "quillor: ports: the list could not be written to standard output\n";
        return tools::kExitFailed;
    }
    return tools::kExitOk;
}

} // namespace quillor::cli
