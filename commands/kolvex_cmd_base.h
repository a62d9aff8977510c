// The calling contract of every command builder: a size table per class, a
// size lookup by command id and Build, which writes a command's bytes into the
// caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "commands/builder_codes.h"

namespace quillor {

// One row of a size table. A table ends with the row {0, 0}.
struct CmdSizeEntry {
    std::uint32_t nId;
    std::uint32_t nLength;
};

// The length of id in table, by a scan of its rows: 0 for an id that the table
// does not hold and for id 0. Usable in constant expressions, so that each
// builder can prove its direct lookup equal to its table.
constexpr std::uint32_t ScanSizeTable(std::uint32_t id, const CmdSizeEntry *table)
{
    for (const CmdSizeEntry *row = table; row->nId != 0; ++row) {
        if (row->nId == id) {
            return row->nLength;
        }
    }
    return 0;
}

// The longest command that any size table lists; CopyCommand copies up to it.
inline constexpr std::uint32_t kMaxCommandLength = 16;

class CKolvexCmdBase {
public:
    // Builders own nothing, so the destructor releases nothing.
    virtual ~CKolvexCmdBase();

    // Writes the bytes of command id to out. *len holds the capacity of out
    // on entry and the number of bytes written on success. On failure neither
    // out nor *len changes, and bytes of out behind the command are never
    // touched.
    virtual BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const = 0;

    // The length of id in table; 0 for an id that the table does not hold
    // and for id 0.
    virtual std::uint32_t GetCommandSize(std::uint32_t id, const CmdSizeEntry *table) const;

    // A builder made with new lives on the platform heap, as every other
    // block of the library does; there is no throwing form. The deleting
    // destructor that the virtual destructor brings calls this operator
    // delete, so the library needs nothing of the C++ runtime's.
    static void *operator new(std::size_t size, const std::nothrow_t &) noexcept;
    static void operator delete(void *block) noexcept;
    static void operator delete(void *block, const std::nothrow_t &) noexcept;

protected:
    CKolvexCmdBase() = default;
    CKolvexCmdBase(const CKolvexCmdBase &) = default;
    CKolvexCmdBase &operator=(const CKolvexCmdBase &) = default;

    // The checks that follow a builder's first check, in their order:
    // capacity, size, bytes.
    static BuildCode CheckRoom(std::uint32_t size, bool hasBytes, const std::uint32_t *len) noexcept
    {
        // The capacity is checked before the size, so an unknown id is
        // reported as unsupported whatever the capacity.
        if (size > *len) {
            return kBuildBufferTooSmall;
        }
        if (size == 0 || !hasBytes) {
            return kBuildUnsupported;
        }
        return kBuildOk;
    }

    // Copies size bytes (1 to kMaxCommandLength) with two fixed-size moves
    // that may overlap, instead of a call of memcpy for a few bytes.
    static void CopyCommand(std::uint8_t *out, const std::uint8_t *bytes,
                            std::uint32_t size) noexcept
    {
        if (size >= 8) {
            std::memcpy(out, bytes, 8);
            std::memcpy(out + size - 8, bytes + size - 8, 8);
        } else if (size >= 4) {
            std::memcpy(out, bytes, 4);
            std::memcpy(out + size - 4, bytes + size - 4, 4);
        } else if (size >= 2) {
            std::memcpy(out, bytes, 2);
            std::memcpy(out + size - 2, bytes + size - 2, 2);
        } else {
            out[0] = bytes[0];
        }
    }
};

} // namespace quillor
