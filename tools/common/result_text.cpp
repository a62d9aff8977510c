/*
 * Gives names and explanations for the library's result codes and for port statuses, from two
 * constant tables searched row by row. The result lookups share one search and replace a missing
 * row with fixed text, while an unlisted status is shown as its number. The combined description
 * is built from the two result lookups, so it works for a code without a row too. Nothing here
 * changes after start, so the functions can be called in any order.
 */
#include "result_text.h"

#include <cstdio>

#include "Quillor.h"

namespace quillor::tools {
namespace {

// Both pointers are to string literals, so they can be handed out without a copy and stay valid
// for the whole run.
struct ResultRow {
    std::int32_t result;
    const char *name;
    const char *text;
};

// One row per result of Quillor.h, in the header's order; a test fails when
// the header defines a result that has no row.
#define QUILLOR_RESULT_ROW(result, text)                                                           \
    {                                                                                              \
        result, #result, text                                                                      \
    }
// The # in the macro takes its argument before expansion, so name is the constant's spelling, such
// as "QUILLOR_OK", while result is its value. The name therefore cannot drift from the constant;
// only the explanation is written by hand.
constexpr ResultRow kResults[] = {
    QUILLOR_RESULT_ROW(QUILLOR_OK, "the operation succeeded"),
    QUILLOR_RESULT_ROW(
        QUILLOR_ERR_RESERVED_7,
        "the library returned the reserved result -7, which none of its conditions produces"),
    QUILLOR_RESULT_ROW(
        QUILLOR_ERR_BUFFER_TOO_SMALL,
        "a command did not fit its buffer inside the library, which is a bug of the library"),
    QUILLOR_RESULT_ROW(
        QUILLOR_ERR_RESERVED_24,
        "the library returned the reserved result -24, which none of its conditions produces"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_NO_MEMORY,
                       "memory ran out in the library or in the port: close other programs and "
                       "run the command again"),
    QUILLOR_RESULT_ROW(
        QUILLOR_ERR_DEVICE,
        "the printer refused: it did not acknowledge user setting mode, answered for another "
        "setting, stayed busy or reported a device error"),
    QUILLOR_RESULT_ROW(
        QUILLOR_ERR_PORT_IO,
        "the port failed: the connection was closed or an input/output error occurred"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_TIMEOUT, "the printer did not answer in time"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_MALFORMED_REPLY, "the printer's reply could not be decoded"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_TOO_MANY_ITEMS,
                       "too many values for one command, which is a bug of the library"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_UNSUPPORTED, "the library met a command that its builder does "
                                                "not support, which is a bug of the library"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_INVALID_PARAMETER,
                       "an argument was invalid, for example no value was marked for writing"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_NULL_ARGUMENT,
                       "a required argument was null, which is a bug of the caller"),
    QUILLOR_RESULT_ROW(QUILLOR_ERR_PORT, "the port is not open or answered outside its contract"),
};
#undef QUILLOR_RESULT_ROW

struct StatusRow {
    std::uint32_t status;
    const char *name;
};

// The names are typed by hand, without the QUILLOR_PORT_ prefix. A new status needs a row here to
// be shown by name.
constexpr StatusRow kStatuses[] = {
    {QUILLOR_PORT_OK, "OK"},
    {QUILLOR_PORT_NOT_OPEN, "NOT_OPEN"},
    {QUILLOR_PORT_IO_ERROR, "IO_ERROR"},
    {QUILLOR_PORT_CLOSED, "CLOSED"},
    {QUILLOR_PORT_TIMEOUT, "TIMEOUT"},
    {QUILLOR_PORT_NO_MEMORY, "NO_MEMORY"},
    {QUILLOR_PORT_DEVICE_ERROR_5, "DEVICE_ERROR_5"},
    {QUILLOR_PORT_DEVICE_ERROR_6, "DEVICE_ERROR_6"},
    {QUILLOR_PORT_BUSY, "BUSY"},
    {QUILLOR_PORT_DEVICE_ERROR_8, "DEVICE_ERROR_8"},
    {QUILLOR_PORT_DEVICE_ERROR_9, "DEVICE_ERROR_9"},
    {QUILLOR_PORT_DEVICE_ERROR_A, "DEVICE_ERROR_A"},
};

// Returns nullptr when no row matches, which both callers must test before they read the row.
const ResultRow *FindResult(std::int32_t result)
{
    for (const ResultRow &row : kResults) {
        if (row.result == result) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

const char *quillor_result_name(std::int32_t result)
{
    const ResultRow *row = FindResult(result);
    // The fallback keeps the pointer from ever being null, which DescribeResult needs to build a
    // string from it.
    return row != nullptr ? row->name : "unknown result";
}

const char *quillor_result_text(std::int32_t result)
{
    const ResultRow *row = FindResult(result);
    return row != nullptr ? row->text
                          : "the library returned a result that its header does not define";
}

// A timeout reads "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, N)", N being its
// number. For a code without a row the number is the only part that tells which code it was.
std::string DescribeResult(std::int32_t result)
{
    return std::string(quillor_result_text(result)) + " (" + quillor_result_name(result) + ", " +
           std::to_string(result) + ")";
}

std::string PortStatusName(std::uint32_t status)
{
    for (const StatusRow &row : kStatuses) {
        if (row.status == status) {
            return row.name;
        }
    }
    // The text takes 10 characters and a terminating null, 11 of the 16 bytes: a status of 0x1234
    // without a row becomes "0x00001234".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// The codes come in table order, one per row, so a caller can compare them with another list to
// find a result that lacks a row.
std::vector<std::int32_t> AllResults()
{
    std::vector<std::int32_t> results;
    for (const ResultRow &row : kResults) {
        results.push_back(row.result);
    }
    return results;
}

} // namespace quillor::tools
