/*
 * Pins the two functions that turn lower-level codes into API results, MapBuildResult for build
 * codes and MapPortStatus for port statuses. Both turn 0 into 1 and an unknown value into -9999.
 * The expected values are plain numbers, so a renumbered constant behind the mapping makes a case
 * fail.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Quillor.h"
#include "engine/result_codes.h"

namespace quillor {
namespace {

struct BuildCase {
    std::int32_t code;
    std::int32_t result;
};

class MapBuildResultTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(MapBuildResultTest, GivesTheApiResultOfTheCode)
{
    EXPECT_EQ(MapBuildResult(GetParam().code), GetParam().result);
}

// The unknown values sit at the edges: -1 and 10 lie just outside the known 0 to 9, and 256 would
// turn into code 0, a success, if it were cut to eight bits.
INSTANTIATE_TEST_SUITE_P(AllCodes, MapBuildResultTest,
                         ::testing::Values(BuildCase{0, 1}, BuildCase{1, -9997}, BuildCase{2, -45},
                                           BuildCase{3, -22}, BuildCase{4, -9995}, BuildCase{5, -7},
                                           BuildCase{6, -9991}, BuildCase{7, -24},
                                           BuildCase{8, -9992}, BuildCase{9, -50},
                                           // Anything else is unknown.
                                           BuildCase{10, -9999}, BuildCase{-1, -9999},
                                           BuildCase{256, -9999}, BuildCase{INT32_MIN, -9999},
                                           BuildCase{INT32_MAX, -9999}));

struct StatusCase {
    // Unsigned, because the error statuses have the top bit set.
    std::uint32_t status;
    std::int32_t result;
};

class MapPortStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MapPortStatusTest, GivesTheApiResultOfTheStatus)
{
    EXPECT_EQ(MapPortStatus(GetParam().status), GetParam().result);
}

// Several statuses share a result, such as 0x80000005 to 0x8000000A with -50. Status 1 equals the
// API's success result but is not a success status, so it must not be passed through.
INSTANTIATE_TEST_SUITE_P(
    AllStatuses, MapPortStatusTest,
    ::testing::Values(StatusCase{0, 1}, StatusCase{0x80000000u, -9999},
                      StatusCase{0x80000001u, -60}, StatusCase{0x80000002u, -60},
                      StatusCase{0x80000003u, -64}, StatusCase{0x80000004u, -45},
                      StatusCase{0x80000005u, -50}, StatusCase{0x80000006u, -50},
                      StatusCase{0x80000007u, -50}, StatusCase{0x80000008u, -50},
                      StatusCase{0x80000009u, -50}, StatusCase{0x8000000Au, -50},
                      // Anything else is unknown.
                      StatusCase{0x8000000Bu, -9999}, StatusCase{0x7FFFFFFFu, -9999},
                      StatusCase{1, -9999}, StatusCase{0xFFFFFFFFu, -9999}));

} // namespace
} // namespace quillor
