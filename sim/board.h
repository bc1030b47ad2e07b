// A simulated Raspberry Pi with a DHT11 on one pin, in virtual time.
//
// The board answers the wiringPi calls the programs make. Time moves
// only when the program waits or reads, by what each call costs on the
// chosen Pi (its profile): a line read, and delayMicroseconds(1)'s busy wait
// on a microsecond clock, each clock read a cost of its own, with the
// board's interrupt gaps pausing the process. A fixed poll (poll_ns > 0)
// replaces that model: each read then costs poll_ns - 1 us and every wait
// takes exactly its time, so with poll_ns = 1000 and no spread a line phase
// of N us lasts exactly N polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::int32_t sim_no_sensor = -1;

// A DHT11 takes a reading at most once a second: its datasheet asks for
// more than 1 s between start signals. One sooner goes unanswered.
constexpr std::int64_t sim_sensor_rest_ns = 1'000'000'000;

// A Raspberry Pi model as the read cycle feels it: what a line read and a
// clock read cost, and how often the process is stopped by interrupts.
struct sim_profile {
    const char* name;
    const char* sold_as;  // what its owners call it
    std::int64_t read_ns;  // one digitalRead
    std::int64_t clock_ns;  // one clock read (gettimeofday) inside delayMicroseconds
    std::int64_t gap_every_ns;  // an interrupt gap this often; 0: none modelled
    std::int64_t gap_ns;  // and this long
    const char* basis;  // where the figures come from
};
constexpr std::size_t sim_profile_count = 7;
extern const sim_profile sim_profiles[sim_profile_count];  // pi1 first: the default

// A board sold under another name whose core, clock and GPIO are those of a
// modelled one: it reads as that profile.
struct sim_profile_alias {
    const char* name;
    const char* sold_as;
    const char* profile;
    const char* reason;
};
constexpr std::size_t sim_alias_count = 4;
extern const sim_profile_alias sim_profile_aliases[sim_alias_count];

// The profile called `name`, directly or by an alias, or null.
const sim_profile* sim_profile_named(std::string_view name);

// Which lengths the sensor's levels are drawn from (see sim/sensor.cpp).
enum class sim_sensor_kind : std::uint8_t { any, datasheet, measured };

// The sensor's answer, level by level in the order it sends them: a wait,
// an answering low and high, 40 bits each a low and a high whose length is
// the bit, a closing low. Each level's shortest and longest length, in us,
// by the datasheet and as a real sensor was measured; the board's default
// sensor draws from the range that covers both.
struct sim_level_range {
    const char* name;
    std::int64_t datasheet_us[2];
    std::int64_t measured_us[2];
};
enum sim_level : std::uint8_t {
    sim_wait, sim_answer_low, sim_answer_high, sim_bit_low, sim_zero_high, sim_one_high, sim_closing_low, sim_level_count
};
extern const sim_level_range sim_sensor_levels[sim_level_count];

// How wiringPiSetup fails: as the real library does in its two cases.
enum class sim_setup_failure : std::uint8_t {
    none,
    board_unknown,  // no Raspberry Pi detected: wiringPi's Oops lines, then exit(1), whatever WIRINGPI_CODES says
    no_gpio_access,  // /dev/gpiomem cannot be opened: its message and exit(1), or -1 with WIRINGPI_CODES set
};

struct sim_config {  // wide fields first: no padding
    // Timing: the board's costs, or one fixed poll.
    const sim_profile* profile = &sim_profiles[0];  // pi1, the program's target
    const char* rest_file = nullptr;  // carries the sensor's rest from run to run (DHT11_SIM_REST_FILE)
    std::int64_t poll_ns = 0;  // > 0: every poll lasts this, in place of the profile
    std::int64_t spread_ns = 100;  // each read, clock read or fixed poll: +- up to this
    std::int64_t preempt_per_s = 0;  // how often the process is descheduled
    std::int64_t preempt_ns = 200'000;  // and for how long
    std::int64_t late_wait_ns = 0;  // every delayMicroseconds of more than 1 us ends this late
    std::int64_t sleep_cut_ns = 0;  // every sleep ends this early (cut by a signal: wiringPi does not resume it)
    std::uint64_t seed = 1;  // from the environment: DHT11_SIM_SEED, or a run's own
    // The sensor, and what it sends.
    std::int64_t rested_ns = sim_sensor_rest_ns;  // since its last answer, as the run begins
    std::int64_t start_min_ns = 18'000'000;  // shortest start low answered
    std::int64_t glitch_ns = 3000;  // a low spike amid the glitch bit's high
    std::int32_t glitch_bit = -1;  // frame bit (0 first sent) with a glitch
    std::int32_t sensor_pin = 7;  // sim_no_sensor: nothing on any pin
    std::int32_t checksum = -1;  // -1: the right one
    std::int32_t setup_result = 0;  // what wiringPiSetup returns when it succeeds; only -1 would fail
    std::uint8_t humidity[2] = {45, 0};  // integral, decimal byte
    std::uint8_t temperature[2] = {23, 0};
    sim_sensor_kind sensor = sim_sensor_kind::any;
    sim_setup_failure setup_failure = sim_setup_failure::none;
    bool wiringpi_codes = false;  // WIRINGPI_CODES is set: the library returns -1 where it may
    bool wiringpi_debug = false;  // WIRINGPI_DEBUG is set: the library writes lines on standard output
    bool gaps = true;  // the profile's interrupt gaps
    bool stuck_low = false;  // the line is shorted to ground
    bool no_sleep = false;  // waits of 100 us and more return at once (a failing sleep call)
    bool record_calls = false;  // keep every call for sim_board_calls()
};

// One level of the line and how long it holds.
struct sim_segment {
    std::uint8_t level;
    std::int64_t ns;
};

enum class sim_op : std::uint8_t { setup, pin_mode, write, read, delay_ms, delay_us };

// A call the board received; `value` is the mode, level or duration given,
// or for a read the level returned. `at_ns` is the virtual time it began.
struct sim_call {
    sim_op op;
    std::int32_t pin;
    std::int64_t value;
    std::int64_t at_ns = 0;
};

// A fresh board: clock at 0, pins released, no calls recorded, `config`
// in force (wiringPiSetup then reads no environment).
void sim_board_reset(const sim_config& config);

// From the next release of the sensor pin on, the line plays `segments`
// (then stays high) in place of the sensor, whatever the start signal was.
// The sensor itself times its answer from the end of the start low.
void sim_board_script(const sim_segment* segments, std::size_t count);

// Calls received since the reset, oldest first; `count` receives how many.
const sim_call* sim_board_calls(std::size_t* count);

// How a setting's value is written.
enum class sim_value : std::uint8_t {
    whole,  // a whole number
    micros,  // microseconds, up to three decimals; the field gets ns
    millis,  // milliseconds, up to six decimals; the field gets ns
    reading,  // INTEGRAL.DECIMAL, each a byte; the field gets integral * 256 + decimal
    pin,  // a whole number, or "none"
    board,  // a profile's name or an alias; the field gets the profile's index
    named,  // one of the row's names; the field gets its index
    path,  // a file's path: the field points at the text, which the environment keeps
};

// The decimals a value may have: its step is one in the last (1 ns for
// microseconds and milliseconds, else 1).
constexpr int sim_decimals(sim_value kind)
{
    return kind == sim_value::micros ? 3 : kind == sim_value::millis ? 6 : 0;
}

// One DHT11_SIM_* setting, as sim_config_from_env reads it; dht11_docs
// writes docs/board.md's table of settings from these rows.
struct sim_setting {
    const char* name;  // after DHT11_SIM_
    const char* meaning;  // what it sets, as the docs' table says
    sim_value kind;
    const char* lowest;  // the range's ends, written as a value is; nullptr: any value of the kind
    const char* highest;
    const char* names;  // a named value's names, one space between, in the field's order
    const char* expects;  // told when a value is bad
    void (*fill)(sim_config&, std::uint64_t);  // nullptr for the path: see sim_config_from_env
    // What the field holds, as `fill` takes it; false where it holds no
    // value of the setting (nullptr: never one as a run begins). Read on
    // sim_config{} it gives the default the docs show, so that the
    // initialisers above are the one source of every default.
    bool (*held)(const sim_config&, std::uint64_t*);
    const char* unset;  // the default in words, where `held` gives none
};
constexpr std::size_t sim_setting_count = 20;
extern const sim_setting sim_settings[sim_setting_count];

// Reads the DHT11_SIM_* environment into `config`, and the library's own
// WIRINGPI_CODES and WIRINGPI_DEBUG (set, whatever their value, as wiringPi
// reads them). Without DHT11_SIM_SEED the run draws a seed of its own, as a
// real board differs from run to run. With DHT11_SIM_REST_FILE the sensor's
// rest is read from that file (none: rested). On a bad setting prints one
// line on standard error naming it and returns false.
bool sim_config_from_env(sim_config* config);

// Writes how long the sensor has rested by now into the configured rest
// file, for the next run (sim_board_from_env has it done at exit).
void sim_rest_save();

// What wiringPiSetup does first in a run: a fresh board from the
// environment (sim_config_from_env), whose sensor's rest is saved as the
// process exits where a rest file is set. False on a bad setting.
bool sim_board_from_env();

// The seed of a run that names none, from the clock's reading in ns and
// the process's id: runs differ as a real board's do, and two begun in
// the same tick of the clock are two processes, told apart by the id.
std::uint64_t sim_own_seed(std::uint64_t clock_ns, std::uint64_t process);
