/*
 * Runs the two mode commands over the base engine: entering is a send, a read and a check of the
 * bytes received, while leaving ends with the send.
 */
#include "engine/mode_change_engine.h"

#include "reply/cust_value_reply.h"

namespace quillor {

CModeChangeEngine::~CModeChangeEngine() = default;

std::int32_t CModeChangeEngine::EnterUserSettingMode(const CVornCustumValue *builder) noexcept
{
    if (builder == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    std::int32_t result = SendCommand(builder, CVornCustumValue::kEnterUserSettingMode);
    if (result != QUILLOR_OK) {
        return result;
    }
    result = ReceiveResponse();
    if (result != QUILLOR_OK) {
        return result;
    }
    // A successful read is not enough: a missing response, or one without the acknowledgement,
    // counts as a device error.
    if (Response() == nullptr ||
        !CheckEnterModeResponse(Response(), static_cast<std::int32_t>(ResponseLength()))) {
        return QUILLOR_ERR_DEVICE;
    }
    return QUILLOR_OK;
}

std::int32_t CModeChangeEngine::LeaveUserSettingMode(const CVornCustumValue *builder) noexcept
{
    if (builder == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    return SendCommand(builder, CVornCustumValue::kLeaveUserSettingMode);
}

} // namespace quillor
