// The calling contract of every command builder: a size table per class, a
// size lookup by command id and Build, which writes a command's bytes into the
// caller's buffer.
#pragma once

#include <cstdint>

#include "commands/builder_codes.h"

namespace quillor {

// One row of a size table. A table ends with the row {0, 0}.
struct CmdSizeEntry {
    std::uint32_t nId;
    std::uint32_t nLength;
};

class CKolvexCmdBase {
public:
    // Writes the bytes of command id to out. *len holds the capacity of out
    // on entry and the number of bytes written on success. On failure neither
    // out nor *len changes, and bytes of out behind the command are never
    // touched.
    virtual BuildCode Build(std::uint32_t id, std::uint8_t *out, std::uint32_t *len) const = 0;

    // The length of id in table; 0 for an id that the table does not hold
    // and for id 0.
    virtual std::uint32_t GetCommandSize(std::uint32_t id, const CmdSizeEntry *table) const;

protected:
    // Builders live on the stack and are never deleted through this class, so
    // the destructor need not be virtual (and no deleting destructor ties the
    // library to the C++ runtime's operator delete).
    ~CKolvexCmdBase() = default;
    CKolvexCmdBase() = default;
    CKolvexCmdBase(const CKolvexCmdBase &) = default;
    CKolvexCmdBase &operator=(const CKolvexCmdBase &) = default;

    // The checks and the copy that follow a builder's first check: capacity,
    // size, bytes. bytes is null for an id that has a size but no bytes.
    static BuildCode WriteCommand(std::uint32_t size, const std::uint8_t *bytes, std::uint8_t *out,
                                  std::uint32_t *len);
};

} // namespace quillor
