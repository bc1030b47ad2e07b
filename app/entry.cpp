#include "entry.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dht11.h"
#include "wiring_pi.h"

namespace {

enum class dht11_pin_check : std::uint8_t { usable, not_a_number, no_gpio };

struct dht11_pin_arg {
    dht11_pin_check check;
    std::int32_t pin;
};

constexpr std::int32_t first_unmapped_pin = 32;  // wiringPi's table has no GPIO from here
constexpr std::int32_t last_onboard_pin = 63;

std::int32_t parse_pin(const char* text)
{
    // strtoll saturates at the 64-bit limits; clamp once more to 32 bits.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

dht11_pin_arg check_pin(const char* text)
{
    const char* digits = text;
    while (std::isspace(static_cast<unsigned char>(*digits)) != 0) {
        ++digits;
    }
    if (*digits == '+' || *digits == '-') {
        ++digits;
    }
    if (std::isdigit(static_cast<unsigned char>(*digits)) == 0) {
        return {dht11_pin_check::not_a_number, 0};
    }
    const std::int32_t pin = parse_pin(text);
    if (pin >= first_unmapped_pin && pin <= last_onboard_pin) {
        return {dht11_pin_check::no_gpio, pin};
    }
    return {dht11_pin_check::usable, pin};
}

// The pin an argument names, read like atoi: leading white space, an
// optional sign, then decimal digits up to the first other character; a
// value beyond 32 bits is clamped to the nearest limit. Refused, with one
// line on standard error as `program: ...`: text that does not begin with a
// number, and pins 32 to 63, which wiringPi takes as on-board pins yet maps
// to no GPIO, so that its calls would write to registers of no line. Pins
// beyond 0-63 are wiringPi's extension pins, which touch no register.
dht11_pin_arg dht11_pin_argument(const char* program, const char* text)
{
    // Nothing more to do if a message cannot be written: the status says it.
    const dht11_pin_arg arg = check_pin(text);
    if (arg.check == dht11_pin_check::not_a_number) {
        (void)std::fprintf(stderr, "%s: not a pin number: '%s'\n", program, text);
    } else if (arg.check == dht11_pin_check::no_gpio) {
        (void)std::fprintf(stderr, "%s: pin %d is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n",
                           program, static_cast<int>(arg.pin));
    }
    return arg;
}

}  // namespace

int dht11_setup_and_parse_pin(const char* program, int argc, char* argv[], std::int32_t* pin)
{
    // Set-up first: where it fails, wiringPi has said why (or was asked by
    // WIRINGPI_CODES to say nothing), and the argument is not looked at.
    if (wiringPiSetup() == -1) {
        return 1;
    }
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s PIN\n", program);  // nothing to do if it fails
        return 2;
    }
    const dht11_pin_arg arg = dht11_pin_argument(program, argv[1]);
    if (arg.check != dht11_pin_check::usable) {
        return 2;
    }
    *pin = arg.pin;
    return 0;
}

int dht11_main(int argc, char* argv[])
{
    std::int32_t pin = 0;
    const int status = dht11_setup_and_parse_pin("dht11", argc, argv, &pin);
    return status != 0 ? status : dht11_read_val(pin);
}

int dht11_any_main(int argc, char* argv[])
{
    std::int32_t pin = 0;
    const int status = dht11_setup_and_parse_pin("dht11-any", argc, argv, &pin);
    return status != 0 ? status : dht11_any_read_val(pin);
}
