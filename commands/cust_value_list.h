// The ordered list of items from which the set-values command is built. Its
// storage comes from the platform heap; a failed growth leaves the list as it
// was and is reported by Append.
#pragma once

#include <cstdint>

#include "commands/cust_value_item.h"

namespace quillor {

class CustValueList {
public:
    CustValueList() noexcept = default;
    ~CustValueList();
    CustValueList(const CustValueList &) = delete;
    CustValueList &operator=(const CustValueList &) = delete;

    // Adds item at the end; false when memory runs out.
    bool Append(const CustValueItem &item) noexcept;
    std::uint32_t Count() const noexcept { return m_nCount; }
    // Item index, for index below Count().
    const CustValueItem &At(std::uint32_t index) const noexcept { return m_pItems[index]; }
    // Removes all items; the storage is kept until the list is destroyed.
    void Clear() noexcept { m_nCount = 0; }

private:
    CustValueItem *m_pItems = nullptr;
    std::uint32_t m_nCount = 0;
    std::uint32_t m_nCapacity = 0;
};

} // namespace quillor
