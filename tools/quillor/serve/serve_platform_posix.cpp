/*
 * Gives the service its random bytes, socket settings and private temporary files through Linux
 * and POSIX calls. Failures of the random source and of the browser start come back as text, with
 * the system's reason where errno or a return code gives one. A folder is made before the file in
 * it and removed after it, because rmdir takes only an empty folder.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serve_platform.h"

// Handed to posix_spawnp, so that xdg-open sees the user's display and session variables.
extern char **environ;

namespace quillor::cli {

std::string SystemRandom(std::uint8_t *buffer, std::size_t size)
{
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked: after 20 of 32, the next round asks for 12 at
    // offset 20.
    while (filled < size) {
        ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::string("the system gave no random bytes (getrandom: ") +
                   std::strerror(errno) + ")";
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

void SetListenSocketOptions(std::uintptr_t socket)
{
    // SO_REUSEADDR lets a new run bind while connections of the last one
    // linger; on Linux it never lets two sockets listen on one address.
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void EndReading(std::uintptr_t socket) { shutdown(static_cast<int>(socket), SHUT_RD); }

std::string OpenInBrowser(const std::string &text, std::string &path)
{
    const char *base = std::getenv("TMPDIR");
    // mkdtemp writes the real name over the six X's in place, so it needs this string's own
    // buffer.
    std::string folder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillor-serve-XXXXXX";
    // mkdtemp makes the folder 0700: no other user may enter it.
    if (mkdtemp(folder.data()) == nullptr) {
        return "cannot make a folder for the page's address in " + folder + ": " +
               std::strerror(errno);
    }
    path = folder + "/open.html";
    // O_EXCL refuses a name that already exists, even a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of xdg-open.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string error = "cannot write " + path + ": " + std::strerror(errno);
        rmdir(folder.c_str());
        path.clear();
        return error;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t put = write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    // close stands first so that it runs even after a short write; it can also report a write
    // error that came late.
    if (close(fd) != 0 || written != text.size()) {
        RemoveBrowserFile(path);
        path.clear();
        return "cannot write the page's address into a file";
    }
    char program[] = "xdg-open";
    std::string file = path;
    char *argv[] = {program, file.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, hence strerror(spawned). From here on path
    // stays set even on failure, so the caller can still remove the file.
    int spawned = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        return std::string("cannot start xdg-open: ") + std::strerror(spawned) +
               "; open the address above in a browser";
    }
    // xdg-open hands the file to the browser and ends; it is waited for so
    // that no zombie stays, within its own time.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "xdg-open could not open a browser; open the address above in one";
    }
    return {};
}

std::string MakePictureFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                         "/quillor-serve-pages-XXXXXX";
    return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

void RemoveServiceFile(const std::string &path) { unlink(path.c_str()); }

void RemoveServiceFolder(const std::string &path) { rmdir(path.c_str()); }

std::FILE *OpenScratchFile()
{
    // Made 0600 and unlinked at once.
    return std::tmpfile();
}

void RemoveBrowserFile(const std::string &path)
{
    if (path.empty()) {
        return;
    }
    // For /tmp/quillor-serve-Ab12Cd/open.html, the part before the last slash is the folder.
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

} // namespace quillor::cli
