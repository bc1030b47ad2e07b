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
int dht11_setup_and_parse_pin(const char* program, int argc, char* argv[], std::int32_t* pin);
