// The board's settings, from DHT11_SIM_* environment variables.
//
// The environment is scanned once, by hand, and values come back by value:
// the board then adds next to nothing to the program's start-up (no string
// library, no stack canary, no table to relocate).
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "board.h"

namespace {

struct number {
    bool ok;
    std::int64_t value;
};

struct digits {
    std::int64_t value;
    int count;
    const char* end;
};

// Whole digits, at most 18 so that nothing can overflow.
digits read_digits(const char* text)
{
    digits got = {0, 0, text};
    while (*got.end >= '0' && *got.end <= '9' && got.count < 18) {
        got.value = got.value * 10 + (*got.end++ - '0');
        ++got.count;
    }
    return got;
}

// A decimal such as "2.5", in units of 10^-`places`, exactly, within min
// and max.
number read_number(const char* text, int places, std::int64_t min, std::int64_t max)
{
    const digits whole = read_digits(text);
    digits fraction = {0, 0, whole.end};
    if (*whole.end == '.') {
        fraction = read_digits(whole.end + 1);
        if (fraction.count == 0) {
            return {false, 0};
        }
    }
    if (whole.count == 0 || whole.count > 9 || fraction.count > places || *fraction.end != '\0') {
        return {false, 0};
    }
    std::int64_t value = whole.value;
    for (int i = 0; i < places; ++i) {
        value *= 10;
    }
    std::int64_t part = fraction.value;
    for (int i = fraction.count; i < places; ++i) {
        part *= 10;
    }
    value += part;
    return {value >= min && value <= max, value};
}

// "I.D": the integral and the decimal byte as the sensor sends them, each a
// plain number from 0 to 255.
bool read_reading(const char* text, std::uint8_t out[2])
{
    const char* part = text;
    for (int i = 0; i < 2; ++i) {
        const digits byte = read_digits(part);
        if (byte.count == 0 || byte.value > 255 || (byte.count > 1 && *part == '0') ||
            *byte.end != (i == 0 ? '.' : '\0')) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(byte.value);
        part = byte.end + 1;
    }
    return true;
}

bool read_seed(const char* text, std::uint64_t* seed)
{
    std::uint64_t value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        const auto next = static_cast<std::uint64_t>(*digit - '0');
        if (value > (UINT64_MAX - next) / 10) {
            return false;
        }
        value = value * 10 + next;
    }
    if (digit == text || *digit != '\0') {
        return false;
    }
    *seed = value;
    return true;
}

// What follows `start` in `text`, or null when `text` does not begin so.
const char* after(const char* text, const char* start)
{
    while (*start != '\0' && *text == *start) {
        ++text;
        ++start;
    }
    return *start == '\0' ? text : nullptr;
}

// The value of `name` in "NAME=value", or null for another name.
const char* value_of(const char* setting, const char* name)
{
    const char* rest = after(setting, name);
    return rest != nullptr && *rest == '=' ? rest + 1 : nullptr;
}

// Puts a number read into its field; true when it was good.
template <typename Field>
bool store(number got, Field* field)
{
    *field = static_cast<Field>(got.value);
    return got.ok;
}

const char* const unknown = "";

// Applies one setting ("NAME=value" after the prefix) to `config`. Returns
// null when it was taken, `unknown` for a name the board does not know,
// or what the setting accepts.
const char* apply(const char* setting, sim_config* config)
{
    const char* v = nullptr;
    if ((v = value_of(setting, "PIN")) != nullptr) {
        const char* rest = after(v, "none");
        if (rest != nullptr && *rest == '\0') {
            config->sensor_pin = sim_no_sensor;
            return nullptr;
        }
        return store(read_number(v, 0, 0, 63), &config->sensor_pin) ? nullptr : "a pin from 0 to 63, or none";
    }
    if ((v = value_of(setting, "TEMP")) != nullptr) {
        return read_reading(v, config->temperature)
                   ? nullptr
                   : "INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0";
    }
    if ((v = value_of(setting, "HUM")) != nullptr) {
        return read_reading(v, config->humidity) ? nullptr
                                                 : "INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 45.0";
    }
    if ((v = value_of(setting, "CHECKSUM")) != nullptr) {
        return store(read_number(v, 0, 0, 255), &config->checksum) ? nullptr : "a checksum byte from 0 to 255";
    }
    if ((v = value_of(setting, "POLL_US")) != nullptr) {
        return store(read_number(v, 3, 1000, 1'000'000), &config->poll_ns) ? nullptr
                                                                           : "microseconds from 1.0 to 1000";
    }
    if ((v = value_of(setting, "SPREAD_US")) != nullptr) {
        return store(read_number(v, 3, 0, 100'000), &config->spread_ns) ? nullptr : "microseconds from 0 to 100";
    }
    if ((v = value_of(setting, "PREEMPT_PER_S")) != nullptr) {
        return store(read_number(v, 0, 0, 1'000'000), &config->preempt_per_s)
                   ? nullptr
                   : "a rate from 0 to 1000000 per second";
    }
    if ((v = value_of(setting, "PREEMPT_US")) != nullptr) {
        return store(read_number(v, 3, 0, 1'000'000'000), &config->preempt_ns) ? nullptr
                                                                               : "microseconds from 0 to 1000000";
    }
    if ((v = value_of(setting, "START_MS")) != nullptr) {
        return store(read_number(v, 6, 1'000'000, 1'000'000'000), &config->start_min_ns)
                   ? nullptr
                   : "milliseconds from 1 to 1000";
    }
    if ((v = value_of(setting, "GLITCH_BIT")) != nullptr) {
        return store(read_number(v, 0, 0, 39), &config->glitch_bit) ? nullptr : "a frame bit from 0 to 39";
    }
    if ((v = value_of(setting, "GLITCH_US")) != nullptr) {
        return store(read_number(v, 3, 100, 20'000), &config->glitch_ns) ? nullptr : "microseconds from 0.1 to 20";
    }
    if ((v = value_of(setting, "SETUP_FAIL")) != nullptr) {
        const number fail = read_number(v, 0, 0, 1);
        config->setup_result = fail.value != 0 ? -1 : 0;
        return fail.ok ? nullptr : "0 or 1";
    }
    if ((v = value_of(setting, "STUCK_LOW")) != nullptr) {
        return store(read_number(v, 0, 0, 1), &config->stuck_low) ? nullptr : "0 or 1";
    }
    if ((v = value_of(setting, "SEED")) != nullptr) {
        return read_seed(v, &config->seed) ? nullptr : "a whole number from 0 to 18446744073709551615";
    }
    return unknown;
}

// Writes `text` up to its end or an '=', with the one libc call the entry
// uses too: every other one would cost the start-up a symbol lookup.
void put(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0' && text[length] != '=') {
        ++length;
    }
    (void)std::fwrite(text, 1, length, stderr);
}

}  // namespace

bool sim_config_from_env(sim_config* config)
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* setting = after(*entry, "DHT11_SIM_");
        const char* accepts = setting == nullptr ? nullptr : apply(setting, config);
        if (accepts == nullptr) {
            continue;  // taken, or not one of the board's
        }
        // "simulated board: bad DHT11_SIM_X: expects ..." and the like.
        put("simulated board: ");
        put(accepts == unknown ? "unknown setting " : "bad ");
        put(*entry);
        if (accepts != unknown) {
            put(": expects ");
            put(accepts);
        }
        put("\n");
        return false;
    }
    return true;
}
