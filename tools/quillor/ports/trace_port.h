// --trace: every prepare, write and read of a port on one stream, bytes in
// hex. All port traffic of the quillor command passes here when tracing is on.
#pragma once

#include <cstdio>
#include <memory>

#include "port.h"

namespace quillor::cli {

class TracePort : public Port {
public:
    TracePort(std::unique_ptr<Port> inner, std::FILE *out);

    std::uint32_t Prepare() override;
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override;
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override;
    std::string Name() const override { return m_inner->Name(); }
    const SimPort *VirtualPrinter() const override { return m_inner->VirtualPrinter(); }
    std::string LastError() const override { return m_inner->LastError(); }
    const Bytes &LastDrained() const override { return m_inner->LastDrained(); }

private:
    void Line(const std::string &head, std::uint32_t status, const std::uint8_t *bytes,
              std::uint32_t count);

    std::unique_ptr<Port> m_inner;
    std::FILE *m_out;
};

} // namespace quillor::cli
