// The port as the library sees it in a session of the quillor command. It
// follows the commands that enter and leave user setting mode, so that the
// session knows whether the printer may have been left in that mode, and it
// refuses every call once a stop signal arrived (stop_signals.h), so that
// the library's operation ends at its next port call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "forwarding_port.h"

namespace quillor::cli {

class GuardedPort : public ForwardingPort {
public:
    explicit GuardedPort(std::unique_ptr<Port> inner);

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string LastError() const override;

    // The enter command went out whole and the leave command did not after
    // it: the printer may be in user setting mode.
    bool MayBeInUserSettingMode() const { return m_entered; }
    // The bytes that the port took after the enter command went out whole
    // (the values, once sent): 0 while the printer was still to acknowledge.
    std::size_t TakenSinceEntering() const { return m_takenSinceEntering; }

    // Writes the leave command straight to the port (also after a stop
    // signal), each write bounded by the port's timeout. Returns an error
    // text, empty once the port took every byte.
    std::string LeaveUserSettingMode();

private:
    // Follows the bytes that the port took.
    void Follow(const std::uint8_t *data, std::uint32_t count);
    std::uint32_t Stopped();

    Bytes m_recent; // the last bytes written, as long as the longest command followed
    bool m_entered = false;
    std::size_t m_takenSinceEntering = 0;
    std::string m_stopError;
};

} // namespace quillor::cli
