// Runs under Wine against the shipped DLL and makes its own heap fail:
// the DLL's import address table entries for HeapAlloc and HeapFree are
// pointed, in this process's memory only, at counting stubs. Every
// allocation of every operation fails in turn, n = 1, 2, ... until a run no
// longer reaches the failure; each run must give the documented result and
// progress, and every block the DLL took must be back when the engine is
// finalized.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Quillor.h"
#include "support/operation_steps.h"
#include "printer_port.h"

namespace {

using namespace quillor::win32test;
using quillor::test::Percents;

using HeapAllocFn = LPVOID(WINAPI *)(HANDLE, DWORD, SIZE_T);
using HeapFreeFn = BOOL(WINAPI *)(HANDLE, DWORD, LPVOID);

// What the stubs count, and the heap functions they stand in for.
struct Heap {
    HeapAllocFn allocate = nullptr;
    HeapFreeFn release = nullptr;
    std::size_t calls = 0;  // HeapAlloc calls of the DLL
    std::size_t failAt = 0; // the call that returns null; 0 never
    bool failureReached = false;
    std::set<void *> live; // blocks the DLL took and has not given back
    std::size_t strayFrees = 0;
};

Heap g_heap;

// The C runtime's allocator, which the DLL's startup code imports: the
// library itself must never use it.
using CallocFn = void *(__cdecl *)(std::size_t, std::size_t);
using ReallocFn = void *(__cdecl *)(void *, std::size_t);
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
std::size_t g_runtimeAllocations = 0;

void *__cdecl CountingCalloc(std::size_t count, std::size_t size)
{
    ++g_runtimeAllocations;
    return g_calloc(count, size);
}

void *__cdecl CountingRealloc(void *block, std::size_t size)
{
    ++g_runtimeAllocations;
    return g_realloc(block, size);
}

LPVOID WINAPI CountingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    if (++g_heap.calls == g_heap.failAt) {
        g_heap.failureReached = true;
        return nullptr;
    }
    void *block = g_heap.allocate(heap, flags, size);
    if (block != nullptr) {
        g_heap.live.insert(block);
    }
    return block;
}

BOOL WINAPI CountingHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    if (block != nullptr && g_heap.live.erase(block) == 0) {
        ++g_heap.strayFrees; // freed twice, or never allocated through the DLL's import
    }
    return g_heap.release(heap, flags, block);
}

// Points the module's import of function name at replacement and returns
// what the entry held, or null if the module does not import it by name.
void *ReplaceImport(HMODULE module, const char *name, void *replacement)
{
    auto *base = reinterpret_cast<BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto *dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        if (dll->OriginalFirstThunk == 0) {
            continue; // no names to match
        }
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + dll->OriginalFirstThunk);
        auto *entries = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto *byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), name) != 0) {
                continue;
            }
            DWORD protection = 0;
            if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                                &protection)) {
                return nullptr;
            }
            void *original = reinterpret_cast<void *>(entries->u1.Function);
            entries->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, protection,
                           &protection);
            return original;
        }
    }
    return nullptr;
}

std::vector<std::int32_t> g_percents;

std::int32_t QUILLOR_CALL RecordProgress(std::int32_t percent, void *)
{
    g_percents.push_back(percent);
    return 0;
}

template <typename Fn> Fn Resolve(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class DllHeapFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_heap = Heap{};
        module = LoadLibraryA("Quillor.dll");
        ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
        g_heap.allocate = reinterpret_cast<HeapAllocFn>(
            ReplaceImport(module, "HeapAlloc", reinterpret_cast<void *>(&CountingHeapAlloc)));
        g_heap.release = reinterpret_cast<HeapFreeFn>(
            ReplaceImport(module, "HeapFree", reinterpret_cast<void *>(&CountingHeapFree)));
        ASSERT_NE(g_heap.allocate, nullptr) << "Quillor.dll imports no HeapAlloc";
        ASSERT_NE(g_heap.release, nullptr) << "Quillor.dll imports no HeapFree";
        g_calloc = reinterpret_cast<CallocFn>(
            ReplaceImport(module, "calloc", reinterpret_cast<void *>(&CountingCalloc)));
        g_realloc = reinterpret_cast<ReallocFn>(
            ReplaceImport(module, "realloc", reinterpret_cast<void *>(&CountingRealloc)));
        initialize = Resolve<decltype(&Initialize)>(module, "Initialize");
        finalize = Resolve<decltype(&Finalize)>(module, "Finalize");
        registerCallback = Resolve<decltype(&RegisterCallback)>(module, "RegisterCallback");
        getFontSetting = Resolve<decltype(&GetFontSetting)>(module, "GetFontSetting");
        setFontSetting = Resolve<decltype(&SetFontSetting)>(module, "SetFontSetting");
        testPrint = Resolve<decltype(&TestPrint)>(module, "TestPrint");
        ASSERT_TRUE(initialize && finalize && registerCallback && getFontSetting &&
                    setFontSetting && testPrint);
        table.hPort = &table;
        table.pfnPrepare = PortPrepare;
        table.pfnWrite = PortWrite;
        table.pfnRead = PortRead;
    }
    void TearDown() override
    {
        if (module == nullptr) {
            return;
        }
        if (g_heap.allocate != nullptr) {
            ReplaceImport(module, "HeapAlloc", reinterpret_cast<void *>(g_heap.allocate));
        }
        if (g_heap.release != nullptr) {
            ReplaceImport(module, "HeapFree", reinterpret_cast<void *>(g_heap.release));
        }
        if (g_calloc != nullptr) {
            ReplaceImport(module, "calloc", reinterpret_cast<void *>(g_calloc));
        }
        if (g_realloc != nullptr) {
            ReplaceImport(module, "realloc", reinterpret_cast<void *>(g_realloc));
        }
        FreeLibrary(module);
    }

    // Runs operation on a fresh engine with its n-th allocation failing, for
    // n = 1, 2, ... until a run no longer reaches the failure; each failing
    // run must report the progress of its site and give back every block.
    void FailEachAllocation(const std::function<std::int32_t(QuillorHandle)> &operation,
                            const std::vector<Percents> &sites, const Percents &success)
    {
        for (std::size_t n = 1;; ++n) {
            g_printer = Printer{};
            g_printer.values[111] = 1;
            g_percents.clear();
            const std::size_t runtimeBefore = g_runtimeAllocations;
            QuillorHandle engine = initialize(&table);
            ASSERT_NE(engine, nullptr);
            ASSERT_EQ(registerCallback(engine, RecordProgress, &g_percents), QUILLOR_OK);
            g_heap.failAt = g_heap.calls + n;
            g_heap.failureReached = false;
            const std::int32_t result = operation(engine);
            const bool reached = g_heap.failureReached;
            g_heap.failAt = 0;
            finalize(&engine);
            EXPECT_EQ(g_runtimeAllocations, runtimeBefore) << "C runtime allocations, n=" << n;
            EXPECT_TRUE(g_heap.live.empty()) << g_heap.live.size() << " blocks left, n=" << n;
            EXPECT_EQ(g_heap.strayFrees, 0u) << "n=" << n;
            g_heap.live.clear();
            if (!reached) {
                EXPECT_EQ(n, sites.size() + 1) << "allocations of a successful run";
                EXPECT_EQ(result, QUILLOR_OK);
                EXPECT_EQ(g_percents, success);
                return;
            }
            ASSERT_LE(n, sites.size()) << "more allocations than expected";
            EXPECT_EQ(result, QUILLOR_ERR_NO_MEMORY) << "n=" << n;
            EXPECT_EQ(g_percents, sites[n - 1]) << "n=" << n;
        }
    }

    HMODULE module = nullptr;
    PortTable table{};
    decltype(&Initialize) initialize = nullptr;
    decltype(&Finalize) finalize = nullptr;
    decltype(&RegisterCallback) registerCallback = nullptr;
    decltype(&GetFontSetting) getFontSetting = nullptr;
    decltype(&SetFontSetting) setFontSetting = nullptr;
    decltype(&TestPrint) testPrint = nullptr;
};

TEST_F(DllHeapFailureTest, InitializeFailsCleanlyWithoutItsEngine)
{
    g_heap.failAt = g_heap.calls + 1;
    QuillorHandle engine = initialize(&table);
    EXPECT_TRUE(g_heap.failureReached);
    EXPECT_EQ(engine, nullptr);
    g_heap.failAt = 0;
    EXPECT_TRUE(g_heap.live.empty());

    const std::size_t before = g_heap.calls;
    engine = initialize(&table);
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(g_heap.calls - before, 1u) << "Initialize allocates the engine only";
    finalize(&engine);
    EXPECT_TRUE(g_heap.live.empty());
    EXPECT_EQ(g_printer.prepares, 0);
}

TEST_F(DllHeapFailureTest, GetFontSettingAtEachAllocation)
{
    // Each read: its request, the reply chunk, the reply buffer. A failed
    // read does not stop the others.
    const std::vector<Percents> sites(12, quillor::test::kReadProgress);
    FailEachAllocation(
        [this](QuillorHandle engine) {
            FontSetting record{0, 0, 0, 0, QUILLOR_VALID_ALL};
            const std::int32_t result = getFontSetting(engine, &record);
            if (result == QUILLOR_OK) {
                EXPECT_EQ(record.wSetting111, 1);
            }
            return result;
        },
        sites, quillor::test::kReadProgress);
}

TEST_F(DllHeapFailureTest, SetFontSettingAtEachAllocation)
{
    const std::vector<Percents> &stop = quillor::test::kWriteProgressOnStop;
    // The value list, the set-values command, the initialisation, the enter
    // command, the acknowledgement's chunk and buffer, the leave command.
    const std::vector<Percents> sites = {stop[0], stop[0], stop[1], stop[2],
                                         stop[2], stop[2], stop[4]};
    FailEachAllocation(
        [this](QuillorHandle engine) {
            FontSetting record{0x0111, 0x0112, 8, 9, QUILLOR_VALID_ALL};
            return setFontSetting(engine, &record);
        },
        sites, quillor::test::kWriteProgress);
}

TEST_F(DllHeapFailureTest, TestPrintAtEachAllocation)
{
    // The initialisation, the Kanji cancel, the two font blocks, the cut and
    // the closing initialisation; the line feed is a constant.
    const Percents &all = quillor::test::kPrintProgress;
    std::vector<Percents> sites;
    for (std::size_t reported : {1, 2, 3, 4, 5, 5}) {
        sites.emplace_back(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reported));
    }
    FailEachAllocation(
        [this](QuillorHandle engine) {
            TestPrintOptions options{1, 1};
            return testPrint(engine, &options);
        },
        sites, all);
}

} // namespace
