// Names and sentences for the library's API results and port statuses, for
// the programs around the library. The library itself carries no texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillor::tools {

// The constant's name, e.g. "QUILLOR_ERR_TIMEOUT"; "unknown result" for a
// value that Quillor.h does not define.
const char *quillor_result_name(std::int32_t result);

// One sentence in plain words, without a full stop, e.g. "the printer did
// not answer in time".
const char *quillor_result_text(std::int32_t result);

// "the printer did not answer in time (QUILLOR_ERR_TIMEOUT, -64)".
std::string DescribeResult(std::int32_t result);

// The port status's short name, e.g. "TIMEOUT"; "0x80000010" for a status
// that Quillor.h does not define.
std::string PortStatusName(std::uint32_t status);

// Every API result that Quillor.h defines, in the header's order.
std::vector<std::int32_t> AllResults();

} // namespace quillor::tools
