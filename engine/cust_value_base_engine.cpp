/*
 * Reads a setting by sending its request command and parsing the printer's reply, and writes
 * settings by sending a ready-made block between the enter and leave commands. Both paths run over
 * the base engine's port transfer and return API results. A read replaces the engine's stored
 * reply.
 */
#include "engine/cust_value_base_engine.h"

#include "reply/cust_value_reply.h"
#include "engine/result_codes.h"
#include "commands/vorn_prn_ctrl.h"

namespace quillor {

CCustValueBaseEngine::~CCustValueBaseEngine() = default;

std::int32_t CCustValueBaseEngine::ReadCustValue(std::uint32_t id, std::uint8_t setting,
                                                 std::uint16_t *value) noexcept
{
    if (value == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    const CVornCustumValue builder;
    std::int32_t result = SendCommand(&builder, id);
    if (result != QUILLOR_OK) {
        return result;
    }
    result = ReceiveResponse();
    if (result != QUILLOR_OK) {
        return result;
    }
    // Parsed into a local, so that a reply that fails to parse leaves the caller's value as it
    // was.
    std::uint16_t read = 0;
    const BuildCode code = GetCustValueFromResponse(
        Response(), static_cast<std::int32_t>(ResponseLength()), setting, &read);
    if (code != kBuildOk) {
        return MapBuildResult(code);
    }
    *value = read;
    return QUILLOR_OK;
}

std::int32_t CCustValueBaseEngine::WriteCustValues(const CVornCustumValue *builder,
                                                   const std::uint8_t *bytes,
                                                   std::uint32_t length) noexcept
{
    if (builder == nullptr || bytes == nullptr || length == 0) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    const CVornPRNCtrl control;
    std::int32_t result = SendCommand(&control, CVornPRNCtrl::kInitialize);
    if (result != QUILLOR_OK) {
        return result;
    }
    // Each report follows a completed step: if entering the mode fails, 10 is the last percentage
    // reported.
    NotifyProgress(10);
    result = EnterUserSettingMode(builder);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(30);
    // SendData refuses a null count; its success already means that all length bytes were taken,
    // so accepted is not compared.
    std::uint32_t accepted = 0;
    result = SendData(bytes, length, &accepted);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(80);
    result = LeaveUserSettingMode(builder);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(100);
    return QUILLOR_OK;
}

} // namespace quillor
