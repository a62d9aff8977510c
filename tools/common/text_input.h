// How the tools read a text input (--from, an inventory, the state file):
// bounded in size and in time, stopped by a stop signal, and decoded as
// Windows saves text too: a UTF-8 byte order mark is dropped, UTF-16 with
// its mark is read as UTF-8, other encodings with a mark are refused.
// Lines may end in CR LF (the readers of lines take the CR off).
#pragma once

#include <cstddef>
#include <string>

#include "file_system.h"

namespace quillor::tools {

struct TextInputRequest {
    std::string path;             // "-": standard input
    std::size_t limit = 1u << 20; // at most this many bytes
    bool regularOnly = false;     // only a regular file (else also a FIFO, a device)
    WaitLimits limits;            // for a FIFO's writer, a terminal, a pipe
};

enum class InputEnd {
    Read,     // text holds the input, decoded
    Missing,  // no file of that name
    TooLarge, // more than the limit
    Failed,   // error says why (the path first)
    Stopped,  // a stop signal came
    Deadline, // the deadline came first
};

// Reads the input that request names into text. name: the input as
// messages call it ("standard input" for "-").
InputEnd ReadTextInput(const TextInputRequest &request, std::string &text, std::string &error);

// The name of request's input in messages.
std::string InputName(const std::string &path);

// Drops a UTF-8 byte order mark, turns UTF-16 with its mark into UTF-8.
// Returns false with error (starting with name) for text in another
// encoding with a mark, or UTF-16 that is not valid.
bool DecodeTextEncoding(std::string &text, const std::string &name, std::string &error);

} // namespace quillor::tools
