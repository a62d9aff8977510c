// A call into a 64-bit Windows DLL made the way a Microsoft x64 caller makes
// it, with a check of everything the callee must hand back unchanged.
#ifndef QUILLOR_TESTS_X64_CALL_CHECK_H
#define QUILLOR_TESTS_X64_CALL_CHECK_H

#include <cstdint>
#include <string>

namespace x64 {

// Calls fn with args[0] to args[3] in RCX, RDX, R8 and R9, 32 bytes of home
// space and the stack aligned to 16 bytes, after putting a known value into
// each register that the callee must keep: RBX, RBP, RDI, RSI, R12 to R15 and
// XMM6 to XMM15 (their low 64 bits). Stores RAX into *result and returns one
// bit per register that came back changed, bit 0 for RSP.
extern "C" std::uint64_t CallAndCheck(const void *fn, const std::uint64_t *args,
                                      std::uint64_t *result);

// "RSP RBX ..." for the bits that CallAndCheck returned; empty for 0.
std::string ChangedRegisters(std::uint64_t bits);

} // namespace x64

#endif
