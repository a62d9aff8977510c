// The checked call of x64_call_check.h, in assembly: no compiler may choose
// its registers. Single-threaded: the caller's RSP is kept in a static slot.
#include "x64_call_check.h"

static_assert(sizeof(void *) == 8, "this check is for 64-bit Windows");

// Frame below the eight saved registers (216 bytes keep RSP aligned to 16 at
// the call): 0-31 the callee's home space, 32 the result pointer, 48-207 the
// caller's XMM6 to XMM15. Register n of the list gets the value
// 5A5A5A5A5A5A0000h + n and owns bit n of the answer.
asm(R"(
    .text
    .globl CallAndCheck
    .def CallAndCheck; .scl 2; .type 32; .endef
CallAndCheck:
    pushq %rbx
    pushq %rbp
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $216, %rsp
    movq %r8, 32(%rsp)
    .set slot, 48
    .irp xmm, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movdqa %\xmm, slot(%rsp)
    .set slot, slot + 16
    .endr
    movq %rcx, %rax
    movq %rdx, %r10
    movq %rsp, call_and_check_rsp(%rip)

    .set n, 1
    .irp reg, rbx, rbp, rdi, rsi, r12, r13, r14, r15
    movabsq $(0x5A5A5A5A5A5A0000 + n), %\reg
    .set n, n + 1
    .endr
    .irp xmm, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movabsq $(0x5A5A5A5A5A5A0000 + n), %r11
    movq %r11, %\xmm
    .set n, n + 1
    .endr
    movq 0(%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    callq *%rax

    xorl %r10d, %r10d
    cmpq call_and_check_rsp(%rip), %rsp
    je 1f
    orq $1, %r10
1:
    movq call_and_check_rsp(%rip), %rsp
    .set n, 1
    .irp reg, rbx, rbp, rdi, rsi, r12, r13, r14, r15
    movabsq $(0x5A5A5A5A5A5A0000 + n), %r11
    cmpq %r11, %\reg
    je 1f
    orq $(1 << n), %r10
1:
    .set n, n + 1
    .endr
    .irp xmm, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movq %\xmm, %rcx
    movabsq $(0x5A5A5A5A5A5A0000 + n), %r11
    cmpq %r11, %rcx
    je 1f
    orq $(1 << n), %r10
1:
    .set n, n + 1
    .endr

    movq 32(%rsp), %r11
    movq %rax, (%r11)
    .set slot, 48
    .irp xmm, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movdqa slot(%rsp), %\xmm
    .set slot, slot + 16
    .endr
    movq %r10, %rax
    addq $216, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbp
    popq %rbx
    retq

    .bss
    .p2align 3
call_and_check_rsp:
    .space 8
    .text
)");

namespace x64 {

std::string ChangedRegisters(std::uint64_t bits)
{
    static const char *const kNames[] = {
        "RSP",  "RBX",  "RBP",  "RDI",   "RSI",   "R12",   "R13",   "R14",   "R15",   "XMM6",
        "XMM7", "XMM8", "XMM9", "XMM10", "XMM11", "XMM12", "XMM13", "XMM14", "XMM15",
    };
    std::string names;
    for (std::uint64_t bit = 0; bit < sizeof(kNames) / sizeof(kNames[0]); ++bit) {
        if ((bits >> bit & 1u) != 0) {
            names += names.empty() ? "" : " ";
            names += kNames[bit];
        }
    }
    return names;
}

} // namespace x64
