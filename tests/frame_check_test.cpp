#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "dht11.h"
#include "support.h"

namespace {

struct frame_case {
    const char* name;
    // Wider than a byte, so that a case can hold the unwrapped sum 300.
    std::array<std::int32_t, 5> frame;
    std::uint8_t bits;
    const char* line;
    int code;
};

void PrintTo(const frame_case& c, std::ostream* os)
{
    *os << c.name;
}


// 200 + 100 is 300, which wraps to 44 in eight bits: a stored 44 passes, a stored 300 does not. A
// matching sum is not enough, as 39 bits make the same frame invalid.
const frame_case frame_cases[] = {
    {"valid", {45, 0, 23, 0, 68}, 40, "Temp = 23.0 *C, Hum = 45.0 %\n", 0},
    {"checksum_wraps", {200, 100, 0, 0, 44}, 40, "Temp = 0.0 *C, Hum = 200.100 %\n", 0},
    {"all_zero_is_valid", {0, 0, 0, 0, 0}, 40, "Temp = 0.0 *C, Hum = 0.0 %\n", 0},
    {"decimal_parts_as_plain_integers", {45, 3, 23, 12, 83}, 40, "Temp = 23.12 *C, Hum = 45.3 %\n", 0},
    {"bit_count_above_40", {45, 0, 23, 0, 68}, 41, "Temp = 23.0 *C, Hum = 45.0 %\n", 0},
    {"checksum_one_off", {45, 0, 23, 0, 69}, 40, "Invalid Data!!\n", 1},
    {"checksum_unwrapped", {200, 100, 0, 0, 300}, 40, "Invalid Data!!\n", 1},
    {"39_bits_matching_checksum", {45, 0, 23, 0, 68}, 39, "Invalid Data!!\n", 1},
    {"no_bits", {0, 0, 0, 0, 0}, 0, "Invalid Data!!\n", 1},
};

class frame_check : public testing::TestWithParam<frame_case> {};

TEST_P(frame_check, prints_one_line_and_gives_the_result_code)
{
    const frame_case& c = GetParam();
    std::copy(c.frame.begin(), c.frame.end(), dht11_val);
    const run_output result = capture([&] { return dht11_check_frame("dht11", c.bits); });
    EXPECT_EQ(result.out, c.line);
    EXPECT_EQ(result.status, c.code);
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(frames, frame_check, testing::ValuesIn(frame_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
