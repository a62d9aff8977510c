// The library's exports for quillor.exe, which imports no DLL but Windows'
// own: Quillor.dll is loaded at run time from the folder of quillor.exe, and
// each export of Quillor.h defined here calls the DLL's function of that name.
#include <string>

#include <windows.h>

#include "Quillor.h"
#include "tool_platform.h"
#include "wide_text_win32.h"

namespace {

struct Exports {
    decltype(&::Initialize) initialize = nullptr;
    decltype(&::Finalize) finalize = nullptr;
    decltype(&::RegisterCallback) registerCallback = nullptr;
    decltype(&::UnregisterCallback) unregisterCallback = nullptr;
    decltype(&::GetFontSetting) getFontSetting = nullptr;
    decltype(&::SetFontSetting) setFontSetting = nullptr;
    decltype(&::TestPrint) testPrint = nullptr;
};

// The folder of quillor.exe, with its trailing backslash.
std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

template <typename Function> bool Resolve(HMODULE dll, const char *name, Function &function)
{
    FARPROC found = GetProcAddress(dll, name);
    // Through the generic function pointer type, which any other converts to.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
    return found != nullptr;
}

// What loading the DLL gave: its functions, or why there are none.
struct Library {
    bool loaded = false;
    Exports exports;
    std::string error;
};

Library Load()
{
    Library library;
    const std::wstring path = ProgramFolder() + L"Quillor.dll";
    // Only the copy beside the program: never one that the search path finds.
    HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (dll == nullptr) {
        DWORD error = GetLastError();
        library.error = "cannot load " + quillor::tools::Utf8FromWide(path) + " (Windows error " +
                        std::to_string(error) +
                        "): put the Quillor.dll of the 32-bit SDK beside quillor.exe";
        return library;
    }
    Exports found;
    const char *missing = nullptr;
    if (!Resolve(dll, "Initialize", found.initialize)) {
        missing = "Initialize";
    } else if (!Resolve(dll, "Finalize", found.finalize)) {
        missing = "Finalize";
    } else if (!Resolve(dll, "RegisterCallback", found.registerCallback)) {
        missing = "RegisterCallback";
    } else if (!Resolve(dll, "UnregisterCallback", found.unregisterCallback)) {
        missing = "UnregisterCallback";
    } else if (!Resolve(dll, "GetFontSetting", found.getFontSetting)) {
        missing = "GetFontSetting";
    } else if (!Resolve(dll, "SetFontSetting", found.setFontSetting)) {
        missing = "SetFontSetting";
    } else if (!Resolve(dll, "TestPrint", found.testPrint)) {
        missing = "TestPrint";
    }
    if (missing != nullptr) {
        FreeLibrary(dll);
        library.error = quillor::tools::Utf8FromWide(path) + " has no export " + missing +
                        ": it is not a Quillor.dll; put the one of the 32-bit SDK beside "
                        "quillor.exe";
        return library;
    }
    library.loaded = true;
    library.exports = found;
    return library;
}

// Loaded once, by the first caller of any thread (quillor fleet opens its
// sessions on many); the DLL stays loaded until the program ends.
const Library &TheLibrary()
{
    static const Library library = Load();
    return library;
}

// The DLL's functions, or null when it could not be loaded.
const Exports *Loaded()
{
    const Library &library = TheLibrary();
    return library.loaded ? &library.exports : nullptr;
}

} // namespace

namespace quillor::cli {

std::string LoadQuillorLibrary() { return TheLibrary().error; }

} // namespace quillor::cli

// Without the DLL each call fails as the library fails for a missing engine;
// the session never calls them then.
extern "C" {

QuillorHandle QUILLOR_CALL Initialize(PortTable *port) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->initialize(port) : nullptr;
}

void QUILLOR_CALL Finalize(QuillorHandle *handle) noexcept
{
    if (const Exports *dll = Loaded(); dll != nullptr) {
        dll->finalize(handle);
    }
}

int32_t QUILLOR_CALL RegisterCallback(QuillorHandle engine, ProgressCallback callback,
                                      void *userData) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->registerCallback(engine, callback, userData)
                          : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL UnregisterCallback(QuillorHandle engine) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->unregisterCallback(engine) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL GetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->getFontSetting(engine, setting) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL SetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->setFontSetting(engine, setting) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL TestPrint(QuillorHandle engine, TestPrintOptions *options) noexcept
{
    const Exports *dll = Loaded();
    return dll != nullptr ? dll->testPrint(engine, options) : QUILLOR_ERR_INVALID_PARAMETER;
}

} // extern "C"
