// Reading and writing single customized setting values.
#pragma once

#include "engine/mode_change_engine.h"

namespace quillor {

class CCustValueBaseEngine : public CModeChangeEngine {
public:
    using CModeChangeEngine::CModeChangeEngine;
    // Out of line, for the reason given at CModeChangeEngine.
    ~CCustValueBaseEngine() override;

    // Requests the value of one setting with request command id and stores it
    // into *value, which is written only on success. Returns an API result.
    std::int32_t ReadCustValue(std::uint32_t id, std::uint8_t setting,
                               std::uint16_t *value) noexcept;

    // Sends a complete set-values command inside user setting mode:
    // initialisation, enter, the values, leave. Reports 10, 30, 80 and 100.
    // Stops at the first step that fails.
    std::int32_t WriteCustValues(const CVornCustumValue *builder, const std::uint8_t *bytes,
                                 std::uint32_t length) noexcept;
};

} // namespace quillor
