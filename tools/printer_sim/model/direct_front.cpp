/*
 * Answers a host's port calls straight from the printer model. Constructing the front starts a
 * connection, and each call then asks the printer first whether that connection has dropped. Write
 * applies the transport faults before it passes bytes on, and Read fetches the replies that those
 * bytes caused.
 */
#include "direct_front.h"

#include <algorithm>

#include "Quillor.h"

namespace quillor::sim {

// The busy count is copied once per front and counted down there, whereas the partial limit is
// read anew at each write.
DirectFront::DirectFront(VirtualPrinter &printer)
    : m_printer(printer), m_busyLeft(printer.GetFaults().busyWrites)
{
    m_printer.StartConnection();
}

std::uint32_t DirectFront::Prepare()
{
    return m_printer.Dropped() ? QUILLOR_PORT_CLOSED : QUILLOR_PORT_OK;
}

std::uint32_t DirectFront::Write(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t *count)
{
    *count = 0;
    if (m_printer.Dropped()) {
        return QUILLOR_PORT_CLOSED;
    }
    if (m_busyLeft > 0) {
        --m_busyLeft;
        return QUILLOR_PORT_BUSY;
    }
    std::uint32_t take = length;
    if (unsigned limit = m_printer.GetFaults().partialWrite; limit > 0) {
        take = std::min<std::uint32_t>(take, limit);
    }
    m_printer.Receive(data, take);
    // Asked again because the bytes just received may have caused the drop. The count then stays
    // 0, even if the printer acted on some of them.
    if (m_printer.Dropped()) {
        return QUILLOR_PORT_CLOSED;
    }
    *count = take;
    return QUILLOR_PORT_OK;
}

std::uint32_t DirectFront::Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count)
{
    *count = 0;
    if (m_printer.Dropped()) {
        return QUILLOR_PORT_CLOSED;
    }
    *count = static_cast<std::uint32_t>(m_printer.TakeReply(buffer, capacity));
    return *count > 0 ? QUILLOR_PORT_OK : QUILLOR_PORT_TIMEOUT;
}

Bytes DirectFront::DiscardReply()
{
    Bytes stale(m_printer.PendingReply());
    m_printer.TakeReply(stale.data(), stale.size());
    return stale;
}

} // namespace quillor::sim
