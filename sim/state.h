// The board's state, shared by the files that model its parts: the pins and
// line (pins.cpp), the clock and the costs of each call (clock.cpp), and the
// sensor (sensor.cpp). Only the board's own files include this.
#pragma once

#include "board.h"

constexpr std::int32_t sim_pin_count = 64;
constexpr std::size_t sim_max_segments = 256;
constexpr std::int64_t ns_per_us = 1000;

struct sim_pin {
    std::uint8_t mode;  // 0 input, 1 output
    std::uint8_t out;  // level driven while an output
};

struct sim_board {
    sim_config config;
    bool configured;
    std::int64_t now;  // virtual time, ns
    std::int64_t next_gap;  // when the next interrupt gap falls
    std::uint64_t rng;
    sim_pin pins[sim_pin_count];
    std::int64_t low_since;  // when the host began to hold the sensor pin low
    std::int64_t answered_at;  // when the sensor last answered a start signal (before 0: an earlier run)
    // What the sensor (or a script) puts on its line: segments back to back
    // from the moment they began, each ending at line_end; past the last, the
    // line floats high. While the host drives the pin, its level wins.
    sim_segment line[sim_max_segments];
    std::int64_t line_end[sim_max_segments];
    std::size_t line_count;
    std::size_t line_cursor;  // time only moves on: the first unfinished one
    sim_segment script[sim_max_segments];
    std::size_t script_count;
    bool scripted;
};

extern sim_board board;

// Seeded randomness: every choice the board makes comes from here.
std::uint64_t sim_random();
std::int64_t sim_random_between(std::int64_t low, std::int64_t high);

// Clock (clock.cpp). The process runs for `ns`: interrupt gaps and
// preemption may stretch it. A sleep takes exactly its time.
void sim_run(std::int64_t ns);
void sim_sleep(std::int64_t ns);
void sim_clock_reset();
void sim_spend_read();  // what one digitalRead costs
void sim_wait_us(unsigned int us);  // delayMicroseconds
void sim_wait_ms(unsigned int ms);  // delay
unsigned int sim_micros();  // micros: wiringPi's microsecond clock

// Line (pins.cpp): one more level after the release, held `ns`.
void sim_line_add(std::uint8_t level, std::int64_t ns);

// Sensor (sensor.cpp): appends its answer to the line, from the end of the
// start low on.
void sim_sensor_answer();
