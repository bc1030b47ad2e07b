// The simulated DHT11 against the read cycle: the sensor's start rule, and
// a seeded sweep of poll durations across and beyond the decode window.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "dht11.h"
#include "support.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t pin = 7;

TEST(board, sensor_answers_only_a_start_signal_of_18_ms)
{
    for (const unsigned start_ms : {17U, 18U}) {
        sim_board_reset(scripted_board(pin));
        pinMode(pin, 1);
        digitalWrite(pin, 0);
        delay(start_ms);
        digitalWrite(pin, 1);
        delayMicroseconds(40);
        pinMode(pin, 0);
        int lows = 0;
        for (int us = 0; us < 100; ++us, delayMicroseconds(1)) {
            lows += digitalRead(pin) == 0 ? 1 : 0;
        }
        // Answered: after a 20-40 us wait the sensor holds the line low 80 us.
        EXPECT_EQ(lows >= 60 && lows <= 80, start_ms == 18) << start_ms << " ms: " << lows;
    }
}

struct reading {
    int status;
    std::string line;
};

// One read cycle on the sensor with a frame drawn from `random`, at
// `poll_ns` with the default spread, and the line a correct decode prints.
reading read_at(std::int64_t poll_ns, std::mt19937& random, std::string* expected)
{
    sim_config config;
    config.poll_ns = poll_ns;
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

TEST(board_sweep, every_frame_decodes_inside_the_window)
{
    std::mt19937 random(11);
    for (std::int64_t poll_ns = 1800; poll_ns <= 3600; poll_ns += 100) {
        for (int frame = 0; frame < 20; ++frame) {
            std::string expected;
            const reading got = read_at(poll_ns, random, &expected);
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
            const reading got = read_at(c.poll_ns, random, &expected);
            EXPECT_EQ(got.line, c.line) << c.poll_ns << " ns a poll";
            EXPECT_EQ(got.status, c.status);
        }
    }
}

}  // namespace
