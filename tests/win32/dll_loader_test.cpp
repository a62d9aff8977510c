// Runs under 32-bit or 64-bit Wine against the shipped DLL of the same width,
// which lies beside the test program. It uses the header only for constants:
// every function is reached through GetProcAddress and called through
// pointers declared here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Quillor.h"
#include "printer_port.h"

#if defined(_WIN64)
#include "x64_call_check.h"
#endif

namespace {

using namespace quillor::win32test;

// A field of the host's port table, an engine handle, an argument: 32 bits on
// 32-bit Windows, 64 bits on 64-bit Windows.
using MachineWord = std::uintptr_t;
static_assert(sizeof(MachineWord) == sizeof(void *));

struct ExportRow {
    const char *name;
    WORD ordinal;
    std::uint32_t argBytes; // what a standard-call function removes from the stack
};

const ExportRow kExports[] = {
    {"Initialize", 2, 4},         {"Finalize", 3, 4},       {"RegisterCallback", 4, 12},
    {"UnregisterCallback", 5, 4}, {"GetFontSetting", 6, 8}, {"SetFontSetting", 7, 8},
    {"TestPrint", 8, 8},
};

#if !defined(_WIN64)
// Calls fn with the given 32-bit arguments the way a standard-call caller
// does, and reports how many bytes the callee removed from the stack.
std::uint32_t CallAndMeasure(FARPROC fn, const std::uint32_t *args, std::uint32_t count,
                             std::uint32_t *result)
{
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    std::uint32_t eax = 0;
    asm volatile("movl %%esp, %0\n\t"
                 "movl %5, %%ecx\n\t"
                 "1:\n\t"
                 "testl %%ecx, %%ecx\n\t"
                 "jz 2f\n\t"
                 "decl %%ecx\n\t"
                 "pushl (%4,%%ecx,4)\n\t"
                 "jmp 1b\n\t"
                 "2:\n\t"
                 "call *%3\n\t"
                 "movl %%esp, %1\n\t"
                 "movl %0, %%esp\n\t"
                 : "=&S"(before), "=&D"(after), "=a"(eax)
                 : "b"(fn), "d"(args), "m"(count)
                 : "ecx", "memory", "cc");
    *result = eax;
    const std::uint32_t pushed = 4 * count;
    return pushed - (before - after);
}
#endif

std::vector<std::int32_t> g_percents;
void *g_userData = nullptr;

std::int32_t QUILLOR_CALL RecordProgress(std::int32_t percent, void *userData)
{
    g_percents.push_back(percent);
    g_userData = userData;
    return 0;
}

int g_reports = 0;

std::int32_t QUILLOR_CALL Progress(std::int32_t, void *) { return ++g_reports; }

template <typename T> MachineWord Word(T value)
{
    MachineWord word = 0;
    static_assert(sizeof(T) == sizeof(word));
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

class DllLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_printer = Printer{};
        g_percents.clear();
        module = LoadLibraryA("Quillor.dll");
        ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
        // A host's port table: 14 fields of pointer width, filled by index.
        std::memset(table, 0, sizeof(table));
        table[0] = 0x1234; // hPort
        table[9] = Word(&PortRead);
        table[10] = Word(&PortWrite);
        table[13] = Word(&PortPrepare);
    }
    void TearDown() override
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    FARPROC Export(const char *name) { return GetProcAddress(module, name); }

    // The export as a pointer of the given function type.
    template <typename Fn> Fn Resolve(const char *name)
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Export(name)));
    }

    HMODULE module = nullptr;
    MachineWord table[14];
};

TEST_F(DllLoaderTest, EveryExportResolvesByNameAndByOrdinal)
{
    for (const ExportRow &row : kExports) {
        FARPROC byName = Export(row.name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(row.ordinal));
        EXPECT_NE(byName, nullptr) << row.name;
        EXPECT_EQ(byName, byOrdinal) << row.name;
    }
}

TEST_F(DllLoaderTest, NoOtherOrdinalResolves)
{
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    for (WORD ordinal = 9; ordinal < 16; ++ordinal) {
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
    }
    EXPECT_EQ(Export("_Initialize@4"), nullptr);
    EXPECT_EQ(Export("Initialize@4"), nullptr);
}

TEST_F(DllLoaderTest, LifecycleThroughStandardCallPointers)
{
    using InitializeFn = MachineWord(__stdcall *)(MachineWord *);
    using FinalizeFn = void(__stdcall *)(MachineWord *);
    using RegisterFn = std::int32_t(__stdcall *)(MachineWord, void *, void *);
    using UnregisterFn = std::int32_t(__stdcall *)(MachineWord);
    auto initialize = Resolve<InitializeFn>("Initialize");
    auto finalize = Resolve<FinalizeFn>("Finalize");
    auto registerCallback = Resolve<RegisterFn>("RegisterCallback");
    auto unregisterCallback = Resolve<UnregisterFn>("UnregisterCallback");

    EXPECT_EQ(initialize(nullptr), 0u);
    MachineWord engine = initialize(table);
    ASSERT_NE(engine, 0u);

    int userData = 0;
    EXPECT_EQ(registerCallback(0, reinterpret_cast<void *>(&Progress), &userData), -9998);
    EXPECT_EQ(registerCallback(engine, nullptr, &userData), -9998);
    EXPECT_EQ(registerCallback(engine, reinterpret_cast<void *>(&Progress), nullptr), -9998);
    EXPECT_EQ(registerCallback(engine, reinterpret_cast<void *>(&Progress), &userData), 1);
    EXPECT_EQ(unregisterCallback(0), -9998);
    EXPECT_EQ(unregisterCallback(engine), 1);
    EXPECT_EQ(g_reports, 0); // nothing reports outside an operation

    MachineWord variable = engine;
    finalize(&variable);
    EXPECT_EQ(variable, 0u);
    finalize(&variable); // a second time does nothing
    finalize(nullptr);
    EXPECT_EQ(variable, 0u);
}

#if !defined(_WIN64)
TEST_F(DllLoaderTest, EveryExportRemovesItsOwnArguments)
{
    std::uint32_t result = 0;
    std::uint32_t initArgs[] = {Word(&table[0])};
    EXPECT_EQ(CallAndMeasure(Export("Initialize"), initArgs, 1, &result), 4u);
    const std::uint32_t engine = result;
    ASSERT_NE(engine, 0u);

    int userData = 0;
    std::uint32_t registerArgs[] = {engine, Word(&Progress), Word(&userData)};
    EXPECT_EQ(CallAndMeasure(Export("RegisterCallback"), registerArgs, 3, &result), 12u);
    EXPECT_EQ(result, 1u);

    std::uint32_t unregisterArgs[] = {engine};
    EXPECT_EQ(CallAndMeasure(Export("UnregisterCallback"), unregisterArgs, 1, &result), 4u);
    EXPECT_EQ(result, 1u);

    std::uint32_t variable = engine;
    std::uint32_t finalizeArgs[] = {Word(&variable)};
    EXPECT_EQ(CallAndMeasure(Export("Finalize"), finalizeArgs, 1, &result), 4u);
    EXPECT_EQ(variable, 0u);
}
#else
// 64-bit Windows has one calling convention: the caller owns the space of the
// arguments, and the callee hands back RSP and the registers that the caller
// keeps (RBX, RBP, RDI, RSI, R12 to R15, XMM6 to XMM15) as it found them.
// Returns the names of the registers that the call changed.
std::string ChangedByCall(FARPROC fn, std::initializer_list<MachineWord> args, MachineWord *result)
{
    MachineWord slots[4] = {};
    EXPECT_LE(args.size(), 4u) << "only register arguments are passed";
    std::copy(args.begin(), args.begin() + std::min<std::size_t>(args.size(), 4), slots);
    return x64::ChangedRegisters(
        x64::CallAndCheck(reinterpret_cast<const void *>(fn), slots, result));
}

TEST_F(DllLoaderTest, EveryExportKeepsTheStackAndTheCallersRegisters)
{
    MachineWord result = 0;
    EXPECT_EQ(ChangedByCall(Export("Initialize"), {Word(&table[0])}, &result), "");
    const MachineWord engine = result;
    ASSERT_NE(engine, 0u);

    // Only the low 32 bits of RAX carry an int32_t result.
    int userData = 0;
    EXPECT_EQ(ChangedByCall(Export("RegisterCallback"), {engine, Word(&Progress), Word(&userData)},
                            &result),
              "");
    EXPECT_EQ(static_cast<std::uint32_t>(result), 1u);

    EXPECT_EQ(ChangedByCall(Export("UnregisterCallback"), {engine}, &result), "");
    EXPECT_EQ(static_cast<std::uint32_t>(result), 1u);

    MachineWord variable = engine;
    EXPECT_EQ(ChangedByCall(Export("Finalize"), {Word(&variable)}, &result), "");
    EXPECT_EQ(variable, 0u);
}
#endif

TEST_F(DllLoaderTest, AllSevenExportsDriveAPrinter)
{
    using InitializeFn = MachineWord(__stdcall *)(MachineWord *);
    using FinalizeFn = void(__stdcall *)(MachineWord *);
    using RegisterFn = std::int32_t(__stdcall *)(MachineWord, void *, void *);
    using RecordFn = std::int32_t(__stdcall *)(MachineWord, void *);
    auto initialize = Resolve<InitializeFn>("Initialize");
    auto finalize = Resolve<FinalizeFn>("Finalize");
    auto registerCallback = Resolve<RegisterFn>("RegisterCallback");
    auto getFontSetting = Resolve<RecordFn>("GetFontSetting");
    auto setFontSetting = Resolve<RecordFn>("SetFontSetting");
    auto testPrint = Resolve<RecordFn>("TestPrint");

    MachineWord engine = initialize(table);
    ASSERT_NE(engine, 0u);
    int userData = 0;
    ASSERT_EQ(registerCallback(engine, reinterpret_cast<void *>(&RecordProgress), &userData), 1);

    // The host's 12-byte record, laid out by hand.
    unsigned char record[12] = {};
    auto put16 = [&](int offset, std::uint16_t value) {
        record[offset] = static_cast<unsigned char>(value & 0xFF);
        record[offset + 1] = static_cast<unsigned char>(value >> 8);
    };
    put16(0, 0x0111); // setting 111
    put16(2, 0x0112); // setting 112
    put16(4, 0x0008); // setting 8
    put16(6, 0xFFFF); // setting 9
    const std::uint32_t all = 0x00030003u;
    std::memcpy(record + 8, &all, 4);
    EXPECT_EQ(setFontSetting(engine, record), 1);
    EXPECT_EQ(g_percents, (std::vector<std::int32_t>{0, 10, 30, 80, 100, 100}));
    EXPECT_EQ(g_userData, &userData);
    EXPECT_EQ(g_printer.values[9], 0xFFFF);
    EXPECT_EQ(g_printer.values[111], 0x0111);

    g_percents.clear();
    unsigned char readBack[12] = {};
    std::memcpy(readBack + 8, &all, 4);
    EXPECT_EQ(getFontSetting(engine, readBack), 1);
    EXPECT_EQ(std::memcmp(readBack, record, 12), 0);
    EXPECT_EQ(g_percents, (std::vector<std::int32_t>{0, 25, 50, 75, 100}));

    g_percents.clear();
    g_printer.written.clear();
    std::int32_t options[2] = {1, 1};
    EXPECT_EQ(testPrint(engine, options), 1);
    EXPECT_EQ(g_printer.written.size(), 1091u);
    EXPECT_EQ(g_percents, (std::vector<std::int32_t>{0, 10, 20, 50, 90, 100}));

    EXPECT_EQ(getFontSetting(0, nullptr), -9998);
    EXPECT_EQ(setFontSetting(0, nullptr), -9998);
    EXPECT_EQ(testPrint(0, nullptr), -9998);
    EXPECT_EQ(testPrint(engine, nullptr), -9998);

    MachineWord variable = engine;
    finalize(&variable);
    EXPECT_EQ(variable, 0u);
}

#if !defined(_WIN64)
TEST_F(DllLoaderTest, OperationsRemoveTheirOwnArgumentsAndCallTheCallbackAsStandardCall)
{
    std::uint32_t result = 0;
    std::uint32_t initArgs[] = {Word(&table[0])};
    CallAndMeasure(Export("Initialize"), initArgs, 1, &result);
    const std::uint32_t engine = result;
    ASSERT_NE(engine, 0u);
    int userData = 0;
    std::uint32_t registerArgs[] = {engine, Word(&RecordProgress), Word(&userData)};
    CallAndMeasure(Export("RegisterCallback"), registerArgs, 3, &result);

    // Each operation calls back several times; a callback that did not clean
    // its own arguments, or was called the wrong way, would shift the stack.
    std::uint32_t record[3] = {0, 0, 0x00030003u};
    std::uint32_t options[2] = {1, 1};
    for (const char *name : {"GetFontSetting", "SetFontSetting"}) {
        std::uint32_t args[] = {engine, Word(&record[0])};
        EXPECT_EQ(CallAndMeasure(Export(name), args, 2, &result), 8u) << name;
        EXPECT_EQ(result, 1u) << name;
    }
    std::uint32_t printArgs[] = {engine, Word(&options[0])};
    EXPECT_EQ(CallAndMeasure(Export("TestPrint"), printArgs, 2, &result), 8u);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(g_percents.size(), 5u + 6u + 6u);

    std::uint32_t variable = engine;
    std::uint32_t finalizeArgs[] = {Word(&variable)};
    CallAndMeasure(Export("Finalize"), finalizeArgs, 1, &result);
    EXPECT_EQ(variable, 0u);
}
#else
TEST_F(DllLoaderTest, OperationsKeepTheCallersRegistersWhileCallingTheHostBack)
{
    MachineWord result = 0;
    ChangedByCall(Export("Initialize"), {Word(&table[0])}, &result);
    const MachineWord engine = result;
    ASSERT_NE(engine, 0u);
    int userData = 0;
    ChangedByCall(Export("RegisterCallback"), {engine, Word(&RecordProgress), Word(&userData)},
                  &result);

    // Each operation calls the port functions and the callback several times,
    // each of them compiled here for the same convention.
    std::uint32_t record[3] = {0, 0, 0x00030003u};
    std::uint32_t options[2] = {1, 1};
    for (const char *name : {"GetFontSetting", "SetFontSetting"}) {
        EXPECT_EQ(ChangedByCall(Export(name), {engine, Word(&record[0])}, &result), "") << name;
        EXPECT_EQ(static_cast<std::uint32_t>(result), 1u) << name;
    }
    EXPECT_EQ(ChangedByCall(Export("TestPrint"), {engine, Word(&options[0])}, &result), "");
    EXPECT_EQ(static_cast<std::uint32_t>(result), 1u);
    EXPECT_EQ(g_percents.size(), 5u + 6u + 6u);

    MachineWord variable = engine;
    ChangedByCall(Export("Finalize"), {Word(&variable)}, &result);
    EXPECT_EQ(variable, 0u);
}
#endif

} // namespace
