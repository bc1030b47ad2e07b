// The board's clock on each Pi: what a line read and a clock read cost, how
// wiringPi's waits pass, and the interrupt gaps, preemption and spread that
// stretch the busy parts of a poll but never a sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "read_cycle_timing.h"
#include "support.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t read_pin = 8;  // nothing on it: only its costs show

// Every board name the board takes: its profiles and their aliases.
std::vector<std::string> board_names()
{
    std::vector<std::string> names;
    for (const sim_profile& profile : sim_profiles) {
        names.emplace_back(profile.name);
    }
    for (const sim_profile_alias& alias : sim_profile_aliases) {
        names.emplace_back(alias.name);
    }
    return names;
}

sim_config board_of(const std::string& name, bool gaps = false)
{
    sim_config config;
    config.profile = sim_profile_named(name);
    config.spread_ns = 0;
    config.gaps = gaps;
    config.sensor_pin = sim_no_sensor;
    config.record_calls = true;
    return config;
}

// When the next recorded call began.
std::int64_t now_ns()
{
    digitalRead(read_pin);
    return recorded_calls().back().at_ns;
}

class clock_profile : public testing::TestWithParam<std::string> {};

// The clock shows the time the calls took: micros() reads, in whole
// microseconds, a time between the calls around it, and costs time of its
// own on top of a line read's; line reads take time, the same each, so
// that no poll loop spins for free. (What each costs is the profile's:
// dht11_docs writes docs/board.md's table from it, a_poll_has_its_length_on_each_profile
// the polls it makes.)
TEST_P(clock_profile, the_clock_shows_the_time_the_calls_took)
{
    sim_board_reset(board_of(GetParam()));
    const std::int64_t first = now_ns();
    const std::int64_t read = now_ns() - first;
    EXPECT_GT(read, 0) << "a line read for nothing";
    for (int i = 0; i < 300; ++i) {  // across many microsecond edges
        const std::int64_t before = now_ns();
        const std::int64_t shown_us = micros();
        const std::int64_t after = now_ns();
        ASSERT_GE(shown_us, before / 1000) << "at " << before << " ns";
        ASSERT_LE(shown_us, after / 1000) << "at " << after << " ns";
        ASSERT_GT(after - before, read) << "micros for nothing";
        const std::int64_t next = now_ns();
        ASSERT_EQ(next - after, read) << "line reads of two lengths";
    }
}

// Under 100 us wiringPi busy-waits on the clock; from 100 us on it sleeps,
// exactly, whatever the gaps and preemption.
TEST_P(clock_profile, short_waits_busy_wait_on_the_clock_and_long_ones_sleep_exactly)
{
    ASSERT_NE(sim_profile_named(GetParam()), nullptr);
    const sim_profile& c = *sim_profile_named(GetParam());
    for (const bool gaps : {false, true}) {
        for (const unsigned us : {1U, 99U, 100U, 1000U}) {
            sim_config config = board_of(GetParam(), gaps);
            config.preempt_per_s = 20'000;  // a preemption in most busy waits of 99 us
            sim_board_reset(config);
            std::int64_t longest = 0;
            std::int64_t shortest = INT64_MAX;
            for (int i = 0; i < 50; ++i) {
                const std::int64_t start = now_ns() + c.read_ns;
                delayMicroseconds(us);
                const std::int64_t took = now_ns() - start;
                longest = std::max(longest, took);
                shortest = std::min(shortest, took);
            }
            SCOPED_TRACE(std::to_string(us) + " us, gaps " + std::to_string(gaps));
            if (us >= 100) {
                EXPECT_EQ(shortest, us * 1000);
                EXPECT_EQ(longest, us * 1000);
                continue;
            }
            // Ends at the first clock read showing the start's microsecond + us.
            EXPECT_GT(shortest, (us - 1) * 1000 + c.clock_ns);
            EXPECT_LT(shortest, us * 1000 + 2 * c.clock_ns + (gaps ? c.gap_ns : 0));
            if (us == 99) {
                EXPECT_GE(longest, 200'000) << "no preemption stretched a busy wait";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(profiles, clock_profile, testing::ValuesIn(board_names()), [](const auto& param_info) {
    std::string name = param_info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A fixed poll stands for every cost: wiringPi's clock is free there, and
// waits take exactly their time, stretched only by a late wait's setting.
TEST(board_clock, a_fixed_poll_reads_the_clock_for_nothing_and_waits_exactly)
{
    sim_config config;
    config.poll_ns = 2500;
    config.spread_ns = 0;
    config.sensor_pin = sim_no_sensor;
    sim_board_reset(config);
    const unsigned int first = micros();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(micros(), first) << "read " << i;
    }
    for (const unsigned us : {1U, 40U, 99U, 100U}) {
        const unsigned int start = micros();
        delayMicroseconds(us);
        EXPECT_EQ(micros() - start, us);
    }
    config.late_wait_ns = 30'000;
    sim_board_reset(config);
    for (const unsigned us : {1U, 2U, 40U, 100U, 1000U}) {
        const unsigned int start = micros();
        delayMicroseconds(us);
        EXPECT_EQ(micros() - start, us == 1 ? 1U : us + 30) << us << " us";
    }
}

// A sleep call that fails returns at once: delay() and every wait of 100 us
// and more, while shorter waits still busy-wait on the clock.
TEST(board_clock, with_no_sleep_only_the_busy_waits_take_time)
{
    for (const std::int64_t poll_ns : {std::int64_t{0}, std::int64_t{2500}}) {
        sim_config config;
        config.poll_ns = poll_ns;
        config.spread_ns = 0;
        config.gaps = false;
        config.no_sleep = true;
        config.sensor_pin = sim_no_sensor;
        sim_board_reset(config);
        for (const unsigned us : {100U, 1000U, 99U}) {
            const unsigned int start = micros();
            delayMicroseconds(us);
            const unsigned int took = micros() - start;
            if (us >= 100) {
                EXPECT_LE(took, 2U) << us << " us, poll " << poll_ns;
            } else {
                EXPECT_GE(took, us) << us << " us, poll " << poll_ns;
            }
        }
        const unsigned int start = micros();
        delay(18);
        EXPECT_LE(micros() - start, 2U) << "poll " << poll_ns;
    }
}

// Intervals between back-to-back line reads, less the read itself.
std::vector<std::int64_t> read_stretches(const sim_config& config, int reads)
{
    sim_board_reset(config);
    for (int i = 0; i < reads; ++i) {
        digitalRead(read_pin);
    }
    const std::vector<sim_call> calls = recorded_calls();
    std::vector<std::int64_t> stretches;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        stretches.push_back(calls[i].at_ns - calls[i - 1].at_ns - config.profile->read_ns);
    }
    return stretches;
}

// A Pi 1's USB host stops the process for 4.5 us every 125 us, in the
// rhythm of its own timer, whatever the process does.
TEST(board_clock, interrupt_gaps_last_4_5_us_every_125_us)
{
    sim_config config = board_of("pi1", true);
    const std::vector<std::int64_t> stretches = read_stretches(config, 20'000);  // about 3.4 ms
    std::vector<std::int64_t> gap_at;
    std::int64_t at = 0;
    for (const std::int64_t stretch : stretches) {
        at += config.profile->read_ns + stretch;
        if (stretch != 0) {
            EXPECT_EQ(stretch, 4'500);
            gap_at.push_back(at);
        }
    }
    ASSERT_GE(gap_at.size(), 20U);
    for (std::size_t i = 1; i < gap_at.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(gap_at[i] - gap_at[i - 1]), 125'000, 200) << "gap " << i;
    }
}

// Preemption: each stop lasts its length (200 us by default), and comes as
// often as the process runs: odds per read in proportion to the read's cost.
TEST(board_clock, a_preemption_stretches_a_run_by_its_length_at_its_rate)
{
    for (const char* name : {"pi4", "pi5"}) {
        sim_config config;
        config.profile = sim_profile_named(name);
        config.spread_ns = 0;
        config.record_calls = true;
        config.preempt_per_s = 10'000;
        const std::vector<std::int64_t> stretches = read_stretches(config, 100'000);
        int stops = 0;
        for (const std::int64_t stretch : stretches) {
            ASSERT_TRUE(stretch == 0 || stretch == 200'000) << stretch;
            stops += stretch != 0 ? 1 : 0;
        }
        // Expected: 100000 reads x read_ns x 10000 per s.
        const double expected = 1e5 * static_cast<double>(config.profile->read_ns) * 1e4 / 1e9;
        EXPECT_NEAR(stops, expected, 4 * std::sqrt(expected)) << name;
    }
}

// Each cost varies by up to the spread, both ways, and never below zero,
// so that time never runs backwards.
TEST(board_clock, the_spread_goes_both_ways_and_time_never_runs_backwards)
{
    sim_config config = board_of("pi1");
    config.spread_ns = 100;
    std::vector<std::int64_t> stretches = read_stretches(config, 2000);
    EXPECT_EQ(*std::min_element(stretches.begin(), stretches.end()), -100);
    EXPECT_EQ(*std::max_element(stretches.begin(), stretches.end()), 100);

    config.spread_ns = 100'000;  // far more than a read costs
    stretches = read_stretches(config, 2000);
    EXPECT_EQ(*std::min_element(stretches.begin(), stretches.end()), -config.profile->read_ns);
}

// A late wait stretches every delayMicroseconds of more than 1 us, those
// of 100 us and more, which sleep, too; delay() it leaves alone.
TEST(board_clock, a_late_wait_stretches_the_sleeping_waits_too)
{
    sim_config config = board_of("pi1");
    config.late_wait_ns = 30'000;
    sim_board_reset(config);
    for (const unsigned us : {100U, 1000U, 20'000U}) {
        const std::int64_t start = now_ns() + config.profile->read_ns;
        delayMicroseconds(us);
        EXPECT_EQ(now_ns() - start, us * 1000 + 30'000) << us << " us";
    }
    const std::int64_t start = now_ns() + config.profile->read_ns;
    delay(18);
    EXPECT_EQ(now_ns() - start, 18'000'000);
}

// A stop longer than the gaps' period pays every gap that falls inside it,
// in their rhythm: a 1 ms preemption on a Pi 1 takes 8 or 9 gaps of 4.5 us
// (8 periods of 125 us, and one more where the gaps paid reach it).
TEST(board_clock, a_long_stop_pays_every_interrupt_gap_inside_it)
{
    sim_config config = board_of("pi1", true);
    config.preempt_per_s = 1'000'000;  // a preemption in about one read of six
    config.preempt_ns = 1'000'000;
    int stops = 0;
    for (const std::int64_t stretch : read_stretches(config, 300)) {
        if (stretch < config.preempt_ns) {
            continue;  // no preemption: no gap, or one
        }
        ++stops;
        const std::int64_t gaps = stretch - config.preempt_ns;
        EXPECT_EQ(gaps % config.profile->gap_ns, 0) << stretch;
        EXPECT_GE(gaps / config.profile->gap_ns, 8) << stretch;
        EXPECT_LE(gaps / config.profile->gap_ns, 9) << stretch;
    }
    EXPECT_GE(stops, 20);
}

// A fixed poll varies by the spread too, both ways: with polls of 2.5 us
// and 0.5 us of spread a read costs 1.0 to 2.0 us (the poll less its 1 us
// wait), reaching both ends.
TEST(board_clock, a_fixed_poll_varies_by_the_spread)
{
    sim_config config = board_of("pi1");
    config.poll_ns = 2500;
    config.spread_ns = 500;
    std::vector<std::int64_t> reads = read_stretches(config, 2000);
    for (std::int64_t& read : reads) {
        read += config.profile->read_ns;  // the whole read: the fixed poll stands for the profile's
    }
    EXPECT_EQ(*std::min_element(reads.begin(), reads.end()), 1000);
    EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 2000);
}

// A gap that falls while the process sleeps costs nothing after it: the
// start signal's high follows its low at its usual length.
TEST(board_clock, gaps_during_a_sleep_are_not_paid_after_it)
{
    sim_config config = board_of("pi1", true);
    sim_board_reset(config);
    delay(read_cycle::start_low_ms);
    const std::int64_t start = now_ns() + config.profile->read_ns;
    delayMicroseconds(read_cycle::start_high_us);
    EXPECT_LE(now_ns() - start, static_cast<std::int64_t>(read_cycle::start_high_us + 1) * 1000 + 2 * 780 + 4'500);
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

}  // namespace
