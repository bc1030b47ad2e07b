// The board's settings, from DHT11_SIM_* environment variables: one row a
// setting, and one reader a kind of value.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <time.h>
#include <unistd.h>

#include "state.h"

namespace {

using kind = sim_value;

// What "none" stands for in a pin setting: past every pin, so that no
// number can be taken for it.
constexpr std::uint64_t no_pin = 64;

template <typename T>
constexpr T as(std::uint64_t value)
{
    return static_cast<T>(value);
}

template <typename T>
constexpr std::uint64_t raw(T field)
{
    return static_cast<std::uint64_t>(field);
}

// What `held` gives where a field holds a value: true, after storing it.
bool holds(std::uint64_t* value, std::uint64_t held)
{
    *value = held;
    return true;
}

}  // namespace

// In docs/board.md's order, which dht11_docs writes from these rows. Each
// row fills its field and reads it back.
const sim_setting sim_settings[sim_setting_count] = {
    {"BOARD", "the Pi whose costs the board has", kind::board, nullptr, nullptr, nullptr,
     "one of pi1, zero, pi2, pi3, pi4, pi4-32, pi5, or zero2, cm3, pi400, cm4",
     [](sim_config& c, std::uint64_t v) { c.profile = &sim_profiles[v]; },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.profile - sim_profiles)); }, nullptr},
    {"GAPS", "the board's interrupt gaps", kind::whole, "0", "1", nullptr, "0 or 1", [](sim_config& c, std::uint64_t v) { c.gaps = v != 0; },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, c.gaps ? 1U : 0U); }, nullptr},
    {"SENSOR", "which lengths the sensor's levels are drawn from", kind::named, nullptr, nullptr, "any datasheet measured", "one of any, datasheet, measured",
     [](sim_config& c, std::uint64_t v) { c.sensor = as<sim_sensor_kind>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.sensor)); }, nullptr},
    {"PIN", "the wiringPi pin the sensor is on; `none` for no sensor anywhere", kind::pin, "0", "63", nullptr, "a pin from 0 to 63, or none",
     [](sim_config& c, std::uint64_t v) { c.sensor_pin = v == no_pin ? sim_no_sensor : as<std::int32_t>(v); },
     [](const sim_config& c, std::uint64_t* v) {
         return holds(v, c.sensor_pin == sim_no_sensor ? no_pin : raw(c.sensor_pin));
     },
     nullptr},
    {"TEMP", "temperature the sensor sends", kind::reading, nullptr, nullptr, nullptr, "INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0",
     [](sim_config& c, std::uint64_t v) { c.temperature[0] = as<std::uint8_t>(v >> 8U), c.temperature[1] = as<std::uint8_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, c.temperature[0] * 256U + c.temperature[1]); }, nullptr},
    {"HUM", "relative humidity the sensor sends", kind::reading, nullptr, nullptr, nullptr, "INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 45.0",
     [](sim_config& c, std::uint64_t v) { c.humidity[0] = as<std::uint8_t>(v >> 8U), c.humidity[1] = as<std::uint8_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, c.humidity[0] * 256U + c.humidity[1]); }, nullptr},
    {"CHECKSUM", "checksum byte sent in place of the right one", kind::whole, "0", "255", nullptr, "a checksum byte from 0 to 255",
     [](sim_config& c, std::uint64_t v) { c.checksum = as<std::int32_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return c.checksum >= 0 && holds(v, raw(c.checksum)); },
     "the right one"},
    {"POLL_US", "one fixed poll duration, in place of the board's costs", kind::micros, "1.0", "1000", nullptr, "microseconds from 1.0 to 1000",
     [](sim_config& c, std::uint64_t v) { c.poll_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return c.poll_ns > 0 && holds(v, raw(c.poll_ns)); },
     "the board's"},
    {"SPREAD_US", "each read, clock read or fixed poll lasts ± up to this, at random", kind::micros, "0", "100", nullptr, "microseconds from 0 to 100",
     [](sim_config& c, std::uint64_t v) { c.spread_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.spread_ns)); }, nullptr},
    {"PREEMPT_PER_S", "how often the busy process is descheduled, per second it runs", kind::whole, "0", "1000000", nullptr, "a rate from 0 to 1000000 per second",
     [](sim_config& c, std::uint64_t v) { c.preempt_per_s = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.preempt_per_s)); }, nullptr},
    {"PREEMPT_US", "how long each time", kind::micros, "0", "1000000", nullptr, "microseconds from 0 to 1000000",
     [](sim_config& c, std::uint64_t v) { c.preempt_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.preempt_ns)); }, nullptr},
    {"START_MS", "shortest start low the sensor answers", kind::millis, "1", "1000", nullptr, "milliseconds from 1 to 1000",
     [](sim_config& c, std::uint64_t v) { c.start_min_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.start_min_ns)); }, nullptr},
    {"GLITCH_BIT", "a frame bit (0 is sent first) whose high has a glitch", kind::whole, "0", "39", nullptr, "a frame bit from 0 to 39",
     [](sim_config& c, std::uint64_t v) { c.glitch_bit = as<std::int32_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return c.glitch_bit >= 0 && holds(v, raw(c.glitch_bit)); },
     "none"},
    {"GLITCH_US", "the glitch: a low of this length amid that high", kind::micros, "0.1", "20", nullptr, "microseconds from 0.1 to 20",
     [](sim_config& c, std::uint64_t v) { c.glitch_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.glitch_ns)); }, nullptr},
    {"STUCK_LOW", "the sensor's line is shorted to ground", kind::whole, "0", "1", nullptr, "0 or 1", [](sim_config& c, std::uint64_t v) { c.stuck_low = v != 0; },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, c.stuck_low ? 1U : 0U); }, nullptr},
    {"SETUP_FAIL", "`wiringPiSetup` fails as wiringPi does: `board` no Pi detected, `access` no access to the GPIO device", kind::named, nullptr, nullptr, "0 board access", "0, board or access",
     [](sim_config& c, std::uint64_t v) { c.setup_failure = as<sim_setup_failure>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.setup_failure)); }, nullptr},
    {"LATE_WAIT_US", "every `delayMicroseconds` of more than 1 µs ends this much late", kind::micros, "0", "1000", nullptr, "microseconds from 0 to 1000",
     [](sim_config& c, std::uint64_t v) { c.late_wait_ns = as<std::int64_t>(v); },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, raw(c.late_wait_ns)); }, nullptr},
    {"NO_SLEEP", "waits of 100 µs and more return at once", kind::whole, "0", "1", nullptr, "0 or 1", [](sim_config& c, std::uint64_t v) { c.no_sleep = v != 0; },
     [](const sim_config& c, std::uint64_t* v) { return holds(v, c.no_sleep ? 1U : 0U); }, nullptr},
    // Unset, a run draws a seed of its own (sim_config_from_env): the
    // field's initialiser is for boards set up in process.
    {"SEED", "seed of every random choice: same settings, same run; unset, the clock's nanoseconds and the process id, so that runs differ as a real board's do", kind::whole, "0", "18446744073709551615", nullptr, "a whole number from 0 to 18446744073709551615",
     [](sim_config& c, std::uint64_t v) { c.seed = v; }, nullptr, "a run's own"},
    {"REST_FILE", "a file that carries the sensor's rest from run to run: ns since its last answer, as the last run ended; unset, each run's sensor has rested", kind::path, nullptr, nullptr, nullptr, "a file's path", nullptr, nullptr, "none"},
};

namespace {

// The longest rest a rest file may hold: far past any sensor's need, and
// clear of the clock's range.
constexpr std::uint64_t longest_rest_ns = 1'000'000'000'000'000'000;

// `text` up to `position` and after it: the parts around a separator, the
// second empty where there is none. (substr would bring in the C++ library
// for its exception.)
struct parts {
    std::string_view before, after;
};
parts split(std::string_view text, std::size_t position)
{
    if (position >= text.size()) {
        return {text, {}};
    }
    return {{text.data(), position}, {text.data() + position + 1, text.size() - position - 1}};
}

// All of `text` as a plain whole number: digits only, no sign or blank.
bool read_whole(std::string_view text, std::uint64_t* value)
{
    const char* end = text.data() + text.size();
    const auto got = std::from_chars(text.data(), end, *value);
    return !text.empty() && got.ec == std::errc{} && got.ptr == end;
}

// A decimal such as "2.5" with at most `places` decimals, exactly, in units
// of 10^-places.
bool read_decimal(std::string_view text, int places, std::uint64_t* value)
{
    const std::size_t point = text.find('.');
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    const std::string_view decimals = split(text, point).after;
    if (!read_whole(split(text, point).before, &whole) || whole > 1'000'000'000 ||
        (point != std::string_view::npos && !read_whole(decimals, &fraction)) ||
        decimals.size() > static_cast<std::size_t>(places)) {
        return false;
    }
    for (std::size_t i = decimals.size(); i < static_cast<std::size_t>(places); ++i) {
        fraction *= 10;
    }
    for (int i = 0; i < places; ++i) {
        whole *= 10;
    }
    *value = whole + fraction;
    return true;
}

// "I.D": two bytes as the sensor sends them, each a plain number, no
// leading zeros.
bool read_reading(std::string_view text, std::uint64_t* value)
{
    const parts both = split(text, text.find('.'));
    std::uint64_t part[2] = {};
    const std::string_view texts[2] = {both.before, both.after};
    for (int i = 0; i < 2; ++i) {
        if (!read_whole(texts[i], &part[i]) || part[i] > 255 || (texts[i].size() > 1 && texts[i][0] == '0')) {
            return false;
        }
    }
    *value = part[0] * 256 + part[1];
    return true;
}

// The index of `text` among the space-separated `names`.
bool read_name(std::string_view names, std::string_view text, std::uint64_t* value)
{
    for (*value = 0; !names.empty(); ++*value) {
        const parts first = split(names, names.find(' '));
        if (first.before == text) {
            return true;
        }
        names = first.after;
    }
    return false;
}

bool read_value(const sim_setting& row, std::string_view text, std::uint64_t* value)
{
    switch (row.kind) {
    case kind::whole:
        return read_whole(text, value);
    case kind::micros:
    case kind::millis:
        return read_decimal(text, sim_decimals(row.kind), value);
    case kind::reading:
        return read_reading(text, value);
    case kind::pin:
        if (text == "none") {
            *value = no_pin;
            return true;
        }
        return read_whole(text, value) && *value != no_pin;
    case kind::board: {
        const sim_profile* profile = sim_profile_named(text);
        if (profile == nullptr) {
            return false;
        }
        *value = static_cast<std::uint64_t>(profile - sim_profiles);
        return true;
    }
    case kind::named:
        return read_name(row.names, text, value);
    case kind::path:
        *value = 0;
        return !text.empty();
    }
    return false;
}

// Within the row's range, its ends read as any value is; "none", past
// every pin, has none.
bool in_range(const sim_setting& row, std::uint64_t value)
{
    std::uint64_t lowest = 0;
    std::uint64_t highest = 0;
    return row.lowest == nullptr || (row.kind == kind::pin && value == no_pin) ||
           (read_value(row, row.lowest, &lowest) && read_value(row, row.highest, &highest) && lowest <= value &&
            value <= highest);
}

// A seed of the run's own (sim_random mixes it).
std::uint64_t own_seed()
{
    timespec now = {};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    return sim_own_seed(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec),
                        static_cast<std::uint64_t>(getpid()));
}

// The rest the last run left in the rest file, in ns; none there (no
// file yet): rested. False where the file holds anything else.
bool read_rest(const char* path, std::int64_t* rested_ns)
{
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return true;
    }
    char line[32] = {};
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    (void)std::fclose(file);
    std::string_view text = got ? line : "";
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    if (!read_whole(text, &value) || value > longest_rest_ns) {
        return false;
    }
    *rested_ns = static_cast<std::int64_t>(value);
    return true;
}

}  // namespace

std::uint64_t sim_own_seed(std::uint64_t clock_ns, std::uint64_t process)
{
    return clock_ns + (process << 40U);
}

bool sim_config_from_env(sim_config* config)
{
    config->wiringpi_codes = std::getenv("WIRINGPI_CODES") != nullptr;
    config->wiringpi_debug = std::getenv("WIRINGPI_DEBUG") != nullptr;
    constexpr std::string_view prefix = "DHT11_SIM_";
    bool seeded = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (variable.compare(0, prefix.size(), prefix) != 0) {
            continue;  // not one of the board's
        }
        const parts assignment = split(variable, variable.find('='));
        const std::string_view name = {assignment.before.data() + prefix.size(), assignment.before.size() - prefix.size()};
        const std::string_view text = assignment.after;
        const int shown = static_cast<int>(assignment.before.size());
        const sim_setting* row = std::find_if(std::begin(sim_settings), std::end(sim_settings),
                                              [name](const sim_setting& candidate) { return name == candidate.name; });
        if (row == std::end(sim_settings)) {
            (void)std::fprintf(stderr, "simulated board: unknown setting %.*s\n", shown, *entry);
            return false;
        }
        std::uint64_t value = 0;
        if (!read_value(*row, text, &value) || !in_range(*row, value)) {
            (void)std::fprintf(stderr, "simulated board: bad %.*s: expects %s\n", shown, *entry, row->expects);
            return false;
        }
        seeded = seeded || name == "SEED";
        if (row->kind == kind::path) {
            config->rest_file = text.data();  // the end of the environment's entry: a C string
        } else {
            row->fill(*config, value);
        }
    }
    if (!seeded) {
        config->seed = own_seed();
    }
    if (config->rest_file != nullptr && !read_rest(config->rest_file, &config->rested_ns)) {
        (void)std::fprintf(stderr, "simulated board: bad DHT11_SIM_REST_FILE: %s holds no rest in ns from 0 to %llu\n",
                           config->rest_file, static_cast<unsigned long long>(longest_rest_ns));
        return false;
    }
    return true;
}
