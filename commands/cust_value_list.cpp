/*
 * Grows the array by doubling and swaps blocks only once the new one is filled, so a failed
 * allocation loses nothing.
 */
#include "commands/cust_value_list.h"

#include <cstring>

#include "platform/heap.h"

namespace quillor {

CustValueList::~CustValueList() { platform::HeapRelease(m_pItems); }

bool CustValueList::Append(const CustValueItem &item) noexcept
{
    if (m_nCount == m_nCapacity) {
        // Keeps the doubled block's byte count within 32 bits, so capacity cannot wrap.
        if (m_nCapacity > UINT32_MAX / 2 / sizeof(CustValueItem)) {
            return false;
        }
        const std::uint32_t capacity = m_nCapacity == 0 ? 4 : m_nCapacity * 2;
        auto *grown = static_cast<CustValueItem *>(
            platform::HeapAllocate(std::size_t{capacity} * sizeof(CustValueItem)));
        if (grown == nullptr) {
            return false;
        }
        // The first growth has no old block to copy from.
        if (m_nCount > 0) {
            std::memcpy(grown, m_pItems, std::size_t{m_nCount} * sizeof(CustValueItem));
        }
        platform::HeapRelease(m_pItems);
        m_pItems = grown;
        m_nCapacity = capacity;
    }
    m_pItems[m_nCount++] = item;
    return true;
}

} // namespace quillor
