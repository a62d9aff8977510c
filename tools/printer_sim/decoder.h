// Splits the byte stream that the host sends into the printer's commands.
//
// Bytes may arrive in any pieces: a command cut between two pieces waits for
// the rest. Anything that is not a command the printer knows, or a known
// command with a parameter it does not take, comes out as NotUnderstood with
// its bytes and the reason, so that a wrong command is seen, never dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command.h"

namespace quillor::sim {

class Decoder {
public:
    // Takes the next piece of the stream and returns every command that is now
    // complete, in order. A run of printable bytes is returned as far as it has
    // arrived, so one line of text may come in several Text commands.
    std::vector<Command> Feed(const std::uint8_t *data, std::size_t length);

    // The end of the stream: a command that has begun but not ended is
    // returned as NotUnderstood. The decoder is empty afterwards.
    std::vector<Command> Finish();

    // Forgets a begun command without reporting it.
    void Reset() { m_pending.clear(); }

    bool HasPending() const { return !m_pending.empty(); }

private:
    // Decodes one command at the start of the pending bytes. Returns the number
    // of bytes it used, or 0 when more bytes are needed to decide.
    std::size_t DecodeOne(Command &out) const;

    Bytes m_pending;
};

} // namespace quillor::sim
