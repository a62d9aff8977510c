// Entering and leaving the printer's user setting mode.
#pragma once

#include "engine/base_engine.h"
#include "commands/vorn_custum_value.h"

namespace quillor {

class CModeChangeEngine : public CBaseEngine {
public:
    using CBaseEngine::CBaseEngine;
    // Defined out of line, so that the class's vtable is emitted once, by the
    // library, which has no RTTI: a program that includes this header with
    // RTTI on then never needs the library's type information.
    ~CModeChangeEngine() override;

    // Sends the enter command and reads the printer's answer, which must hold
    // the acknowledgement. Returns an API result.
    std::int32_t EnterUserSettingMode(const CVornCustumValue *builder) noexcept;

    // Sends the leave command; the printer does not answer it.
    std::int32_t LeaveUserSettingMode(const CVornCustumValue *builder) noexcept;
};

} // namespace quillor
