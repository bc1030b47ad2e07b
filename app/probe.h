// dht11-probe: does this board's timing fit the read cycle? Kept apart from
// main() so that tests can run it.
#pragma once

// Measures the GPIO library's waits and a poll of the line on the pin named
// by argv[1], reading the pin only, and prints a verdict. Returns the exit
// status: 0 the board fits, 1 it does not or only in part (or set-up
// failed), 2 no pin argument or one the board cannot drive.
int dht11_probe_main(int argc, char* argv[]);
