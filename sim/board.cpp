// The board's pins, clock and sensor behind the six wiringPi calls.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "board.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t pin_count = 64;
constexpr std::size_t max_segments = 256;
constexpr std::size_t max_calls = std::size_t{1} << 16;  // a whole cycle makes at most 85 * 512 + 6
constexpr std::int64_t ns_per_us = 1000;

struct pin_state {
    std::uint8_t mode;  // 0 input, 1 output
    std::uint8_t out;  // level driven while an output
};

struct board_state {
    sim_config config;
    bool configured;
    std::int64_t now;
    std::uint64_t rng;
    pin_state pins[pin_count];
    std::int64_t low_since;  // when the host began to hold the sensor pin low
    std::int64_t last_low_ns;  // how long the host last held it low
    // The sensor pin's line after a release: segments back to back from the
    // moment of release, each ending at line_end; past the last, it floats high.
    sim_segment line[max_segments];
    std::int64_t line_end[max_segments];
    std::size_t line_count;
    std::size_t line_cursor;  // time only moves on: the first unfinished one
    sim_segment script[max_segments];
    std::size_t script_count;
    bool scripted;
    sim_call calls[max_calls];
    std::size_t call_count;
};

board_state board;

std::uint64_t next_random()  // splitmix64: small, seedable, good enough
{
    std::uint64_t z = (board.rng += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
}

std::int64_t random_between(std::int64_t low, std::int64_t high)
{
    return low + static_cast<std::int64_t>(next_random() % static_cast<std::uint64_t>(high - low + 1));
}

void record(sim_op op, std::int32_t pin, std::int64_t value)
{
    if (board.config.record_calls && board.call_count < max_calls) {
        board.calls[board.call_count++] = {op, pin, value};
    }
}

bool is_sensor_pin(std::int32_t pin)
{
    return board.config.sensor_pin != sim_no_sensor && pin == board.config.sensor_pin;
}

bool host_holds_low(std::int32_t pin)
{
    const pin_state& state = board.pins[pin];
    return state.mode == 1 && state.out == 0;
}

void add_segment(std::uint8_t level, std::int64_t ns)
{
    if (board.line_count < max_segments) {
        board.line[board.line_count++] = {level, ns};
    }
}

// Byte `index` of the frame the sensor sends: humidity, temperature, checksum.
std::uint8_t frame_byte(const sim_config& config, std::int32_t index)
{
    const auto sum = static_cast<std::uint8_t>(config.humidity[0] + config.humidity[1] +
                                               config.temperature[0] + config.temperature[1]);
    switch (index) {
    case 0:
        return config.humidity[0];
    case 1:
        return config.humidity[1];
    case 2:
        return config.temperature[0];
    case 3:
        return config.temperature[1];
    default:
        return config.checksum < 0 ? sum : static_cast<std::uint8_t>(config.checksum);
    }
}

// The sensor's answer, as the datasheet gives it, from the moment of release.
void build_answer()
{
    const sim_config& config = board.config;

    add_segment(1, random_between(20, 40) * ns_per_us);
    add_segment(0, 80 * ns_per_us);
    add_segment(1, 80 * ns_per_us);
    for (std::int32_t bit = 0; bit < 40; ++bit) {
        const bool one = ((frame_byte(config, bit / 8) >> (7 - bit % 8)) & 1U) != 0;
        const std::int64_t high = one ? 70 * ns_per_us : random_between(26, 28) * ns_per_us;
        add_segment(0, 50 * ns_per_us);
        if (bit == config.glitch_bit) {
            const std::int64_t before = (high - config.glitch_ns) / 2;
            add_segment(1, before);
            add_segment(0, config.glitch_ns);
            add_segment(1, high - config.glitch_ns - before);
        } else {
            add_segment(1, high);
        }
    }
    add_segment(0, 50 * ns_per_us);
}

void release_sensor_pin()
{
    board.line_count = 0;
    board.line_cursor = 0;
    if (board.scripted) {
        for (std::size_t i = 0; i < board.script_count; ++i) {
            add_segment(board.script[i].level, board.script[i].ns);
        }
    } else if (board.last_low_ns >= board.config.start_min_ns) {
        build_answer();
    }
    board.last_low_ns = 0;  // a start signal wakes the sensor once
    std::int64_t end = board.now;
    for (std::size_t i = 0; i < board.line_count; ++i) {
        end += board.line[i].ns;
        board.line_end[i] = end;
    }
}

std::uint8_t line_level(std::int32_t pin)
{
    if (pin < 0 || pin >= pin_count) {
        return 1;  // nothing there: the line floats high
    }
    if (is_sensor_pin(pin) && board.config.stuck_low) {
        return 0;
    }
    if (board.pins[pin].mode == 1) {
        return board.pins[pin].out;
    }
    if (!is_sensor_pin(pin)) {
        return 1;
    }
    while (board.line_cursor < board.line_count && board.now >= board.line_end[board.line_cursor]) {
        ++board.line_cursor;
    }
    return board.line_cursor < board.line_count ? board.line[board.line_cursor].level : 1;
}

// The rest of a poll after the 1 us wait: the read itself and the loop
// around it, with the spread and the odd preemption of a busy system.
void spend_read_time()
{
    const sim_config& config = board.config;
    std::int64_t cost = config.poll_ns - ns_per_us;
    if (config.spread_ns > 0) {
        cost += random_between(-config.spread_ns, config.spread_ns);
    }
    board.now += cost > 0 ? cost : 0;
    if (config.preempt_per_s > 0 &&
        static_cast<std::int64_t>(next_random() % 1'000'000'000U) < config.preempt_per_s * config.poll_ns) {
        board.now += config.preempt_ns;
    }
}

// Pin writes: the sensor notices how long the host held its line low.
void set_pin(std::int32_t pin, std::uint8_t mode, std::uint8_t out)
{
    if (pin < 0 || pin >= pin_count) {
        return;
    }
    const bool was_low = host_holds_low(pin);
    const bool was_output = board.pins[pin].mode == 1;
    board.pins[pin] = {mode, out};
    if (!is_sensor_pin(pin)) {
        return;
    }
    const bool is_low = host_holds_low(pin);
    if (!was_low && is_low) {
        board.low_since = board.now;
    } else if (was_low && !is_low) {
        board.last_low_ns = board.now - board.low_since;
    }
    if (was_output && mode == 0) {
        release_sensor_pin();
    }
}

}  // namespace

void sim_board_reset(const sim_config& config)
{
    board.config = config;
    board.configured = true;
    board.now = 0;
    board.rng = config.seed;
    std::fill(std::begin(board.pins), std::end(board.pins), pin_state{0, 0});
    board.low_since = 0;
    board.last_low_ns = 0;
    board.line_count = 0;
    board.line_cursor = 0;
    board.script_count = 0;
    board.scripted = false;
    board.call_count = 0;
}

void sim_board_script(const sim_segment* segments, std::size_t count)
{
    board.scripted = true;
    board.script_count = count < max_segments ? count : max_segments;
    for (std::size_t i = 0; i < board.script_count; ++i) {
        board.script[i] = segments[i];
    }
}

const sim_call* sim_board_calls(std::size_t* count)
{
    *count = board.call_count;
    return board.calls;
}

extern "C" {

int wiringPiSetup(void)
{
    if (!board.configured) {
        board.config = sim_config{};
        if (!sim_config_from_env(&board.config)) {
            std::exit(2);  // a board set up wrong makes no reading at all
        }
        sim_board_reset(board.config);
    }
    record(sim_op::setup, 0, 0);
    return board.config.setup_result;
}

void pinMode(int pin, int mode)
{
    record(sim_op::pin_mode, pin, mode);
    if (pin >= 0 && pin < pin_count) {
        set_pin(pin, mode == 1 ? 1 : 0, board.pins[pin].out);
    }
}

void digitalWrite(int pin, int value)
{
    record(sim_op::write, pin, value);
    if (pin >= 0 && pin < pin_count) {
        set_pin(pin, board.pins[pin].mode, value == 0 ? 0 : 1);
    }
}

int digitalRead(int pin)
{
    const std::uint8_t level = line_level(pin);
    record(sim_op::read, pin, level);
    spend_read_time();
    return level;
}

void delay(unsigned int ms)
{
    record(sim_op::delay_ms, 0, ms);
    board.now += static_cast<std::int64_t>(ms) * 1'000'000;
}

void delayMicroseconds(unsigned int us)
{
    record(sim_op::delay_us, 0, us);
    board.now += static_cast<std::int64_t>(us) * ns_per_us;
}

}  // extern "C"
