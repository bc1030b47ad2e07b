// The read cycle against scripted lines: what it asks of the GPIO library,
// what it decodes and what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dht11.h"
#include "support.h"

namespace {

constexpr std::int32_t pin = 7;
const std::vector<int> reading = {45, 0, 23, 0, 68};

std::string describe(const sim_call& call)
{
    const char* names[] = {"wiringPiSetup", "pinMode", "digitalWrite", "digitalRead", "delay",
                           "delayMicroseconds"};
    return std::string(names[static_cast<int>(call.op)]) + "(" + std::to_string(call.pin) + ", " +
           std::to_string(call.value) + ")";
}

std::vector<std::string> describe(const std::vector<sim_call>& calls)
{
    std::vector<std::string> lines;
    for (const sim_call& call : calls) {
        lines.push_back(describe(call));
    }
    return lines;
}

struct phase {
    std::uint8_t level;
    int polls;
};

// The calls a cycle should make on a line whose phases last `phases`:
// the start signal, then per phase an unchanged read and a 1 us wait per
// poll, the read that sees the change (none after a time-out) and one
// more read for the next phase's level. Only the first `timed` are timed.
std::vector<std::string> expected_calls(const std::vector<phase>& phases, std::size_t timed = 85)
{
    std::vector<sim_call> calls = {{sim_op::pin_mode, pin, 1}, {sim_op::write, pin, 0},
                                   {sim_op::delay_ms, 0, 18},  {sim_op::write, pin, 1},
                                   {sim_op::delay_us, 0, 40},  {sim_op::pin_mode, pin, 0}};
    for (std::size_t i = 0; i < phases.size() && i < timed; ++i) {
        const phase& now = phases[i];
        for (int poll = 0; poll < now.polls; ++poll) {
            calls.push_back({sim_op::read, pin, now.level});
            calls.push_back({sim_op::delay_us, 0, 1});
        }
        const std::uint8_t next = now.polls == 255 ? now.level : phases[i + 1].level;
        if (now.polls < 255) {
            calls.push_back({sim_op::read, pin, next});
        }
        calls.push_back({sim_op::read, pin, next});
    }
    return describe(calls);
}

// The phases the cycle should see on `line`, ending in a time-out on the
// high the line floats to afterwards.
std::vector<phase> phases_of(const waveform& line)
{
    std::vector<phase> phases;
    for (const sim_segment& segment : line.segments) {
        phases.push_back({segment.level, static_cast<int>(segment.ns / 1000)});
    }
    phases.push_back({1, 255});
    return phases;
}

class read_cycle : public testing::Test {
protected:
    void SetUp() override { sim_board_reset(scripted_board(pin)); }

    run_output read_line(const waveform& line)
    {
        use_script(line);
        return capture([] { return dht11_read_val(pin); });
    }
};

TEST_F(read_cycle, clean_answer_makes_exactly_the_start_signal_and_poll_calls)
{
    const waveform line = dht11_answer(reading);
    const run_output result = read_line(line);
    EXPECT_EQ(result.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{45, 0, 23, 0, 68}));
    const std::vector<phase> phases = phases_of(line);
    ASSERT_EQ(phases.size(), 85U);  // phase 84 is the closing time-out
    EXPECT_EQ(describe(recorded_calls()), expected_calls(phases));
}

TEST_F(read_cycle, no_sensor_times_out_in_phase_0)
{
    const run_output result = read_line(waveform{});
    EXPECT_EQ(result.out, "Invalid Data!!\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(describe(recorded_calls()), expected_calls({{1, 255}}));
}

TEST_F(read_cycle, line_low_at_release_ends_phase_0_at_once_then_times_out)
{
    const run_output result = read_line(waveform{}.low(1000));
    EXPECT_EQ(result.out, "Invalid Data!!\n");
    EXPECT_EQ(describe(recorded_calls()), expected_calls({{1, 0}, {0, 255}}));
}

struct decode_case {
    const char* name;
    std::int64_t zero_polls;
    std::int64_t one_polls;
    std::vector<int> frame;
    const char* line;
};

void PrintTo(const decode_case& c, std::ostream* os)
{
    *os << c.name;
}


const decode_case decode_cases[] = {
    {"typical", 10, 26, {45, 0, 23, 0, 68}, "Temp = 23.0 *C, Hum = 45.0 %\n"},
    {"16_polls_is_0_and_17_is_1", 16, 17, {45, 0, 23, 0, 68}, "Temp = 23.0 *C, Hum = 45.0 %\n"},
    {"17_polls_reads_every_bit_as_1", 17, 17, {45, 0, 23, 0, 68}, "Invalid Data!!\n"},
    {"254_polls_is_still_a_1", 10, 254, {0, 0, 255, 0, 255}, "Temp = 255.0 *C, Hum = 0.0 %\n"},
    {"every_bit_set", 10, 26, {255, 255, 255, 255, 252}, "Temp = 255.255 *C, Hum = 255.255 %\n"},
};

class read_cycle_decode : public read_cycle, public testing::WithParamInterface<decode_case> {};

TEST_P(read_cycle_decode, decodes_the_highs_by_poll_count)
{
    const decode_case& c = GetParam();
    EXPECT_EQ(read_line(dht11_answer(c.frame, c.zero_polls, c.one_polls)).out, c.line);
}

INSTANTIATE_TEST_SUITE_P(highs, read_cycle_decode, testing::ValuesIn(decode_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The all-zero frame's 39 stored bits would pass the checksum (0 = 0): only
// the bit count can turn it down.
TEST_F(read_cycle, time_out_on_the_40th_bit_stores_no_bit_and_the_reading_is_invalid)
{
    for (const std::vector<int>& frame : {reading, std::vector<int>{0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(frame[4]);
        sim_board_reset(scripted_board(pin));
        waveform line = dht11_answer(frame);
        line.segments.pop_back();  // closing low
        line.segments.back().ns = 300'000;  // the 40th high never ends in time
        line.low(19);
        const run_output result = read_line(line);
        EXPECT_EQ(result.out, "Invalid Data!!\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dht11_val[4], frame[4] >> 1);  // seven checksum bits, no eighth
        std::vector<phase> phases = phases_of(line);
        phases.resize(83);
        phases.back().polls = 255;
        EXPECT_EQ(describe(recorded_calls()), expected_calls(phases));
    }
}

TEST_F(read_cycle, a_41st_data_phase_is_timed_but_stored_nowhere)
{
    waveform line = dht11_answer(reading);
    line.high(26).low(19);  // phase 84 ends in time, 85 is never timed
    const run_output result = read_line(line);
    EXPECT_EQ(result.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{45, 0, 23, 0, 68}));
    EXPECT_EQ(describe(recorded_calls()), expected_calls(phases_of(line)));
}

TEST_F(read_cycle, a_second_cycle_starts_from_a_cleared_frame_store)
{
    EXPECT_EQ(read_line(dht11_answer({255, 255, 255, 255, 252})).status, 0);
    sim_board_reset(scripted_board(pin));
    EXPECT_EQ(read_line(waveform{}).status, 1);
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{0, 0, 0, 0, 0}));
}

}  // namespace
