// The command-line entry, kept apart from main() so that tests can run it.
#pragma once

#include <cstdint>

// Readies the GPIO library, reads the pin argument and makes one reading.
// Returns the exit status: 0 valid reading, 1 set-up failed or invalid
// data, 2 no pin argument.
int dht11_main(int argc, char* argv[]);

// The pin an argument names: leading white space, an optional sign, then
// decimal digits up to the first other character. No number reads as 0;
// a value beyond 32 bits is clamped to the nearest limit.
std::int32_t dht11_parse_pin(const char* text);
