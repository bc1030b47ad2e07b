// The board's pins and the sensor's line behind the wiringPi calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "state.h"
#include "wiring_pi.h"

sim_board board;

namespace {

constexpr std::size_t max_calls = std::size_t{1} << 17;  // a whole cycle on any profile fits

sim_call calls[max_calls] = {};  // constant-initialized: stays untouched zero pages until used
std::size_t call_count;

void record(sim_op op, std::int32_t pin, std::int64_t value)
{
    if (board.config.record_calls && call_count < max_calls) {
        calls[call_count++] = {op, pin, value, board.now};
    }
}

bool is_sensor_pin(std::int32_t pin)
{
    return board.config.sensor_pin != sim_no_sensor && pin == board.config.sensor_pin;
}

bool host_holds_low(std::int32_t pin)
{
    const sim_pin& state = board.pins[pin];
    return state.mode == 1 && state.out == 0;
}

}  // namespace

void sim_line_add(std::uint8_t level, std::int64_t ns)
{
    if (board.line_count < sim_max_segments) {
        board.line[board.line_count++] = {level, ns};
    }
}

namespace {

// The line from now on: what the sensor answers, or the script.
void play_line(bool scripted)
{
    board.line_count = 0;
    board.line_cursor = 0;
    if (scripted) {
        for (std::size_t i = 0; i < board.script_count; ++i) {
            sim_line_add(board.script[i].level, board.script[i].ns);
        }
    } else {
        sim_sensor_answer();
    }
    std::int64_t end = board.now;
    for (std::size_t i = 0; i < board.line_count; ++i) {
        end += board.line[i].ns;
        board.line_end[i] = end;
    }
}

std::uint8_t line_level(std::int32_t pin)
{
    if (pin < 0 || pin >= sim_pin_count) {
        return 0;  // no GPIO behind the number: wiringPi's digitalRead returns LOW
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

// Pin writes. The sensor sees only its line: a low held long enough is a
// start signal, and its answer runs from the moment the low ends, whether
// the host then drives the line high or releases it; but a start signal
// less than the sensor's rest after the last one it answered goes
// unanswered. A script runs from the release.
void set_pin(std::int32_t pin, std::uint8_t mode, std::uint8_t out)
{
    if (pin < 0 || pin >= sim_pin_count) {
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
    } else if (was_low && !is_low && !board.scripted && board.now - board.low_since >= board.config.start_min_ns &&
               board.now - board.answered_at >= sim_sensor_rest_ns) {
        board.answered_at = board.now;
        play_line(false);
    }
    if (was_output && mode == 0 && board.scripted) {
        play_line(true);
    }
}

}  // namespace

std::uint64_t sim_random()  // splitmix64: small, seedable, good enough
{
    std::uint64_t z = (board.rng += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
}

std::int64_t sim_random_between(std::int64_t low, std::int64_t high)
{
    return low + static_cast<std::int64_t>(sim_random() % static_cast<std::uint64_t>(high - low + 1));
}

void sim_board_reset(const sim_config& config)
{
    board.config = config;
    board.configured = true;
    board.rng = config.seed;
    sim_clock_reset();
    std::fill(std::begin(board.pins), std::end(board.pins), sim_pin{0, 0});
    board.low_since = 0;
    board.answered_at = -config.rested_ns;
    board.line_count = 0;
    board.line_cursor = 0;
    board.script_count = 0;
    board.scripted = false;
    call_count = 0;
}

void sim_board_script(const sim_segment* segments, std::size_t count)
{
    board.scripted = true;
    board.script_count = std::min(count, sim_max_segments);
    std::copy(segments, segments + board.script_count, board.script);
}

const sim_call* sim_board_calls(std::size_t* count)
{
    *count = call_count;
    return calls;
}

bool sim_board_from_env()
{
    sim_config config;
    if (!sim_config_from_env(&config)) {
        return false;
    }
    sim_board_reset(config);
    if (config.rest_file != nullptr) {
        (void)std::atexit(sim_rest_save);  // the next run's sensor has rested only since this one
    }
    return true;
}

extern "C" {

int wiringPiSetup(void)
{
    if (!board.configured && !sim_board_from_env()) {
        std::exit(2);  // a board set up wrong makes no reading at all
    }
    record(sim_op::setup, 0, 0);
    const sim_config& config = board.config;
    if (config.wiringpi_debug) {
        // wiringPi 3.14 writes 15 such lines, 2.50 eight with an empty one.
        (void)std::fputs("wiringPi: wiringPiSetup called\n\nwiringPi: (the simulated board's debug lines)\n", stdout);
    }
    switch (config.setup_failure) {
    case sim_setup_failure::none:
        return config.setup_result;
    case sim_setup_failure::board_unknown:
        // 3.14's words, less the lines that describe the system; it always exits.
        (void)std::fputs("Oops: Unable to determine Raspberry Pi board revision from "
                         "/proc/device-tree/system/linux,revision and from /proc/cpuinfo\n"
                         " -> No \"Revision\" line\n"
                         " -> WiringPi is designed for Raspberry Pi and can only be used with a Raspberry Pi.\n\n"
                         " -> Check at https://github.com/wiringpi/wiringpi/issues.\n\n",
                         stderr);
        std::exit(1);
    case sim_setup_failure::no_gpio_access:
        if (config.wiringpi_codes) {
            return -1;  // the one failure the library may return, and only when asked to
        }
        (void)std::fputs("wiringPiSetup: Unable to open /dev/mem or /dev/gpiomem: Permission denied.\n"
                         "  Aborting your program because if it can not access the GPIO\n"
                         "  hardware then it most certianly won't work\n"
                         "  Try running with sudo?\n",
                         stderr);
        std::exit(1);
    }
    return -1;
}

void pinMode(int pin, int mode)
{
    record(sim_op::pin_mode, pin, mode);
    if (pin >= 0 && pin < sim_pin_count) {
        set_pin(pin, mode == 1 ? 1 : 0, board.pins[pin].out);
    }
}

void digitalWrite(int pin, int value)
{
    record(sim_op::write, pin, value);
    if (pin >= 0 && pin < sim_pin_count) {
        set_pin(pin, board.pins[pin].mode, value == 0 ? 0 : 1);
    }
}

int digitalRead(int pin)
{
    const std::uint8_t level = line_level(pin);  // the line as the read begins
    record(sim_op::read, pin, level);
    sim_spend_read();
    return level;
}

void delay(unsigned int ms)
{
    record(sim_op::delay_ms, 0, ms);
    sim_wait_ms(ms);
}

void delayMicroseconds(unsigned int us)
{
    record(sim_op::delay_us, 0, us);
    sim_wait_us(us);
}

unsigned int micros(void)
{
    return sim_micros();
}

}  // extern "C"
