// dht11-probe: does this board's timing fit the read cycle? Kept apart from
// main() so that tests can run it.
#pragma once

// The polls at which every reading of the simulated board's default sensor
// decodes right, by dht11 and by dht11-any (from the shortest poll there
// is, its 1 us wait alone), and the longest high after the start low at
// which every reading still does: dht11_docs's sweeps find them, and
// fail where these differ (docs/figures.md).
constexpr double probe_window_low_us = 1.70;
constexpr double probe_window_high_us = 3.65;
constexpr double probe_any_window_low_us = 1.00;
constexpr double probe_any_window_high_us = 6.30;
// The probe's verdict takes a board that fits dht11 to fit dht11-any too.
static_assert(probe_any_window_low_us <= probe_window_low_us && probe_any_window_high_us >= probe_window_high_us,
              "dht11-any's window holds dht11's");
// The sensor answers 20-40 us after the start low, first with a low of 51
// us or more; while the host still drives the line high, that low is not
// seen.
constexpr unsigned probe_start_high_max_us = 70;

// Measures the GPIO library's waits and a poll of the line on the pin named
// by argv[1], reading the pin only, and prints a verdict that names the
// program which fits: both, dht11-any alone, or neither. Returns the exit
// status: 0 the board fits one (dht11-any at least), 1 it fits neither or
// only in part (or set-up failed), 2 no pin argument or one the board
// cannot drive.
int dht11_probe_main(int argc, char* argv[]);
