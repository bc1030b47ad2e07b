// The command-line entry, kept apart from main() so that tests can run it.
#pragma once

#include <cstdint>

// Readies the GPIO library, reads the pin argument and makes one reading.
// Returns the exit status: 0 valid reading, 1 set-up failed or invalid
// data, 2 no pin argument or one the board cannot drive.
int dht11_main(int argc, char* argv[]);

// What both programs do before their work: ready the GPIO library, then
// take the pin from argv[1], as `program` in its messages. Returns 0 with
// `*pin` set, or the exit status to end with: 1 set-up failed (only -1
// from wiringPiSetup is a failure), 2 no pin argument or one refused.
int dht11_start(const char* program, int argc, char* argv[], std::int32_t* pin);

enum class dht11_pin_check : std::uint8_t { usable, not_a_number, no_gpio };

struct dht11_pin_arg {
    dht11_pin_check check;
    std::int32_t pin;
};

// The pin an argument names, read like atoi: leading white space, an
// optional sign, then decimal digits up to the first other character; a
// value beyond 32 bits is clamped to the nearest limit. Refused, with one
// line on standard error as `program: ...`: text that does not begin with a
// number, and pins 32 to 63, which wiringPi takes as on-board pins yet maps
// to no GPIO, so that its calls would write to registers of no line. Pins
// beyond 0-63 are wiringPi's extension pins, which touch no register.
dht11_pin_arg dht11_pin_argument(const char* program, const char* text);
