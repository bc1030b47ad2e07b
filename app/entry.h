// The command-line entry, kept apart from main() so that tests can run it.
#pragma once

#include <cstdint>

// dht11's exit statuses and what each means, the one list of them:
// dht11_docs writes the README's and dht11(1)'s from it. Between
// backquotes, what a program prints.
struct dht11_exit_meaning {
    int status;
    const char* meaning;
};
inline constexpr dht11_exit_meaning dht11_exit_statuses[] = {
    {0, "a valid reading was printed"},
    {1, "`Invalid Data!!` was printed"},
    {1, "the GPIO library could not be set up: wiringPi says why on standard error and ends the program. "
        "Set-up comes before the pin is read, so this happens with any arguments, even none"},
    {1, "the line could not be written in full (standard output closed, or its disk full): "
        "`dht11: cannot write the reading: REASON` on standard error"},
    {2, "once set-up has succeeded: no pin argument (`usage: dht11 PIN`), one that is not a number "
        "(`dht11: not a pin number: 'abc'`), or a pin from 32 to 63 (`dht11: pin 40 is no GPIO of the board ...`), "
        "on standard error; no line is touched"},
};

// Readies the GPIO library, reads the pin argument and makes one reading.
// Returns the exit status, one of dht11_exit_statuses.
int dht11_main(int argc, char* argv[]);

// dht11-any: the same, with its own name in its messages, each bit judged
// against its own low (dht11_any_read_val).
int dht11_any_main(int argc, char* argv[]);

// What both programs do before their work: ready the GPIO library, then
// take the pin from argv[1], as `program` in its messages. Returns 0 with
// `*pin` set, or the exit status to end with: 1 set-up failed (only -1
// from wiringPiSetup is a failure), 2 no pin argument or one refused.
int dht11_setup_and_parse_pin(const char* program, int argc, char* argv[], std::int32_t* pin);
