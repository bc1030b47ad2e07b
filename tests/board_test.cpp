// The simulated board in its own right: the sensor's waveform and start
// rule, the pins, the microsecond clock on each Pi, and a seeded sweep of
// poll durations across and beyond the read cycle's decode window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "dht11.h"
#include "probe.h"
#include "read_cycle_timing.h"
#include "scratch.h"
#include "support.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t pin = 7;
using read_cycle::start_high_us;
using read_cycle::start_low_ms;

struct level_run {
    int level;
    int us;
};

void start_signal(std::int32_t on, unsigned low_ms = start_low_ms)
{
    pinMode(on, 1);
    digitalWrite(on, 0);
    delay(low_ms);
    digitalWrite(on, 1);
    delayMicroseconds(start_high_us);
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

// The start low, ended by releasing the line: the sensor's whole answer,
// from the end of the low, is then on the line.
void start_low_then_release(std::int32_t on, unsigned low_ms = start_low_ms)
{
    pinMode(on, 1);
    digitalWrite(on, 0);
    delay(low_ms);
    pinMode(on, 0);
}

// The answer as the sensor sent it, each level in microseconds.
struct answer {
    int wait = 0, low = 0, high = 0, closing = 0;
    std::vector<int> bit_lows, bit_highs;
    std::vector<std::vector<level_run>> glitched;  // highs split by a low, by bit
    std::uint8_t bytes[5] = {};
};

// Reads the answer off runs sampled from the end of the start low: bits
// whose high shows a low inside are kept aside, not decoded.
answer read_answer(const std::vector<level_run>& runs, int one_from_us = 50)
{
    answer got;
    std::size_t i = 0;
    const auto next = [&](int level) { return i < runs.size() && runs[i].level == level ? runs[i++].us : -1; };
    got.wait = next(1);
    got.low = next(0);
    got.high = next(1);
    for (int bit = 0; bit < 40; ++bit) {
        got.bit_lows.push_back(next(0));
        int high = next(1);
        got.glitched.emplace_back();
        while (i + 1 < runs.size() && runs[i].level == 0 && runs[i].us < 30) {  // a glitch (20 us at most), not a bit low
            got.glitched.back() = {{1, high}, runs[i], runs[i + 1]};
            high += runs[i].us + runs[i + 1].us;
            i += 2;
        }
        got.bit_highs.push_back(high);
        std::uint8_t& byte = got.bytes[bit / 8];
        byte = static_cast<std::uint8_t>(byte * 2 + (high >= one_from_us ? 1 : 0));
    }
    got.closing = next(0);
    return got;
}

answer answer_with(const sim_config& config)
{
    sim_board_reset(config);
    start_low_then_release(pin);
    return read_answer(sample(pin));
}

// A board sampled each microsecond (polls of exactly 1 us) sending `frame`.
sim_config sampled_board(sim_sensor_kind kind, std::uint64_t seed, const std::uint8_t (&frame)[4] = {45, 0, 23, 0})
{
    sim_config config = scripted_board();
    config.sensor = kind;
    config.seed = seed;
    config.humidity[0] = frame[0];
    config.humidity[1] = frame[1];
    config.temperature[0] = frame[2];
    config.temperature[1] = frame[3];
    return config;
}

struct sensor_case {
    const char* name;
    sim_sensor_kind kind;
};

void PrintTo(const sensor_case& c, std::ostream* os)
{
    *os << c.name;
}

const sensor_case sensor_cases[] = {
    {"datasheet", sim_sensor_kind::datasheet}, {"measured", sim_sensor_kind::measured}, {"any", sim_sensor_kind::any}};

// The range a kind of sensor draws a level from: the datasheet's, the
// measured sensor's, or the one that covers both.
std::pair<int, int> range_of(sim_sensor_kind kind, const sim_level_range& level)
{
    const auto [datasheet_low, datasheet_high] = level.datasheet_us;
    const auto [measured_low, measured_high] = level.measured_us;
    switch (kind) {
    case sim_sensor_kind::datasheet:
        return {static_cast<int>(datasheet_low), static_cast<int>(datasheet_high)};
    case sim_sensor_kind::measured:
        return {static_cast<int>(measured_low), static_cast<int>(measured_high)};
    case sim_sensor_kind::any:
        break;
    }
    return {static_cast<int>(std::min(datasheet_low, measured_low)), static_cast<int>(std::max(datasheet_high, measured_high))};
}

class sensor_waveform : public testing::TestWithParam<sensor_case> {};

// Each kind of level lasts the same throughout one reading, and is drawn
// anew for the next, over the whole of its range across seeds.
TEST_P(sensor_waveform, each_level_is_drawn_once_a_reading_from_its_range)
{
    const sensor_case& c = GetParam();
    std::vector<int> seen[sim_level_count];
    std::mt19937 random(5);
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const std::uint8_t frame[4] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
        const answer got = answer_with(sampled_board(c.kind, seed, frame));
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::uint8_t sum = static_cast<std::uint8_t>(frame[0] + frame[1] + frame[2] + frame[3]);
        EXPECT_EQ(std::vector<std::uint8_t>(got.bytes, got.bytes + 5),
                  (std::vector<std::uint8_t>{frame[0], frame[1], frame[2], frame[3], sum}));
        std::vector<int> zeros;
        std::vector<int> ones;
        for (std::size_t bit = 0; bit < 40; ++bit) {
            ((got.bytes[bit / 8] >> (7 - bit % 8)) & 1U ? ones : zeros).push_back(got.bit_highs[bit]);
            EXPECT_EQ(got.bit_lows[bit], got.bit_lows[0]) << "bit " << bit;
        }
        for (const std::vector<int>* highs : {&zeros, &ones}) {
            for (int high : *highs) {
                EXPECT_EQ(high, highs->front());
            }
        }
        const int values[sim_level_count] = {got.wait, got.low, got.high, got.bit_lows[0], zeros.empty() ? -1 : zeros[0],
                               ones.empty() ? -1 : ones[0], got.closing};
        for (int level = 0; level < sim_level_count; ++level) {
            if (values[level] >= 0) {
                seen[level].push_back(values[level]);
            }
        }
    }
    for (int level = 0; level < sim_level_count; ++level) {
        const auto [shortest, longest] = range_of(c.kind, sim_sensor_levels[level]);
        const char* name = sim_sensor_levels[level].name;
        const auto [low, high] = std::minmax_element(seen[level].begin(), seen[level].end());
        EXPECT_GE(*low, shortest) << name;
        EXPECT_LE(*high, longest) << name;
        // Drawn over the range: its ends, or near them for a wide one.
        const int reach = (longest - shortest) / 4;
        EXPECT_LE(*low, shortest + reach) << name;
        EXPECT_GE(*high, longest - reach) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, sensor_waveform, testing::ValuesIn(sensor_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What the fault settings put on the line itself.
TEST(board, checksum_glitch_and_stuck_low_show_on_the_line)
{
    sim_config config = sampled_board(sim_sensor_kind::datasheet, 1);
    config.checksum = 0;
    EXPECT_EQ(answer_with(config).bytes[4], 0);

    // A glitch is a low amid its bit's high, 3 us unless set, that leaves
    // the bit as long as the others of its value: 45 = 00101101, so bits 0,
    // 6 and 39 (of the checksum, 68) are 0s, 2 and 5 are 1s.
    const struct {
        std::size_t bit;
        std::int64_t glitch_ns;  // 0: the default
    } glitches[] = {{0, 0}, {5, 0}, {39, 0}, {2, 1000}, {6, 2000}, {5, 7000}, {0, 20'000}, {39, 20'000}};
    for (const auto& glitch : glitches) {
        config = sampled_board(sim_sensor_kind::datasheet, 1);
        config.glitch_bit = static_cast<std::int32_t>(glitch.bit);
        config.glitch_ns = glitch.glitch_ns > 0 ? glitch.glitch_ns : config.glitch_ns;
        const answer got = answer_with(config);
        const std::string what = "glitch of " + std::to_string(glitch.glitch_ns) + " ns at bit " + std::to_string(glitch.bit);
        for (std::size_t bit = 0; bit < 40; ++bit) {
            EXPECT_EQ(got.glitched[bit].empty(), bit != glitch.bit) << what << ", seen at " << bit;
        }
        ASSERT_EQ(got.glitched[glitch.bit].size(), 3U) << what;
        EXPECT_EQ(got.glitched[glitch.bit][1].us, glitch.glitch_ns > 0 ? glitch.glitch_ns / 1000 : 3) << what;
        const std::size_t same_value = glitch.bit == 2 || glitch.bit == 5 ? 4 : 1;  // unglitched bits: a 1 and a 0
        EXPECT_EQ(got.bit_highs[glitch.bit], got.bit_highs[same_value]) << what << ": the bit's length changed";
    }

    config = scripted_board();
    config.stuck_low = true;
    sim_board_reset(config);
    start_signal(pin);
    pinMode(pin, 1);
    digitalWrite(pin, 1);  // shorted to ground: driving it high changes nothing
    EXPECT_EQ(digitalRead(pin), 0);
    pinMode(pin, 0);
    EXPECT_EQ(sample(pin, 1000).size(), 1U);
    EXPECT_EQ(sample(pin, 1000)[0].level, 0);
}

constexpr unsigned rest_ms = sim_sensor_rest_ns / 1'000'000;

// One board, one random stream: a second start signal, after the sensor's
// rest, gets its own draws.
TEST(board, a_second_start_signal_after_one_reset_answers_with_its_own_draws)
{
    int differ = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        sim_board_reset(sampled_board(sim_sensor_kind::datasheet, seed));
        start_low_then_release(pin);
        const answer first = read_answer(sample(pin));
        delay(rest_ms);
        start_low_then_release(pin);
        const answer second = read_answer(sample(pin));
        EXPECT_EQ(second.bytes[2], 23);
        differ += first.wait != second.wait || first.bit_highs != second.bit_highs ? 1 : 0;
    }
    EXPECT_GE(differ, 6);
}

// The sensor times its answer from the end of the low. While the host
// drives the line high its level wins; the released line shows the
// sensor's low at once when its wait was shorter than the host's drive.
TEST(board, the_answer_runs_from_the_end_of_the_low_and_the_host_wins_while_it_drives)
{
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        sim_board_reset(sampled_board(sim_sensor_kind::datasheet, seed));
        start_low_then_release(pin);
        const int wait = read_answer(sample(pin)).wait;

        sim_board_reset(sampled_board(sim_sensor_kind::datasheet, seed));
        start_signal(pin);  // driven high for start_high_us, then released
        const std::vector<level_run> runs = sample(pin);
        if (wait <= static_cast<int>(start_high_us)) {
            ASSERT_EQ(runs[0].level, 0) << "seed " << seed;
            EXPECT_EQ(runs[0].us, 80 - (static_cast<int>(start_high_us) - wait)) << "seed " << seed;  // the part of the low the host hid
        } else {
            ASSERT_EQ(runs[0].level, 1) << "seed " << seed;
            EXPECT_EQ(runs[1].us, 80) << "seed " << seed;
        }
    }
}

// While the host still drives the sensor's pin, the host's level is what
// every read shows, whatever the sensor puts on the line meanwhile.
TEST(board, the_hosts_drive_hides_the_answer_until_it_releases)
{
    for (const int level : {1, 0}) {
        sim_board_reset(sampled_board(sim_sensor_kind::datasheet, 3));
        pinMode(pin, 1);
        digitalWrite(pin, 0);
        delay(start_low_ms);
        digitalWrite(pin, level);  // the sensor's wait, low and high all fall inside
        const std::vector<level_run> driven = sample(pin, 300);
        ASSERT_EQ(driven.size(), 1U) << "level " << level;
        EXPECT_EQ(driven[0].level, level);
        pinMode(pin, 0);
        EXPECT_TRUE(answered(sample(pin))) << "the bits after the drive show once released";
    }
}

// As on real boards: phase 0 ends at the first read, and the reading is right.
TEST(board, a_line_already_low_at_release_still_reads_right)
{
    sim_config config = scripted_board();
    config.poll_ns = 2500;
    config.sensor = sim_sensor_kind::datasheet;
    config.seed = 3;  // a wait shorter than the start high
    sim_board_reset(config);
    const run_output result = capture([] { return dht11_read_val(pin); });
    EXPECT_EQ(result.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    const std::vector<sim_call> calls = recorded_calls();
    ASSERT_GT(calls.size(), 7U);
    EXPECT_EQ(calls[5].op, sim_op::pin_mode);  // the release
    EXPECT_EQ(calls[6].op, sim_op::read);
    EXPECT_EQ(calls[6].value, 0) << "phase 0 ended with no poll";
    EXPECT_EQ(calls[7].op, sim_op::read);
}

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
    delay(rest_ms);
    start_signal(pin);
    EXPECT_TRUE(answered(sample(pin)));
}

// The sensor rests between readings: a start signal whose low ends less
// than the rest after that of the last one it answered, in this run or
// before it (`rested_ns` as the run begins), goes unanswered, and does not
// restart the rest. Each start: an idle wait, an 18 ms low, 6 ms sampled.
TEST(board, a_start_signal_within_the_sensors_rest_goes_unanswered)
{
    const struct {
        std::int64_t rested_ns;
        std::vector<unsigned> idle_ms;
        std::vector<bool> answers;
    } cases[] = {
        {sim_sensor_rest_ns, {0, 900, 100}, {true, false, true}},  // lows end at 18, 942 and 1066 ms
        {0, {0, 1000}, {false, true}},                             // 18 and 1042 ms
        {sim_sensor_rest_ns - 18'000'000, {0}, {true}},            // the low ends just rested
        {sim_sensor_rest_ns - 18'000'001, {0}, {false}},           // 1 ns short of it
    };
    for (const auto& c : cases) {
        sim_config config = scripted_board();
        config.rested_ns = c.rested_ns;
        sim_board_reset(config);
        for (std::size_t i = 0; i < c.idle_ms.size(); ++i) {
            delay(c.idle_ms[i]);
            start_low_then_release(pin);
            EXPECT_EQ(answered(sample(pin)), c.answers[i]) << "rested " << c.rested_ns << " ns, start " << i;
        }
    }
}

// A pin with nothing on it floats high; a number with no GPIO behind it
// (wiringPi's pins end at 63) reads low, as wiringPi's digitalRead returns
// LOW where it finds no pin, and takes writes without effect.
TEST(board, a_pin_without_the_sensor_floats_high_and_a_number_without_a_gpio_reads_low)
{
    sim_board_reset(scripted_board());
    start_signal(8);
    EXPECT_FALSE(answered(sample(8)));
    start_signal(pin);
    EXPECT_FALSE(answered(sample(8)));  // the answer is on pin 7 alone
    for (const std::int32_t none : {-1, 64, 1000}) {
        pinMode(none, 1);
        digitalWrite(none, 1);
        EXPECT_EQ(digitalRead(none), 0) << none;
    }
}

TEST(board, any_pin_from_0_to_63_can_carry_the_sensor)
{
    for (std::int32_t on = 0; on < 64; ++on) {
        sim_board_reset(scripted_board(on));
        start_low_then_release(on);
        EXPECT_EQ(sample(on).size(), 85U) << "pin " << on;
    }
}

// A reset leaves nothing behind: no script, no pin still driven.
TEST(board, a_reset_clears_a_script_and_the_pins)
{
    sim_board_reset(scripted_board());
    const waveform line = waveform{}.low(10);
    use_script(line);
    start_signal(pin);
    EXPECT_EQ(sample(pin, 100).size(), 2U);  // the script: 10 us low, then high
    pinMode(9, 1);
    digitalWrite(9, 0);
    sim_board_reset(scripted_board());
    EXPECT_EQ(digitalRead(9), 1) << "pin 9 still driven low";
    start_low_then_release(pin);
    EXPECT_EQ(sample(pin).size(), 85U);  // the sensor again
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

// Two runs begun in the same tick of the clock are two processes: their
// ids set the seeds, and with them the runs, apart. Runs of one process a
// tick apart differ too.
TEST(board, runs_begun_in_the_same_clock_tick_still_differ)
{
    const std::uint64_t tick = 1'766'000'000'123'456'789;  // a clock reading in ns, in 2025
    const std::uint64_t process = 4242;
    const std::pair<std::uint64_t, std::uint64_t> others[] = {
        {tick, process + 1}, {tick, 4'194'303}, {tick + 1, process}};  // the last: Linux's highest process id
    sim_config first;
    first.seed = sim_own_seed(tick, process);
    for (const auto& [clock_ns, other] : others) {
        sim_config second = first;
        second.seed = sim_own_seed(clock_ns, other);
        EXPECT_NE(second.seed, first.seed) << clock_ns << " ns, process " << other;
        EXPECT_FALSE(same_run(read_cycle_calls(first), read_cycle_calls(second))) << clock_ns << " ns, process " << other;
    }
}

// One run as a process of its own: the board from the environment, one
// reading, and the exit, which saves the sensor's rest. Its exit status
// is the reading's result code.
int run_as_a_process()
{
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr || !sim_board_from_env()) {
            std::_Exit(3);
        }
        std::exit(dht11_read_val(pin));
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rest file is written back as each run ends: a run right after
// another finds the sensor unrested, as a real one is, and goes
// unanswered; once a second has been added to the file (as the tests'
// fake sleep does), the next is answered.
TEST(board, a_run_right_after_another_finds_the_sensor_unrested)
{
    const scratch_folder folder("dht11-rest");
    ASSERT_NE(folder.path(), "");
    const std::string path = folder.path() + "/rest";
    ASSERT_EQ(setenv("DHT11_SIM_REST_FILE", path.c_str(), 1), 0);
    ASSERT_EQ(setenv("DHT11_SIM_SEED", "1", 1), 0);
    EXPECT_EQ(run_as_a_process(), 0) << "rested: no file yet";
    EXPECT_EQ(run_as_a_process(), 1) << "right after the first";
    std::int64_t rested_ns = -1;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        EXPECT_EQ(std::fscanf(file, "%" SCNd64, &rested_ns), 1);
        std::fclose(file);
    }
    EXPECT_GT(rested_ns, 0);
    EXPECT_LT(rested_ns, sim_sensor_rest_ns) << "the file holds a rest the sensor has not had";
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fprintf(file, "%" PRId64 "\n", rested_ns + sim_sensor_rest_ns);
        std::fclose(file);
    }
    EXPECT_EQ(run_as_a_process(), 0) << "a second later";
    unsetenv("DHT11_SIM_REST_FILE");
    unsetenv("DHT11_SIM_SEED");
}

struct reading {
    int status;
    std::string line;
};

// One read cycle with a frame drawn from `random` on `config`, and the line
// a correct decode prints.
reading read_with(sim_config config, std::mt19937& random, std::string* expected,
                  std::int32_t (*read)(std::int32_t) = dht11_read_val)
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
    const run_output result = capture([read] { return read(pin); });
    return {result.status, result.out};
}

sim_config fixed_poll(std::int64_t poll_ns)
{
    sim_config config;
    config.poll_ns = poll_ns;
    config.sensor = sim_sensor_kind::datasheet;
    return config;
}

// Every frame `read` reads on fixed polls from `low_us` to `high_us`, in
// steps of 50 ns, 20 a step, is right.
void every_frame_decodes_between(double low_us, double high_us, std::int32_t (*read)(std::int32_t), std::mt19937 random)
{
    const auto ns_of = [](double us) { return static_cast<std::int64_t>(us * 1000 + 0.5); };
    for (std::int64_t poll_ns = ns_of(low_us); poll_ns <= ns_of(high_us); poll_ns += 50) {
        for (int frame = 0; frame < 20; ++frame) {
            std::string expected;
            sim_config config;
            config.poll_ns = poll_ns;
            const reading got = read_with(config, random, &expected, read);
            ASSERT_EQ(got.line, expected) << poll_ns << " ns a poll";
            ASSERT_EQ(got.status, 0);
        }
    }
}

// The window is the probe's, which dht11_docs's sweep holds to the
// default sensor's: other frames than the sweep's decode there too.
TEST(board_sweep, every_frame_decodes_inside_the_window)
{
    every_frame_decodes_between(probe_window_low_us, probe_window_high_us, dht11_read_val, std::mt19937(11));
}

// dht11-any's window, likewise: from the shortest poll there is to its
// high edge.
TEST(board_sweep, every_frame_decodes_inside_dht11_anys_window)
{
    every_frame_decodes_between(probe_any_window_low_us, probe_any_window_high_us, dht11_any_read_val, std::mt19937(15));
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

// A program's readings of room-like frames on a board: 1000, seeded, the
// same frames for every program and board.
struct board_readings {
    int count = 0;
    int right = 0;
    int wrong_but_valid = 0;  // passed the checksum with the wrong values
};

board_readings read_room_frames(const sim_profile& profile, std::int32_t (*read)(std::int32_t))
{
    board_readings got;
    std::mt19937 random(16);
    // Captured whole: a line a reading, which only the frame store judges.
    capture([&] {
        for (got.count = 0; got.count < 1000; ++got.count) {
            sim_config config;  // with the board's default gaps
            config.profile = &profile;
            config.seed = random();
            config.humidity[0] = static_cast<std::uint8_t>(20 + random() % 71);
            config.temperature[0] = static_cast<std::uint8_t>(random() % 51);
            config.temperature[1] = static_cast<std::uint8_t>(random() % 10);
            sim_board_reset(config);
            if (read(pin) != 0) {
                continue;
            }
            const bool same = dht11_val[0] == config.humidity[0] && dht11_val[1] == config.humidity[1] &&
                              dht11_val[2] == config.temperature[0] && dht11_val[3] == config.temperature[1];
            ++(same ? got.right : got.wrong_but_valid);
        }
        return 0;
    });
    return got;
}

// What dht11-any is held to on a board: right in 99 % of its readings at
// least, and wrong but valid no more often than dht11 on the same frames.
bool within_the_bound(const board_readings& program, const board_readings& dht11)
{
    return program.right * 100 >= program.count * 99 && program.wrong_but_valid <= dht11.wrong_but_valid;
}

TEST(board_sweep, dht11_any_reads_right_on_every_board_and_alias_and_no_more_often_wrong_than_dht11)
{
    std::vector<std::string> names;
    for (const sim_profile& profile : sim_profiles) {
        names.emplace_back(profile.name);
    }
    for (const sim_profile_alias& alias : sim_profile_aliases) {
        names.emplace_back(alias.name);
    }
    std::vector<const sim_profile*> judged;  // an alias reads as its profile: the same readings
    for (const std::string& name : names) {
        const sim_profile* profile = sim_profile_named(name);
        ASSERT_NE(profile, nullptr) << name;
        if (std::find(judged.begin(), judged.end(), profile) != judged.end()) {
            continue;
        }
        judged.push_back(profile);
        const board_readings any = read_room_frames(*profile, dht11_any_read_val);
        // dht11 on the same frames, read only where there is something to
        // weigh: none wrong but valid is within the bound whatever dht11 gives.
        const board_readings dht11 = any.wrong_but_valid == 0 ? board_readings{} : read_room_frames(*profile, dht11_read_val);
        EXPECT_TRUE(within_the_bound(any, dht11))
            << name << ": dht11-any right " << any.right << ", wrong but valid " << any.wrong_but_valid << " of "
            << any.count << "; dht11 wrong but valid " << dht11.wrong_but_valid;
    }
}

// The bound bites: dht11 itself on a Pi 4 misses it, and so does one
// reading short of 99 % or one wrong but valid more than dht11.
TEST(board_sweep, the_bound_refuses_dht11_on_a_pi_4_and_a_reading_short_of_it)
{
    const board_readings pi4 = read_room_frames(*sim_profile_named("pi4"), dht11_read_val);
    EXPECT_FALSE(within_the_bound(pi4, pi4)) << "dht11 right " << pi4.right << " of " << pi4.count;
    const struct {
        board_readings program, dht11;
        bool within;
    } cases[] = {
        {{1000, 990, 0}, {1000, 0, 0}, true},
        {{1000, 989, 0}, {1000, 1000, 0}, false},
        {{1000, 999, 1}, {1000, 990, 1}, true},
        {{1000, 999, 1}, {1000, 1000, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(within_the_bound(c.program, c.dht11), c.within)
            << c.program.right << " right, " << c.program.wrong_but_valid << " wrong but valid against "
            << c.dht11.wrong_but_valid;
    }
}

// Preemption costs readings, more the more often it comes: a 200 us stop
// inside a bit's high ruins the reading (the bench's table,
// docs/figures.md, gives the shares).
TEST(board_sweep, preemption_costs_more_readings_the_more_often_it_comes)
{
    std::mt19937 random(14);
    int last_right = 501;
    for (const std::int64_t per_s : {0, 10, 100, 1000}) {
        sim_config config;
        config.preempt_per_s = per_s;
        int right = 0;
        for (int frame = 0; frame < 500; ++frame) {
            std::string expected;
            right += read_with(config, random, &expected).line == expected ? 1 : 0;
        }
        if (per_s == 0) {
            EXPECT_EQ(right, 500);
        }
        EXPECT_LT(right, last_right) << per_s << " preemptions a second";
        last_right = right;
    }
    EXPECT_LT(last_right, 50) << "of 500 at 1000 preemptions a second";
}

}  // namespace
