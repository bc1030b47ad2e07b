// The simulated board in its own right: the sensor's waveform and start
// rule, the pins, the microsecond clock on each Pi, and a seeded sweep of
// poll durations across and beyond the read cycle's decode window.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dht11.h"
#include "support.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t pin = 7;

struct level_run {
    int level;
    int us;
};

void start_signal(std::int32_t on, unsigned low_ms = 18)
{
    pinMode(on, 1);
    digitalWrite(on, 0);
    delay(low_ms);
    digitalWrite(on, 1);
    delayMicroseconds(40);
    pinMode(on, 0);
}

// The line `on` as runs of one level, sampled each microsecond for `us`.
std::vector<level_run> sample(std::int32_t on, int us = 6000)
{
    std::vector<level_run> runs;
    for (int t = 0; t < us; ++t, delayMicroseconds(1)) {
        const int level = digitalRead(on);
        if (runs.empty() || runs.back().level != level) {
            runs.push_back({level, 0});
        }
        ++runs.back().us;
    }
    return runs;
}

bool answered(const std::vector<level_run>& runs)
{
    return runs.size() > 1;  // anything but a line that stays high
}

struct sensor_case {
    const char* name;
    sim_sensor_kind kind;
    int wait[2], answer_low[2], answer_high[2], bit_low[2], zero_high[2], one_high[2], closing_low[2];
};

void PrintTo(const sensor_case& c, std::ostream* os)
{
    *os << c.name;
}

const sensor_case sensor_cases[] = {
    {"datasheet", sim_sensor_kind::datasheet, {20, 40}, {80, 80}, {80, 80}, {50, 50}, {26, 28}, {70, 70}, {50, 50}},
    {"measured", sim_sensor_kind::measured, {20, 40}, {51, 51}, {87, 87}, {54, 55}, {23, 24}, {68, 71}, {57, 57}},
};

class sensor_waveform : public testing::TestWithParam<sensor_case> {};

TEST_P(sensor_waveform, matches_the_sensor_level_by_level)
{
    const sensor_case& c = GetParam();
    const auto within = [](const level_run& run, int level, const int range[2]) {
        return run.level == level && run.us >= range[0] && run.us <= range[1];
    };
    std::mt19937 random(5);
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        sim_config config = scripted_board();  // polls of exactly 1 us: sampled each microsecond
        config.seed = seed;
        config.sensor = c.kind;
        const std::uint8_t frame[5] = {static_cast<std::uint8_t>(random()), 0, static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random()), 0};
        config.humidity[0] = frame[0];
        config.temperature[0] = frame[2];
        config.temperature[1] = frame[3];
        config.checksum = static_cast<std::uint8_t>(frame[0] + frame[2] + frame[3]);
        sim_board_reset(config);
        start_signal(pin);
        const std::vector<level_run> runs = sample(pin);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_EQ(runs.size(), 3 + 80 + 2U);  // wait, low, high, 40 bits, closing low, high after
        EXPECT_TRUE(within(runs[0], 1, c.wait)) << runs[0].us;
        EXPECT_TRUE(within(runs[1], 0, c.answer_low)) << runs[1].us;
        EXPECT_TRUE(within(runs[2], 1, c.answer_high)) << runs[2].us;
        for (std::size_t bit = 0; bit < 40; ++bit) {
            const int byte = bit / 8 == 4 ? config.checksum : frame[bit / 8];
            const bool one = ((byte >> (7 - bit % 8)) & 1) != 0;
            EXPECT_TRUE(within(runs[3 + 2 * bit], 0, c.bit_low)) << bit;
            EXPECT_TRUE(within(runs[4 + 2 * bit], 1, one ? c.one_high : c.zero_high)) << bit;
        }
        EXPECT_TRUE(within(runs[83], 0, c.closing_low)) << runs[83].us;
        EXPECT_EQ(runs[84].level, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, sensor_waveform, testing::ValuesIn(sensor_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The sensor answers a low of at least the start length, once, whenever
// in the run it comes.
TEST(board, sensor_answers_once_per_start_signal_of_at_least_18_ms)
{
    const struct {
        unsigned idle_ms;
        unsigned low_ms;
        bool answers;
    } starts[] = {{0, 17, false}, {0, 18, true}, {0, 30, true}, {1234, 18, true}, {5, 17, false}};
    for (const auto& start : starts) {
        sim_board_reset(scripted_board());
        delay(start.idle_ms);
        start_signal(pin, start.low_ms);
        EXPECT_EQ(answered(sample(pin)), start.answers) << start.idle_ms << " ms idle, " << start.low_ms << " ms low";
    }
    sim_board_reset(scripted_board());
    start_signal(pin);
    EXPECT_TRUE(answered(sample(pin)));
    pinMode(pin, 1);  // driven high, released again: no new start signal
    pinMode(pin, 0);
    EXPECT_FALSE(answered(sample(pin)));
    start_signal(pin);
    EXPECT_TRUE(answered(sample(pin)));
}

TEST(board, a_pin_without_the_sensor_floats_high_and_never_echoes_it)
{
    sim_board_reset(scripted_board());
    start_signal(8);
    EXPECT_FALSE(answered(sample(8)));
    start_signal(pin);
    EXPECT_FALSE(answered(sample(8)));  // the answer is on pin 7 alone
    EXPECT_EQ(digitalRead(-1), 1);
    EXPECT_EQ(digitalRead(64), 1);
}

TEST(board, any_pin_from_0_to_63_can_carry_the_sensor)
{
    for (std::int32_t on = 0; on < 64; ++on) {
        sim_board_reset(scripted_board(on));
        start_signal(on);
        EXPECT_EQ(sample(on).size(), 85U) << "pin " << on;
    }
}

TEST(board, a_reset_clears_a_script)
{
    sim_board_reset(scripted_board());
    const waveform line = waveform{}.low(10);
    use_script(line);
    start_signal(pin);
    EXPECT_EQ(sample(pin, 100).size(), 2U);  // the script: 10 us low, then high
    sim_board_reset(scripted_board());
    start_signal(pin);
    EXPECT_EQ(sample(pin).size(), 85U);  // the sensor again
}

// Every call of one read cycle, with the virtual time it came at.
std::vector<sim_call> read_cycle_calls(sim_config config)
{
    config.record_calls = true;
    sim_board_reset(config);
    capture([] { return dht11_read_val(pin); });
    return recorded_calls();
}

bool same_run(const std::vector<sim_call>& a, const std::vector<sim_call>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].op != b[i].op || a[i].value != b[i].value || a[i].at_ns != b[i].at_ns) {
            return false;
        }
    }
    return true;
}

TEST(board, the_seed_spread_gaps_and_preemption_each_change_the_run)
{
    const sim_config base;
    ASSERT_TRUE(same_run(read_cycle_calls(base), read_cycle_calls(base)));  // same settings, same run
    sim_config seed = base;
    seed.seed = 2;
    sim_config spread = base;
    spread.spread_ns = 0;
    sim_config gaps = base;
    gaps.gaps = false;
    sim_config preempt = base;
    preempt.preempt_per_s = 1000;
    for (const sim_config& changed : {seed, spread, gaps, preempt}) {
        EXPECT_FALSE(same_run(read_cycle_calls(base), read_cycle_calls(changed)));
    }
}

// delayMicroseconds(1) busy-waits on a microsecond clock: it ends at the
// first clock read that shows a later microsecond than the first read did.
TEST(board_clock, a_1_us_wait_ends_on_the_next_tick)
{
    for (const char* name : {"pi1", "pi2", "pi4-32"}) {
        sim_config config;
        config.spread_ns = 0;
        config.gaps = false;
        config.profile = sim_profile_named(name);
        ASSERT_NE(config.profile, nullptr) << name;
        const std::int64_t clock = config.profile->clock_ns;
        config.record_calls = true;
        sim_board_reset(config);
        for (int offset = 0; offset < 40; ++offset) {
            digitalRead(8);  // moves the start by one line read
            const std::size_t before = recorded_calls().size();
            delayMicroseconds(1);
            digitalRead(8);
            const std::vector<sim_call> calls = recorded_calls();
            const std::int64_t start = calls[before].at_ns;
            const std::int64_t end = calls[before + 1].at_ns;
            const std::int64_t first_shown = (start + clock) / 1000;
            EXPECT_EQ(end / 1000, first_shown + 1) << name << " from " << start;
            EXPECT_LT((end - clock) / 1000, first_shown + 1) << name << ": a read before would have done";
            EXPECT_GE(end - start, 2 * clock);
        }
    }
}

// A poll is one line read and a 1 us wait. On a Pi 1 it is the read plus
// two or three clock reads, each a system call; where the clock is fast it
// locks to the clock's microsecond.
TEST(board_clock, a_poll_has_its_length_on_each_profile)
{
    const struct {
        const char* name;
        double min_us, max_us, mean_min_us, mean_max_us;
    } polls[] = {
        {"pi1", 1.731, 2.511, 1.8, 2.0},  {"zero", 1.485, 2.160, 1.45, 1.65}, {"pi2", 0.3, 1.4, 0.99, 1.01},
        {"pi3", 0.3, 1.4, 0.99, 1.01},    {"pi4", 0.3, 1.4, 0.99, 1.01},    {"pi4-32", 0.9, 1.4, 0.99, 1.05},
        {"pi5", 0.3, 1.4, 0.99, 1.01},
    };
    for (const auto& expected : polls) {
        sim_config config;
        config.spread_ns = 0;
        config.gaps = false;
        config.sensor_pin = 8;  // read pin 7: nothing answers, phase 0 polls 255 times
        config.profile = sim_profile_named(expected.name);
        ASSERT_NE(config.profile, nullptr) << expected.name;
        const std::vector<sim_call> calls = read_cycle_calls(config);
        std::vector<std::int64_t> reads;
        for (const sim_call& call : calls) {
            if (call.op == sim_op::read) {
                reads.push_back(call.at_ns);
            }
        }
        ASSERT_EQ(reads.size(), 256U);  // 255 polls and the closing read
        double sum = 0;
        for (std::size_t i = 1; i < reads.size(); ++i) {
            const double poll_us = static_cast<double>(reads[i] - reads[i - 1]) / 1000.0;
            EXPECT_GE(poll_us, expected.min_us - 1e-9) << expected.name;
            EXPECT_LE(poll_us, expected.max_us + 1e-9) << expected.name;
            sum += poll_us;
        }
        const double mean = sum / 255.0;
        EXPECT_GE(mean, expected.mean_min_us) << expected.name;
        EXPECT_LE(mean, expected.mean_max_us) << expected.name;
    }
}

struct reading {
    int status;
    std::string line;
};

// One read cycle with a frame drawn from `random` on `config`, and the line
// a correct decode prints.
reading read_with(sim_config config, std::mt19937& random, std::string* expected)
{
    config.seed = random();
    config.humidity[0] = static_cast<std::uint8_t>(random() % 96);
    config.humidity[1] = 0;
    config.temperature[0] = static_cast<std::uint8_t>(random() % 51);
    config.temperature[1] = static_cast<std::uint8_t>(random() % 10);
    char line[64];
    std::snprintf(line, sizeof line, "Temp = %d.%d *C, Hum = %d.%d %%\n", config.temperature[0],
                  config.temperature[1], config.humidity[0], config.humidity[1]);
    *expected = line;
    sim_board_reset(config);
    const run_output result = capture([] { return dht11_read_val(pin); });
    return {result.status, result.out};
}

sim_config fixed_poll(std::int64_t poll_ns)
{
    sim_config config;
    config.poll_ns = poll_ns;
    config.sensor = sim_sensor_kind::datasheet;
    return config;
}

TEST(board_sweep, every_frame_decodes_inside_the_window)
{
    std::mt19937 random(11);
    for (std::int64_t poll_ns = 1800; poll_ns <= 3600; poll_ns += 100) {
        for (int frame = 0; frame < 20; ++frame) {
            std::string expected;
            const reading got = read_with(fixed_poll(poll_ns), random, &expected);
            ASSERT_EQ(got.line, expected) << poll_ns << " ns a poll";
            ASSERT_EQ(got.status, 0);
        }
    }
}

// Well outside the window every frame decodes the same wrong way. Too fast,
// every 0 reads as 1 and the checksum fails. Too slow, every 1 reads as 0,
// and the all-zero frame passes the checksum: the known 0.0/0.0 reading.
TEST(board_sweep, outside_the_window_every_frame_decodes_the_same_wrong_way)
{
    const struct {
        std::int64_t poll_ns;
        const char* line;
        int status;
    } outside[] = {{1000, "Invalid Data!!\n", 1}, {6000, "Temp = 0.0 *C, Hum = 0.0 %\n", 0}};
    std::mt19937 random(12);
    for (const auto& c : outside) {
        for (int frame = 0; frame < 20; ++frame) {
            std::string expected;
            const reading got = read_with(fixed_poll(c.poll_ns), random, &expected);
            EXPECT_EQ(got.line, c.line) << c.poll_ns << " ns a poll";
            EXPECT_EQ(got.status, c.status);
        }
    }
}

// On its modelled costs a Pi 1 reads nearly every frame right; a Pi 2 or
// later polls at 1 us, reads every 0 as a 1, and no reading is valid.
TEST(board_sweep, the_pi_1_reads_right_and_later_pis_read_invalid)
{
    std::mt19937 random(13);
    for (const sim_profile& profile : sim_profiles) {
        const std::string name = profile.name;
        if (name == "zero") {
            continue;  // borderline: its share is a figure, not a rule
        }
        sim_config config;
        config.profile = &profile;
        int right = 0;
        for (int frame = 0; frame < 50; ++frame) {
            std::string expected;
            const reading got = read_with(config, random, &expected);
            right += got.line == expected ? 1 : 0;
            if (name != "pi1") {
                EXPECT_EQ(got.line, "Invalid Data!!\n") << name;
            }
        }
        if (name == "pi1") {
            EXPECT_GE(right, 48) << "of 50";
        }
    }
}

}  // namespace
