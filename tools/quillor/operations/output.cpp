#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "exit_codes.h"

namespace quillor::cli {
namespace {

int g_outputError = 0;

// The status of a program that SIGPIPE ended, as a shell reports it.
constexpr int kExitClosedPipe = 128 + 13;

} // namespace

void NoteOutputError(int error)
{
    if (g_outputError == 0) {
        g_outputError = error;
    }
}

int FinishOutput(const std::string &command, int status)
{
    // std::cout writes through stdout's buffer: flushing both finds a
    // write that failed, closing finds one that the system deferred.
    int failure = 0;
    errno = 0;
    std::cout.flush();
    if (!std::cout && errno != 0) {
        NoteOutputError(errno);
    }
    errno = 0;
    if (std::fflush(stdout) != 0) {
        failure = errno != 0 ? errno : g_outputError;
    }
    if (failure == 0 && (std::ferror(stdout) != 0 || !std::cout)) {
        failure = g_outputError != 0 ? g_outputError : errno != 0 ? errno : EIO;
    }
    if (std::fclose(stdout) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    int result = status;
    if (failure == EPIPE) {
        // The reader has gone (quillor ... | head -1): quietly, as a program
        // that SIGPIPE ends, unless a stop signal already gave the status.
        result = status > 128 ? status : kExitClosedPipe;
    } else if (failure != 0) {
        std::string cause = failure == ENOSPC ? "no space left on the output (stdout)"
                                              : std::string("the output could not be written to "
                                                            "stdout: ") +
                                                    std::strerror(failure);
        std::fprintf(stderr, "quillor: %s%s%s (%s)\n", command.c_str(), command.empty() ? "" : ": ",
                     cause.c_str(),
                     status == tools::kExitOk
                         ? "the command itself succeeded, but its output is lost"
                         : "the command failed too");
        result = status == tools::kExitOk ? tools::kExitFailed : status;
    }
    std::cerr.flush();
    if ((std::fflush(stderr) != 0 || std::ferror(stderr) != 0 || !std::cerr) &&
        result == tools::kExitOk) {
        result = tools::kExitFailed;
    }
    return result;
}

} // namespace quillor::cli
