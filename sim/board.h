// A simulated Raspberry Pi with a DHT11 on one pin, in virtual time.
//
// The board answers the six wiringPi calls the program makes. Time moves
// only when the program waits or reads: delay() and delayMicroseconds()
// take exactly what they are asked, and each digitalRead() costs the rest of
// a poll (poll_ns - 1 us, with spread and preemption as set). With
// poll_ns = 1000 and no spread, a line phase of N us lasts exactly N polls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t sim_no_sensor = -1;

struct sim_config {
    std::int32_t sensor_pin = 7;  // sim_no_sensor: nothing on any pin
    std::uint8_t humidity[2] = {45, 0};  // integral, decimal byte
    std::uint8_t temperature[2] = {23, 0};
    std::int32_t checksum = -1;  // -1: the right one
    std::int64_t poll_ns = 2500;  // one read plus one 1 us wait, as on a Pi 1; mid-window
    std::int64_t spread_ns = 100;  // each poll lasts poll_ns +- up to this
    std::int64_t preempt_per_s = 0;  // how often the process is descheduled
    std::int64_t preempt_ns = 200'000;  // and for how long
    std::uint64_t seed = 1;
    std::int32_t setup_result = 0;  // what wiringPiSetup returns; only -1 fails
    bool stuck_low = false;  // the line is shorted to ground
    std::int64_t start_min_ns = 18'000'000;  // shortest start low answered
    std::int32_t glitch_bit = -1;  // frame bit (0 first sent) with a glitch
    std::int64_t glitch_ns = 3000;  // a low spike amid that bit's high
    bool record_calls = false;  // keep every call for sim_board_calls()
};

// One level of the line and how long it holds.
struct sim_segment {
    std::uint8_t level;
    std::int64_t ns;
};

enum class sim_op : std::uint8_t { setup, pin_mode, write, read, delay_ms, delay_us };

// A call the board received; `value` is the mode, level or duration given,
// or for a read the level returned.
struct sim_call {
    sim_op op;
    std::int32_t pin;
    std::int64_t value;
};

// A fresh board: clock at 0, pins released, no calls recorded, `config`
// in force (wiringPiSetup then reads no environment).
void sim_board_reset(const sim_config& config);

// From the next release of the sensor pin on, the line plays `segments`
// (then stays high) in place of the sensor, whatever the start signal was.
void sim_board_script(const sim_segment* segments, std::size_t count);

// Calls received since the reset, oldest first; `count` receives how many.
const sim_call* sim_board_calls(std::size_t* count);

// Reads the DHT11_SIM_* environment into `config`. On a bad setting prints
// one line on standard error naming it and returns false.
bool sim_config_from_env(sim_config* config);
