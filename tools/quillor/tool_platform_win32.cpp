// The quillor command on Windows.
#include <cstdlib>

#include <io.h>
#include <winsock2.h>
#include <windows.h>

#include "exit_codes.h"
#include "ports_command_win32.h"
#include "sim_port.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

// 128 + SIGINT, what a shell on Linux reports for a command that Ctrl-C ended.
constexpr UINT kInterruptedStatus = 130;

// Ctrl-C or Ctrl-Break ends the command at once, with the status that a shell
// on Linux reports for SIGINT, as the default action there does.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void PrepareProcess()
{
    // Winsock 2.2 is in every Windows since 98; a failure shows when the
    // TCP port opens its socket.
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // The output is UTF-8 (the page text's glyphs of code page 437): a
    // console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
}

void RaiseDescriptorLimit() {}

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

// A thread of its own waits out the deadline while the command may be stuck
// anywhere; then it writes and ends the process, as the Linux signal handler
// does. The process ends it when the command is done first.
DWORD WINAPI WaitForDeadline(LPVOID)
{
    Sleep(g_deadlineMs);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_deadlineMessage.data(),
              static_cast<DWORD>(g_deadlineMessage.size()), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(tools::kExitFailed));
    return 0;
}

} // namespace

void ArmDeadlineBackstop(const std::string &message, long totalMs)
{
    g_deadlineMessage = message;
    g_deadlineMs = static_cast<DWORD>(totalMs);
    HANDLE thread = CreateThread(nullptr, 0, WaitForDeadline, nullptr, 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
}

std::string DefaultSimStatePath()
{
    const char *appData = std::getenv("LOCALAPPDATA");
    if (appData == nullptr || appData[0] == '\0') {
        return {};
    }
    return std::string(appData) + "\\Quillor\\virtual-printer.json";
}

} // namespace quillor::cli
