/*
 * Turns the codes of the command builders and the statuses of the port into API results by
 * searching two constant tables from the top.
 */
#include "engine/result_codes.h"

#include "Quillor.h"
#include "commands/builder_codes.h"

namespace quillor {
namespace {

struct BuildResultRow {
    BuildCode nCode;
    std::int32_t nResult;
};

struct PortStatusRow {
    std::uint32_t dwStatus;
    std::int32_t nResult;
};

// Each builder code has one row. A setting mismatch shares its result with the port's device
// errors, so a caller cannot tell them apart by the result.
constexpr BuildResultRow kBuildResults[] = {
    {kBuildOk, QUILLOR_OK},
    {kBuildBadArgument, QUILLOR_ERR_INVALID_PARAMETER},
    {kBuildNoMemory, QUILLOR_ERR_NO_MEMORY},
    {kBuildBufferTooSmall, QUILLOR_ERR_BUFFER_TOO_SMALL},
    {kBuildUnsupported, QUILLOR_ERR_UNSUPPORTED},
    {kBuildReserved5, QUILLOR_ERR_RESERVED_7},
    {kBuildMalformedReply, QUILLOR_ERR_MALFORMED_REPLY},
    {kBuildReserved7, QUILLOR_ERR_RESERVED_24},
    {kBuildTooManyItems, QUILLOR_ERR_TOO_MANY_ITEMS},
    {kBuildSettingMismatch, QUILLOR_ERR_DEVICE},
};

// Several statuses fold into one result: an I/O error and a closed port both give
// QUILLOR_ERR_PORT_IO, and busy gives the same QUILLOR_ERR_DEVICE as the numbered device errors.
constexpr PortStatusRow kPortStatuses[] = {
    {QUILLOR_PORT_OK, QUILLOR_OK},
    {QUILLOR_PORT_NOT_OPEN, QUILLOR_ERR_PORT},
    {QUILLOR_PORT_IO_ERROR, QUILLOR_ERR_PORT_IO},
    {QUILLOR_PORT_CLOSED, QUILLOR_ERR_PORT_IO},
    {QUILLOR_PORT_TIMEOUT, QUILLOR_ERR_TIMEOUT},
    {QUILLOR_PORT_NO_MEMORY, QUILLOR_ERR_NO_MEMORY},
    {QUILLOR_PORT_DEVICE_ERROR_5, QUILLOR_ERR_DEVICE},
    {QUILLOR_PORT_DEVICE_ERROR_6, QUILLOR_ERR_DEVICE},
    {QUILLOR_PORT_BUSY, QUILLOR_ERR_DEVICE},
    {QUILLOR_PORT_DEVICE_ERROR_8, QUILLOR_ERR_DEVICE},
    {QUILLOR_PORT_DEVICE_ERROR_9, QUILLOR_ERR_DEVICE},
    {QUILLOR_PORT_DEVICE_ERROR_A, QUILLOR_ERR_DEVICE},
};

} // namespace

std::int32_t MapBuildResult(std::int32_t code) noexcept
{
    for (const BuildResultRow &row : kBuildResults) {
        if (row.nCode == code) {
            return row.nResult;
        }
    }
    // Reached by a code without a row, so a new BuildCode needs a row above to get a result of its
    // own.
    return QUILLOR_ERR_PORT;
}

std::int32_t MapPortStatus(std::uint32_t status) noexcept
{
    for (const PortStatusRow &row : kPortStatuses) {
        if (row.dwStatus == status) {
            return row.nResult;
        }
    }
    return QUILLOR_ERR_PORT;
}

} // namespace quillor
