// The engine that the exported functions create: the three operations.
#pragma once

#include "engine/cust_value_base_engine.h"
#include "commands/vorn_prn_ctrl.h"

namespace quillor {

class CTarvelEngine final : public CCustValueBaseEngine {
public:
    using CCustValueBaseEngine::CCustValueBaseEngine;
    // Out of line, for the reason given at CModeChangeEngine.
    ~CTarvelEngine() override;

    // Reads the marked values of settings 111, 112, 8 and 9 into setting.
    std::int32_t GetFontSetting(FontSetting *setting) noexcept;

    // Writes the marked values of settings 8, 9, 111 and 112 to the printer.
    std::int32_t SetFontSetting(const FontSetting *setting) noexcept;

    // Prints the character chart in the fonts that options asks for and cuts.
    std::int32_t TestPrint(const TestPrintOptions *options) noexcept;

    // Sends font selection id followed by the character chart, as one block.
    std::int32_t SendFontSample(const CVornPRNCtrl *builder, std::uint32_t id) noexcept;
};

} // namespace quillor
