#include "entry.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dht11.h"
#include "wiring_pi.h"

namespace {

constexpr std::int32_t first_unmapped_pin = 32;  // wiringPi's table has no GPIO from here
constexpr std::int32_t last_onboard_pin = 63;

}  // namespace

std::int32_t dht11_parse_pin(const char* text)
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

dht11_pin_check dht11_check_pin(const char* text, std::int32_t* pin)
{
    const char* digits = text;
    while (std::isspace(static_cast<unsigned char>(*digits)) != 0) {
        ++digits;
    }
    if (*digits == '+' || *digits == '-') {
        ++digits;
    }
    if (std::isdigit(static_cast<unsigned char>(*digits)) == 0) {
        return dht11_pin_check::not_a_number;
    }
    *pin = dht11_parse_pin(text);
    if (*pin >= first_unmapped_pin && *pin <= last_onboard_pin) {
        return dht11_pin_check::no_gpio;
    }
    return dht11_pin_check::usable;
}

bool dht11_pin_argument(const char* program, const char* text, std::int32_t* pin)
{
    // Nothing more to do if a message cannot be written: the status says it.
    switch (dht11_check_pin(text, pin)) {
    case dht11_pin_check::usable:
        return true;
    case dht11_pin_check::not_a_number:
        (void)std::fprintf(stderr, "%s: not a pin number: '%s'\n", program, text);
        return false;
    case dht11_pin_check::no_gpio:
        (void)std::fprintf(stderr, "%s: pin %d is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n",
                           program, static_cast<int>(*pin));
        return false;
    }
    return false;
}

int dht11_main(int argc, char* argv[])
{
    if (wiringPiSetup() == -1) {
        return 1;
    }
    if (argc < 2) {
        (void)std::fputs("usage: dht11 PIN\n", stderr);  // nothing to do if it fails
        return 2;
    }
    std::int32_t pin = 0;
    if (!dht11_pin_argument("dht11", argv[1], &pin)) {
        return 2;
    }
    return dht11_read_val(pin);
}
