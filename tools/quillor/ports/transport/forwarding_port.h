// A port that wraps another one and passes every call on to it: the base of
// the ports that add to another port's behaviour (a guard, a deadline, a
// trace), so that each overrides only the calls it changes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "port.h"

namespace quillor::cli {

class ForwardingPort : public Port {
public:
    explicit ForwardingPort(std::unique_ptr<Port> inner) : m_inner(std::move(inner)) {}

    std::uint32_t Prepare() override { return m_inner->Prepare(); }
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override
    {
        return m_inner->Read(buffer, capacity, count, timeout);
    }
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override
    {
        return m_inner->Write(data, length, count, timeout);
    }
    std::string Name() const override { return m_inner->Name(); }
    const SimPort *VirtualPrinter() const override { return m_inner->VirtualPrinter(); }
    std::string LastError() const override { return m_inner->LastError(); }
    const Bytes &LastDrained() const override { return m_inner->LastDrained(); }
    const Bytes &LastReceived() const override { return m_inner->LastReceived(); }
    void SetDeadline(std::chrono::steady_clock::time_point deadline, int deadlineMs) override
    {
        m_inner->SetDeadline(deadline, deadlineMs);
    }

protected:
    Port &Inner() const { return *m_inner; }

private:
    std::unique_ptr<Port> m_inner;
};

} // namespace quillor::cli
