// The virtual printer in process: the three port functions of a host, answered
// by a VirtualPrinter, with port statuses of Quillor.h. Busy answers and
// partial writes are applied here; a reply fault is the printer's.
//
// Nothing waits: a read with no reply byte waiting answers
// QUILLOR_PORT_TIMEOUT at once, since the printer has answered all it will.
#pragma once

#include <cstdint>

#include "virtual_printer.h"

namespace quillor::sim {

class DirectFront {
public:
    // printer must outlive the front.
    explicit DirectFront(VirtualPrinter &printer);

    // QUILLOR_PORT_OK, or QUILLOR_PORT_CLOSED once the connection dropped.
    std::uint32_t Prepare();

    // Hands up to length bytes to the printer; *count receives how many it
    // took. Busy answers take nothing; a partial write takes at most the
    // fault's number; after a drop nothing is taken and the status is
    // QUILLOR_PORT_CLOSED.
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count);

    // Moves up to capacity reply bytes into buffer. QUILLOR_PORT_TIMEOUT with
    // *count 0 when nothing is waiting; QUILLOR_PORT_CLOSED after a drop.
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count);

    // Stale reply bytes that nobody read, thrown away; returns them.
    Bytes DiscardReply();

private:
    VirtualPrinter &m_printer;
    unsigned m_busyLeft;
};

} // namespace quillor::sim
