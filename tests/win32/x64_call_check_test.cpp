// The register check of x64_call_check.h against callees that keep and that
// break the Microsoft x64 convention: the loader test's own check must be
// able to fail.
#include <gtest/gtest.h>

#include <cstdint>

#include "x64_call_check.h"

// Callees that break the convention: one returns its second argument as a
// standard-call function with one argument would (RSP 8 bytes higher), one
// returns its first argument and changes RBX and XMM15.
extern "C" void ReturnsPoppingOneArgument();
extern "C" void ChangesRbxAndXmm15();
asm(R"(
    .text
ReturnsPoppingOneArgument:
    movq %rdx, %rax
    retq $8
ChangesRbxAndXmm15:
    movq %rcx, %rbx
    movq %rcx, %xmm15
    movq %rcx, %rax
    retq
)");

namespace {

// A callee that keeps the convention, the compiler's own: 1234 from the
// arguments 1, 2, 3 and 4 in their places.
std::uint64_t TakesFourArguments(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    return a * 1000 + b * 100 + c * 10 + d;
}

TEST(X64CallCheckTest, SeesEveryRegisterThatACalleeChanged)
{
    struct Case {
        const char *name;
        const void *fn;
        const char *changed;
        std::uint64_t result;
    };
    const Case cases[] = {
        {"keeps the convention", reinterpret_cast<const void *>(&TakesFourArguments), "", 1234},
        {"pops an argument", reinterpret_cast<const void *>(&ReturnsPoppingOneArgument), "RSP", 2},
        {"changes RBX and XMM15", reinterpret_cast<const void *>(&ChangesRbxAndXmm15), "RBX XMM15",
         1},
    };
    for (const Case &row : cases) {
        const std::uint64_t args[4] = {1, 2, 3, 4};
        std::uint64_t result = 0;
        EXPECT_EQ(x64::ChangedRegisters(x64::CallAndCheck(row.fn, args, &result)), row.changed)
            << row.name;
        EXPECT_EQ(result, row.result) << row.name;
    }
}

} // namespace
