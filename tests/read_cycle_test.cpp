// The read cycle against scripted lines: what it asks of the GPIO library,
// what it decodes and what it prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dht11.h"
#include "source_text.h"
#include "support.h"

namespace {

constexpr std::int32_t pin = 7;
// The checksum fits: 45 + 0 + 23 + 0 = 68.
const std::vector<int> reading = {45, 0, 23, 0, 68};

// The calls as a trace, one a line: "digitalRead(7) = 1" for a read and
// what it returned, and "N x A; B" for the pair A, B made N times in a row,
// as a poll is.
std::string trace_of(const std::vector<sim_call>& calls)
{
    // Indexed by the number of the sim_op, so the names must stand in the order of its
    // enumerators.
    const char* names[] = {"wiringPiSetup", "pinMode", "digitalWrite", "digitalRead", "delay",
                           "delayMicroseconds"};
    std::vector<std::string> lines;
    for (const sim_call& call : calls) {
        const char* name = names[static_cast<int>(call.op)];
        switch (call.op) {
        case sim_op::read:
            lines.push_back(std::string(name) + "(" + std::to_string(call.pin) + ") = " + std::to_string(call.value));
            break;
        case sim_op::delay_ms:
        case sim_op::delay_us:
            lines.push_back(std::string(name) + "(" + std::to_string(call.value) + ")");
            break;
        default:
            lines.push_back(std::string(name) + "(" + std::to_string(call.pin) + ", " + std::to_string(call.value) + ")");
        }
    }
    std::string trace;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t pairs = 0;
        // The pair at i is first compared with itself, so pairs is at least 1 when a different
        // line follows; the bound is tested first and keeps both indexes inside lines. Two equal
        // neighbours give 0, so a run of one repeated line is not folded. A, B, A, B, A, C gives 2
        // here, then A and C go out singly.
        while (i + 2 * pairs + 1 < lines.size() && lines[i + 2 * pairs] == lines[i] &&
               lines[i + 2 * pairs + 1] == lines[i + 1] && lines[i] != lines[i + 1]) {
            ++pairs;
        }
        // A lone pair gives up only its first line, so a repeat that starts at the second is still
        // found: X, A, B, A, B becomes X, then 2 x A; B.
        if (pairs > 1) {
            trace += std::to_string(pairs) + " x " + lines[i] + "; " + lines[i + 1] + "\n";
            i += 2 * pairs;
        } else {
            trace += lines[i++] + "\n";
        }
    }
    return trace;
}

// The committed trace of a case (tests/read_cycle_traces/NAME.txt), its
// first line a comment. DHT11_WRITE_TRACES=1 writes the traces of this run
// there instead, to be read line by line before they are committed.
void expect_trace(const std::string& name, const std::string& about)
{
    const std::string path = "tests/read_cycle_traces/" + name + ".txt";
    const std::string trace = trace_of(recorded_calls());
    // Returns before any comparison, so no trace can fail in a run with the variable set.
    if (std::getenv("DHT11_WRITE_TRACES") != nullptr) {
        std::ofstream(std::string(DHT11_SOURCE_DIR) + "/" + path) << "# " << about << "\n" << trace;
        return;
    }
    const std::string committed = source_text(path);
    // A failure here ends only this function; the calling test runs on.
    ASSERT_NE(committed, "") << path;
    EXPECT_EQ(trace, committed.substr(committed.find('\n') + 1)) << path;
}

class read_cycle : public testing::Test {
protected:
    // Runs once a test, not once a cycle, so a test that plays a second line resets the board
    // itself.
    void SetUp() override { sim_board_reset(scripted_board(pin)); }

    // The script goes in before the cycle starts, and the status handed back is dht11_read_val's
    // own result.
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
    expect_trace("clean_answer", "the start signal, phases 0 to 83 each timed to its end, and phase 84 timed out");
}

TEST_F(read_cycle, no_sensor_times_out_in_phase_0)
{
    const run_output result = read_line(waveform{});
    EXPECT_EQ(result.out, "Invalid Data!!\n");
    EXPECT_EQ(result.status, 1);
    expect_trace("no_sensor", "the start signal, then phase 0 timed out on the released line's high");
}

TEST_F(read_cycle, line_low_at_release_ends_phase_0_at_once_then_times_out)
{
    const run_output result = read_line(waveform{}.low(1000));
    EXPECT_EQ(result.out, "Invalid Data!!\n");
    expect_trace("low_at_release", "phase 0 ended at its first read, phase 1 timed out on the low");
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


// The limit between the bits lies between 16 and 17 polls. With 17 for both, all five bytes read
// as 255: the four data bytes sum to 1020, which wraps to 252, not 255, so the frame is refused.
// For the same reason every_bit_set sends 252 as its checksum.
const decode_case decode_cases[] = {
    {"typical", 10, 26, {45, 0, 23, 0, 68}, "Temp = 23.0 *C, Hum = 45.0 %\n"},
    {"16_polls_is_0_and_17_is_1", 16, 17, {45, 0, 23, 0, 68}, "Temp = 23.0 *C, Hum = 45.0 %\n"},
    {"17_polls_reads_every_bit_as_1", 17, 17, {45, 0, 23, 0, 68}, "Invalid Data!!\n"},
    {"254_polls_is_still_a_1", 10, 254, {0, 0, 255, 0, 255}, "Temp = 255.0 *C, Hum = 0.0 %\n"},
    {"every_bit_set", 10, 26, {255, 255, 255, 255, 252}, "Temp = 255.255 *C, Hum = 255.255 %\n"},
};

// Takes the board set-up and read_line from the fixture. WithParamInterface adds only the
// parameter, where TestWithParam would bring in testing::Test a second time.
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
    for (const auto& [name, frame] : {std::pair<std::string, std::vector<int>>{"timeout_on_40th_bit", reading},
                                      {"timeout_on_40th_bit_all_zero", {0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(name);
        sim_board_reset(scripted_board(pin));
        waveform line = dht11_answer(frame);
        line.segments.pop_back();  // closing low
        // With the closing low removed, back() is the 40th bit's high, so the pop has to come
        // first.
        line.segments.back().ns = 300'000;  // the 40th high never ends in time
        line.low(19);
        const run_output result = read_line(line);
        EXPECT_EQ(result.out, "Invalid Data!!\n");
        EXPECT_EQ(result.status, 1);
        // 68 is 01000100 in binary; its first seven bits, 0100010, are 34, which is 68 >> 1.
        EXPECT_EQ(dht11_val[4], frame[4] >> 1);  // seven checksum bits, no eighth
        expect_trace(name, "phases 0 to 81 timed, then the 40th bit's high (phase 82) timed out");
    }
}

TEST_F(read_cycle, a_41st_data_phase_is_timed_but_stored_nowhere)
{
    waveform line = dht11_answer(reading);
    // Forty bits fill the five bytes, so this extra high, long enough for a 1, has no place in
    // them; the unchanged checksum 68 shows that it was not shifted in.
    line.high(26).low(19);  // phase 84 ends in time, 85 is never timed
    const run_output result = read_line(line);
    EXPECT_EQ(result.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{45, 0, 23, 0, 68}));
    expect_trace("41st_data_phase", "85 phases (0 to 84) each timed to its end, and no 86th begun");
}

TEST_F(read_cycle, a_second_cycle_starts_from_a_cleared_frame_store)
{
    // Leaves all five bytes non-zero, so the zeros expected below can come only from clearing: the
    // second line is empty and sends no bits.
    EXPECT_EQ(read_line(dht11_answer({255, 255, 255, 255, 252})).status, 0);
    sim_board_reset(scripted_board(pin));
    EXPECT_EQ(read_line(waveform{}).status, 1);
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{0, 0, 0, 0, 0}));
}

// dht11-any: the same cycle, each high judged against its own low.
using read_val = std::int32_t (*)(std::int32_t);

struct rule_case {
    const char* name;
    std::int64_t low_polls;
    std::int64_t zero_polls;
    std::int64_t one_polls;
    const char* dht11_line;
    const char* any_line;
};

void PrintTo(const rule_case& c, std::ostream* os)
{
    *os << c.name;
}

const char* const right = "Temp = 23.0 *C, Hum = 45.0 %\n";
const char* const invalid = "Invalid Data!!\n";
const rule_case rule_cases[] = {
    {"polls_of_a_pi_1", 19, 10, 26, right, right},
    {"polls_of_1_us_as_on_a_pi_2_and_later", 50, 27, 70, invalid, right},
    {"slow_polls_every_high_16_or_fewer", 10, 5, 14, "Temp = 0.0 *C, Hum = 0.0 %\n", right},
    {"a_high_as_long_as_its_low_is_0_one_more_is_1", 19, 19, 20, invalid, right},
    {"every_high_longer_than_its_low", 19, 20, 20, invalid, invalid},
};

class read_cycle_rule : public read_cycle, public testing::WithParamInterface<rule_case> {
protected:
    std::string read_with(read_val read, const waveform& line)
    {
        sim_board_reset(scripted_board(pin));
        use_script(line);
        return capture([read] { return read(pin); }).out;
    }
};

TEST_P(read_cycle_rule, dht11_counts_polls_and_dht11_any_weighs_each_high_against_its_low)
{
    const rule_case& c = GetParam();
    const waveform line = dht11_answer(reading, c.zero_polls, c.one_polls, c.low_polls);
    EXPECT_EQ(read_with(dht11_read_val, line), c.dht11_line);
    EXPECT_EQ(read_with(dht11_any_read_val, line), c.any_line);
}

INSTANTIATE_TEST_SUITE_P(rules, read_cycle_rule, testing::ValuesIn(rule_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(read_cycle, dht11_any_makes_the_same_calls_as_dht11)
{
    for (const waveform& line : {dht11_answer(reading), waveform{}, dht11_answer(reading, 27, 70, 50)}) {
        sim_board_reset(scripted_board(pin));
        use_script(line);
        capture([] { return dht11_read_val(pin); });
        const std::string by_dht11 = trace_of(recorded_calls());
        sim_board_reset(scripted_board(pin));
        use_script(line);
        capture([] { return dht11_any_read_val(pin); });
        EXPECT_EQ(trace_of(recorded_calls()), by_dht11);
    }
}

// A bit's low that times out ends the capture before its high, as any
// phase does: the bits before it stay, and the reading is invalid.
TEST_F(read_cycle, dht11_any_ends_the_capture_on_a_low_that_times_out)
{
    waveform line = dht11_answer(reading);
    line.segments.resize(3 + 2 * 9);  // the answer and 9 bits
    line.low(300);
    const run_output result = capture([&] {
        use_script(line);
        return dht11_any_read_val(pin);
    });
    EXPECT_EQ(result.out, invalid);
    EXPECT_EQ(std::vector<std::int32_t>(dht11_val, dht11_val + 5), (std::vector<std::int32_t>{45, 0, 0, 0, 0}));
}

// A low that ends at once, at the first read of its phase (polls of 1.5
// us and a low of 0.7 us, timed so), weighs 0 polls: any high of one poll
// or more after it is a 1, where dht11 takes a high of 3 polls for a 0.
// The first bit's high, 17 polls, is a 1 to both.
TEST_F(read_cycle, dht11_any_takes_any_high_after_a_low_of_0_polls_for_a_1)
{
    sim_config config = scripted_board(pin);
    config.poll_ns = 1500;
    waveform line;
    line.high(11).low(30).high(30).low(19).then(1, 26).segments.back().ns = 26'400;  // the first bit
    line.segments.push_back({0, 700});  // the second bit's low
    line.high(5).low(19);
    for (const auto& [read, bits] : {std::pair<read_val, std::int32_t>{dht11_read_val, 0b10}, {dht11_any_read_val, 0b11}}) {
        sim_board_reset(config);
        use_script(line);
        EXPECT_EQ(capture([read = read] { return read(pin); }).out, invalid);
        EXPECT_EQ(dht11_val[0], bits);
    }
    expect_trace("low_of_0_polls", "the second bit's low ends at the first read of its phase; the third bit's high times out");
}

}  // namespace

