// The quillor command on Windows.
#include <cstdlib>

#include <io.h>
#include <winsock2.h>
#include <windows.h>

#include "console_text_win32.h"
#include "exit_codes.h"
#include "ports_command_win32.h"
#include "sim_port.h"
#include "tool_platform.h"
#include "wide_text_win32.h"

namespace quillor::cli {

void PrepareProcess()
{
    // Winsock 2.2 is in every Windows since 98; a failure shows when the
    // TCP port opens its socket.
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    // The output is UTF-8 (file names, the page text's glyphs of code page
    // 437): a console gets it as UTF-16 through std::cout and std::cerr, and
    // as UTF-8 bytes of the console's code page through the C runtime.
    SetConsoleOutputCP(CP_UTF8);
    WriteConsolesAsUnicode();
}

DescriptorRoom RaiseDescriptorLimit() { return {}; }

// The stop's event (stop_signals_win32.cpp) already ends every port's wait.
void WakeFromWait(std::thread &) {}

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

const char *PortsCommandHelp()
{
    return "list the printer ports of this computer: COM ports with their friendly names and "
           "USB printers with vendor id, product id and serial number, each as --port takes it";
}

const char *PortsCommandFooter() { return "With --json: one JSON object."; }

int RunPortsOfThisMachine(bool json, std::ostream &out, std::ostream &err)
{
    return RunWindowsPorts(json, out, err);
}

namespace {

std::string g_deadlineMessage;
DWORD g_deadlineMs = 0;
HANDLE g_commandDone = nullptr; // set when the command ends first
HANDLE g_backstop = nullptr;

// A thread of its own waits out the deadline while the command may be stuck
// anywhere; then it writes and ends the process, as the Linux signal handler
// does.
DWORD WINAPI WaitForDeadline(LPVOID)
{
    if (WaitForSingleObject(g_commandDone, g_deadlineMs) == WAIT_TIMEOUT) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_deadlineMessage.data(),
                  static_cast<DWORD>(g_deadlineMessage.size()), &written, nullptr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(tools::kExitFailed));
    }
    return 0;
}

// At exit the thread is ended and waited for, so that no thread of quillor's
// is left for the exit to tear down.
void EndBackstop()
{
    SetEvent(g_commandDone);
    WaitForSingleObject(g_backstop, 1000);
}

} // namespace

void ArmDeadlineBackstop(const std::string &message, long totalMs)
{
    g_deadlineMessage = message;
    g_deadlineMs = static_cast<DWORD>(totalMs);
    g_commandDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_commandDone == nullptr) {
        return; // the ports still bound every wait by the deadline
    }
    g_backstop = CreateThread(nullptr, 0, WaitForDeadline, nullptr, 0, nullptr);
    if (g_backstop != nullptr) {
        std::atexit(EndBackstop);
    }
}

std::string DefaultSimStatePath()
{
    // The user's folder may have any name: read as UTF-16.
    const std::string appData = tools::Utf8Environment(L"LOCALAPPDATA");
    if (appData.empty()) {
        return {};
    }
    return appData + "\\Quillor\\virtual-printer.json";
}

} // namespace quillor::cli
