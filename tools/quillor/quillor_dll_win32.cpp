// The library's exports for quillor.exe, which imports no DLL but Windows'
// own: Quillor.dll is loaded at run time from the folder of quillor.exe, and
// each export of Quillor.h defined here calls the DLL's function of that name.
#include <string>

#include <windows.h>

#include "Quillor.h"
#include "tool_platform.h"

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

Exports g_exports;
bool g_loaded = false;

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

std::string Narrow(const std::wstring &text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

template <typename Function> bool Resolve(HMODULE dll, const char *name, Function &function)
{
    FARPROC found = GetProcAddress(dll, name);
    // Through the generic function pointer type, which any other converts to.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
    return found != nullptr;
}

} // namespace

namespace quillor::cli {

std::string LoadQuillorLibrary()
{
    if (g_loaded) {
        return {};
    }
    const std::wstring path = ProgramFolder() + L"Quillor.dll";
    // Only the copy beside the program: never one that the search path finds.
    HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (dll == nullptr) {
        DWORD error = GetLastError();
        return "cannot load " + Narrow(path) + " (Windows error " + std::to_string(error) +
               "): put the Quillor.dll of the 32-bit SDK beside quillor.exe";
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
        return Narrow(path) + " has no export " + missing +
               ": it is not a Quillor.dll; put the one of the 32-bit SDK beside quillor.exe";
    }
    g_exports = found;
    g_loaded = true;
    return {};
}

} // namespace quillor::cli

// Before LoadQuillorLibrary succeeded each call fails as the library fails
// for a missing engine; the session never calls them then.
extern "C" {

QuillorHandle QUILLOR_CALL Initialize(PortTable *port) noexcept
{
    return g_loaded ? g_exports.initialize(port) : nullptr;
}

void QUILLOR_CALL Finalize(QuillorHandle *handle) noexcept
{
    if (g_loaded) {
        g_exports.finalize(handle);
    }
}

int32_t QUILLOR_CALL RegisterCallback(QuillorHandle engine, ProgressCallback callback,
                                      void *userData) noexcept
{
    return g_loaded ? g_exports.registerCallback(engine, callback, userData)
                    : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL UnregisterCallback(QuillorHandle engine) noexcept
{
    return g_loaded ? g_exports.unregisterCallback(engine) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL GetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    return g_loaded ? g_exports.getFontSetting(engine, setting) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL SetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    return g_loaded ? g_exports.setFontSetting(engine, setting) : QUILLOR_ERR_INVALID_PARAMETER;
}

int32_t QUILLOR_CALL TestPrint(QuillorHandle engine, TestPrintOptions *options) noexcept
{
    return g_loaded ? g_exports.testPrint(engine, options) : QUILLOR_ERR_INVALID_PARAMETER;
}

} // extern "C"
