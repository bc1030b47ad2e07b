// The command-line entry, kept apart from main() so that tests can run it.
#pragma once

#include <cstdint>

// Readies the GPIO library, reads the pin argument and makes one reading.
// Returns the exit status: 0 valid reading, 1 set-up failed or invalid
// data, 2 no pin argument or one the board cannot drive.
int dht11_main(int argc, char* argv[]);

// The pin an argument names: leading white space, an optional sign, then
// decimal digits up to the first other character. No number reads as 0;
// a value beyond 32 bits is clamped to the nearest limit.
std::int32_t dht11_parse_pin(const char* text);

enum class dht11_pin_check : std::uint8_t { usable, not_a_number, no_gpio };

// Whether `text` names a pin this program may drive, `*pin` receiving it.
// Refused: text that does not begin with a number (after blanks and one
// sign), and pins 32 to 63, which wiringPi takes as on-board pins yet maps
// to no GPIO: its calls would write to registers of no line. Pins beyond
// 0-63 are wiringPi's extension pins, which touch no register.
dht11_pin_check dht11_check_pin(const char* text, std::int32_t* pin);

// Checks the pin argument, saying on standard error why it is refused, as
// `program: ...`. True when `*pin` may be driven.
bool dht11_pin_argument(const char* program, const char* text, std::int32_t* pin);
