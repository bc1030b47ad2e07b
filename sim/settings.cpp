// The board's settings, from DHT11_SIM_* environment variables.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "board.h"

namespace {

// Whole digits, at most 18 so that nothing can overflow.
bool parse_digits(const char*& text, std::int64_t* value, int* digits)
{
    *value = 0;
    *digits = 0;
    while (*text >= '0' && *text <= '9' && *digits < 18) {
        *value = *value * 10 + (*text++ - '0');
        ++*digits;
    }
    return *digits > 0 && !(*text >= '0' && *text <= '9');
}

// A decimal such as "2.5" in units of 10^-`places`, exactly, into `value`.
bool parse_fixed(const char* text, int places, std::int64_t* value)
{
    std::int64_t whole = 0;
    int digits = 0;
    if (!parse_digits(text, &whole, &digits) || digits > 9) {
        return false;
    }
    std::int64_t fraction = 0;
    int fraction_digits = 0;
    if (*text == '.' && (++text, !parse_digits(text, &fraction, &fraction_digits))) {
        return false;
    }
    if (*text != '\0' || fraction_digits > places) {
        return false;
    }
    for (int i = 0; i < places; ++i) {
        whole *= 10;
    }
    for (int i = fraction_digits; i < places; ++i) {
        fraction *= 10;
    }
    *value = whole + fraction;
    return true;
}

// "I.D": the integral and the decimal byte, as the sensor sends them.
bool parse_reading(const char* text, std::uint8_t out[2])
{
    std::int64_t part[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        int digits = 0;
        const char* start = text;
        if (!parse_digits(text, &part[i], &digits) || part[i] > 255 || (digits > 1 && *start == '0')) {
            return false;
        }
        if (*text++ != (i == 0 ? '.' : '\0')) {
            return false;
        }
    }
    out[0] = static_cast<std::uint8_t>(part[0]);
    out[1] = static_cast<std::uint8_t>(part[1]);
    return true;
}

struct number_setting {
    const char* name;
    int places;  // decimals accepted, as a power of ten of the unit
    std::int64_t min;  // bounds in that unit
    std::int64_t max;
    const char* accepts;
};

bool reject(const char* name, const char* accepts)
{
    std::fprintf(stderr, "%s: bad %s: expects %s\n", program_invocation_short_name, name, accepts);
    return false;
}

bool read_number(const number_setting& setting, std::int64_t* value)
{
    const char* text = std::getenv(setting.name);
    if (text == nullptr) {
        return true;
    }
    std::int64_t parsed = 0;
    if (!parse_fixed(text, setting.places, &parsed) || parsed < setting.min || parsed > setting.max) {
        return reject(setting.name, setting.accepts);
    }
    *value = parsed;
    return true;
}

bool read_reading(const char* name, std::uint8_t out[2])
{
    const char* text = std::getenv(name);
    if (text != nullptr && !parse_reading(text, out)) {
        return reject(name, "INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0");
    }
    return true;
}

bool read_pin(std::int32_t* pin)
{
    const char* text = std::getenv("DHT11_SIM_PIN");
    if (text == nullptr) {
        return true;
    }
    if (text[0] == 'n' && text[1] == 'o' && text[2] == 'n' && text[3] == 'e' && text[4] == '\0') {
        *pin = sim_no_sensor;
        return true;
    }
    std::int64_t value = 0;
    if (!parse_fixed(text, 0, &value) || value > 63) {
        return reject("DHT11_SIM_PIN", "a pin from 0 to 63, or none");
    }
    *pin = static_cast<std::int32_t>(value);
    return true;
}

bool read_seed(std::uint64_t* seed)
{
    const char* text = std::getenv("DHT11_SIM_SEED");
    if (text == nullptr) {
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (!(*text >= '0' && *text <= '9') || *end != '\0' || errno == ERANGE) {
        return reject("DHT11_SIM_SEED", "a whole number from 0 to 18446744073709551615");
    }
    *seed = value;
    return true;
}

}  // namespace

bool sim_config_from_env(sim_config* config)
{
    std::int64_t checksum = config->checksum;
    std::int64_t glitch_bit = config->glitch_bit;
    std::int64_t setup_fails = config->setup_fails ? 1 : 0;
    std::int64_t stuck_low = config->stuck_low ? 1 : 0;
    const struct {
        number_setting setting;
        std::int64_t* value;
    } numbers[] = {
        {{"DHT11_SIM_CHECKSUM", 0, 0, 255, "a checksum byte from 0 to 255"}, &checksum},
        {{"DHT11_SIM_POLL_US", 3, 1000, 1'000'000, "microseconds from 1.0 to 1000"}, &config->poll_ns},
        {{"DHT11_SIM_SPREAD_US", 3, 0, 100'000, "microseconds from 0 to 100"}, &config->spread_ns},
        {{"DHT11_SIM_PREEMPT_PER_S", 0, 0, 1'000'000, "a rate from 0 to 1000000 per second"},
         &config->preempt_per_s},
        {{"DHT11_SIM_PREEMPT_US", 3, 0, 1'000'000'000, "microseconds from 0 to 1000000"},
         &config->preempt_ns},
        {{"DHT11_SIM_START_MS", 6, 1'000'000, 1'000'000'000, "milliseconds from 1 to 1000"},
         &config->start_min_ns},
        {{"DHT11_SIM_GLITCH_BIT", 0, 0, 39, "a frame bit from 0 to 39"}, &glitch_bit},
        {{"DHT11_SIM_GLITCH_US", 3, 100, 20'000, "microseconds from 0.1 to 20"}, &config->glitch_ns},
        {{"DHT11_SIM_SETUP_FAIL", 0, 0, 1, "0 or 1"}, &setup_fails},
        {{"DHT11_SIM_STUCK_LOW", 0, 0, 1, "0 or 1"}, &stuck_low},
    };
    for (const auto& number : numbers) {
        if (!read_number(number.setting, number.value)) {
            return false;
        }
    }
    if (!read_pin(&config->sensor_pin) || !read_seed(&config->seed) ||
        !read_reading("DHT11_SIM_HUM", config->humidity) ||
        !read_reading("DHT11_SIM_TEMP", config->temperature)) {
        return false;
    }
    config->checksum = static_cast<std::int32_t>(checksum);
    config->glitch_bit = static_cast<std::int32_t>(glitch_bit);
    config->setup_fails = setup_fails != 0;
    config->stuck_low = stuck_low != 0;
    return true;
}
