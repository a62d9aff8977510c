/*
 * Does the same work through the Windows API: random bytes, socket options, the browser file and
 * the scratch file. Paths cross the interface as UTF-8 and are turned into wide text for each
 * system call. A temporary name is reserved by the system first, then turned into a folder or
 * reopened as a file.
 */
#include <string>

#include <fcntl.h>
#include <io.h>

#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include "serve_platform.h"
#include "wide_text_win32.h"

namespace quillor::cli {

std::string SystemRandom(std::uint8_t *buffer, std::size_t size)
{
    // The null algorithm handle goes with BCRYPT_USE_SYSTEM_PREFERRED_RNG. One call fills the
    // whole buffer, so no loop is needed.
    NTSTATUS status =
        BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        return "the system gave no random bytes (BCryptGenRandom: status " +
               std::to_string(static_cast<unsigned long>(status)) + ")";
    }
    return {};
}

void SetListenSocketOptions(std::uintptr_t socket)
{
    // No other socket, of this user or another, may bind the address.
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char *>(&yes), sizeof(yes));
}

void EndReading(std::uintptr_t socket) { shutdown(static_cast<SOCKET>(socket), SD_RECEIVE); }

std::string OpenInBrowser(const std::string &text, std::string &path)
{
    // The user's own temporary folder, which other users may not read.
    wchar_t base[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // When the buffer is too small, GetTempPathW returns the size it needs, so a length above
    // MAX_PATH means base was not filled.
    if (length == 0 || length > MAX_PATH) {
        return "cannot find the temporary folder for the page's address";
    }
    wchar_t name[MAX_PATH + 1] = {};
    // With 0 as its number, GetTempFileNameW picks an unused name and creates an empty file there;
    // that file must go before a folder can take the name.
    if (GetTempFileNameW(base, L"qsv", 0, name) == 0) {
        return "cannot make a file for the page's address in the temporary folder";
    }
    std::wstring folder = name;
    DeleteFileW(name);
    // Fails if something else took the name after the delete, so an existing folder is never used.
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        return "cannot make a folder for the page's address in the temporary folder";
    }
    std::wstring file = folder + L"\\open.html";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(folder.c_str());
        return "cannot write the page's address into a file";
    }
    DWORD written = 0;
    BOOL ok = WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The file was opened with no sharing, so the browser could not read it while this handle is
    // open.
    CloseHandle(handle);
    path = tools::Utf8FromWide(file);
    if (!ok || written != text.size()) {
        RemoveBrowserFile(path);
        path.clear();
        return "cannot write the page's address into a file";
    }
    HINSTANCE opened =
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32; the HINSTANCE is no real handle.
    if (reinterpret_cast<INT_PTR>(opened) <= 32) {
        return "Windows could not open a browser; open the address above in one";
    }
    return {};
}

// The Windows build draws no page pictures.
std::string MakePictureFolder() { return {}; }

void RemoveServiceFile(const std::string &path) { DeleteFileW(tools::WideFromUtf8(path).c_str()); }

void RemoveServiceFolder(const std::string &path)
{
    RemoveDirectoryW(tools::WideFromUtf8(path).c_str());
}

std::FILE *OpenScratchFile()
{
    wchar_t base[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(base, L"qtr", 0, name) == 0) {
        return nullptr;
    }
    // Deleted when closed; no other process may open it meanwhile.
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Delete-on-close never took effect, so the empty file from GetTempFileNameW is removed by
        // hand.
        DeleteFileW(name);
        return nullptr;
    }
    // On success the descriptor owns the handle, and later the stream owns the descriptor: each
    // failure path closes just the outermost owner.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

void RemoveBrowserFile(const std::string &path)
{
    if (path.empty()) {
        return;
    }
    std::wstring file = tools::WideFromUtf8(path);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(file.substr(0, file.rfind(L'\\')).c_str());
}

} // namespace quillor::cli
