// Splits the byte stream that the host sends into the printer's commands.
//
// Bytes may arrive in any pieces: a command cut between two pieces waits for
// the rest. Anything that is not a command the printer knows, or a known
// command with a parameter it does not take, comes out as NotUnderstood with
// its bytes and the reason, so that a wrong command is seen, never dropped.
//
// Commands are decoded where the bytes lie: only a begun command is copied,
// to wait for the rest, and one Command is reused, so that decoding a write
// costs time in proportion to its length and no allocation per command once
// the Command's buffers have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "command.h"

namespace quillor::sim {

// Takes one decoded command, valid only during the call; false stops the
// decoding and drops the rest of the stream.
using CommandSink = std::function<bool(const Command &)>;

class Decoder {
public:
    // Takes the next piece of the stream and hands every command that is now
    // complete to take, in order. A run of printable bytes is handed on as far
    // as it has arrived, so one line of text may come in several Text
    // commands. When take returns false, nothing of the stream is kept.
    void Feed(const std::uint8_t *data, std::size_t length, const CommandSink &take);

    // The same, returning the commands.
    std::vector<Command> Feed(const std::uint8_t *data, std::size_t length);

    // The end of the stream: a command that has begun but not ended is
    // returned as NotUnderstood. The decoder is empty afterwards.
    std::vector<Command> Finish();

    // Forgets a begun command without reporting it.
    void Reset() { m_pending.clear(); }

    bool HasPending() const { return !m_pending.empty(); }

private:
    // Decodes one command at the start of the length bytes at data into out.
    // Returns the number of bytes it used, or 0 when more bytes are needed to
    // decide.
    static std::size_t DecodeOne(const std::uint8_t *data, std::size_t length, Command &out);

    Bytes m_pending; // a command that has begun
    Command m_command;
};

} // namespace quillor::sim
