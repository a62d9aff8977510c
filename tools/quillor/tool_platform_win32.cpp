// The quillor command on Windows.
#include <cstdlib>

#include <io.h>
#include <winsock2.h>
#include <windows.h>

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

PortsCommand PlatformPortsCommand() { return RunWindowsPorts; }

std::string DefaultSimStatePath()
{
    const char *appData = std::getenv("LOCALAPPDATA");
    if (appData == nullptr || appData[0] == '\0') {
        return {};
    }
    return std::string(appData) + "\\Quillor\\virtual-printer.json";
}

} // namespace quillor::cli
