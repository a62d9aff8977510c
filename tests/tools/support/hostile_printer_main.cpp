// quillor-hostile-printer: the misbehaving printers of hostile_printer.h for
// a test that runs elsewhere (quillor.exe's port tests under Wine), served one
// at a time as a control connection asks:
//
//   quillor-hostile-printer COM_LINK
//
// prints "control PORT" once it listens on 127.0.0.1:PORT. Each control
// connection sends one line, "tcp NAME" or "serial NAME" (a misbehaviour's
// name), and is answered with one line: the printer's tcp:// address, or
// "ready" once COM_LINK (a Wine prefix's dosdevices/comN) links to the
// printer's pseudo-terminal. The printer serves until the connection closes.
// Ends on SIGTERM.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "hostile_printer.h"

namespace {

using quillor::test::HostilePtyPrinter;
using quillor::test::HostileTcpPrinter;
using quillor::test::Misbehaviour;

// One line from fd, without its line feed; empty when the peer closed first.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

void Answer(int fd, const std::string &line)
{
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::perror("quillor-hostile-printer: answer");
    }
}

// Serves the printer that the connection asks for until it closes.
void Serve(int control, const std::string &comLink)
{
    std::string request = ReadLine(control);
    std::size_t space = request.find(' ');
    Misbehaviour misbehaviour{};
    if (space == std::string::npos ||
        !quillor::test::MisbehaviourNamed(request.substr(space + 1), misbehaviour)) {
        Answer(control, "error: unknown request \"" + request + "\"");
        return;
    }
    std::unique_ptr<HostileTcpPrinter> network;
    std::unique_ptr<HostilePtyPrinter> terminal;
    if (request.compare(0, space, "tcp") == 0) {
        network = std::make_unique<HostileTcpPrinter>(misbehaviour);
        Answer(control, network->Url().empty() ? "error: cannot listen" : network->Url());
    } else {
        terminal = std::make_unique<HostilePtyPrinter>(misbehaviour);
        std::error_code error;
        std::filesystem::remove(comLink, error);
        std::filesystem::create_symlink(terminal->Path(), comLink, error);
        Answer(control, terminal->Path().empty() || error ? "error: no terminal linked" : "ready");
    }
    // Until the test closes the connection.
    ReadLine(control);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillor-hostile-printer COM_LINK\n");
        return 2;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unsigned port = 0;
    if (listener < 0 || !quillor::test::ListenOnLoopback(listener, 4, port)) {
        std::perror("quillor-hostile-printer: listen");
        return 1;
    }
    std::printf("control %u\n", port);
    std::fflush(stdout);
    for (;;) {
        int control = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (control >= 0) {
            Serve(control, argv[1]);
            close(control);
        }
    }
}
