// dht11-probe PIN: times, with wiringPi's own clock, what the read cycle
// relies on: the 18 ms start low, the 40 us wait, and above all how long one
// poll (a line read and a 1 us wait) lasts, since the cycle tells a 0 bit
// from a 1 by counting polls. It only reads the pin: it never drives a line.
#include "probe.h"

#include <cstdint>
#include <cstdio>

#include "entry.h"
#include "read_cycle_timing.h"
#include "wiring_pi.h"

namespace {

using read_cycle::poll_wait_us;
using read_cycle::start_high_us;
using read_cycle::start_low_ms;

// Polls are timed in runs about as long as a data bit's high, so that a run
// shows what one bit sees, interrupts included.
constexpr int polls_per_run = 25;
constexpr int runs = 160;
constexpr int fit_share = 95;  // % of runs inside the window for a board that fits

struct poll_figures {
    double mean_us, min_us, max_us;
    int inside_percent;
};

unsigned int elapsed_us(unsigned int since)
{
    return micros() - since;  // unsigned: right across the clock's wrap
}

poll_figures time_polls(int pin)
{
    poll_figures figures = {0, 1e9, 0, 0};
    int inside = 0;
    unsigned long total_us = 0;  // the mean from whole microseconds: no rounding on the way
    for (int run = 0; run < runs; ++run) {
        const unsigned int start = micros();
        for (int poll = 0; poll < polls_per_run; ++poll) {
            (void)digitalRead(pin);
            delayMicroseconds(poll_wait_us);
        }
        const unsigned int run_us = elapsed_us(start);
        total_us += run_us;
        const double poll_us = static_cast<double>(run_us) / polls_per_run;
        figures.min_us = poll_us < figures.min_us ? poll_us : figures.min_us;
        figures.max_us = poll_us > figures.max_us ? poll_us : figures.max_us;
        inside += poll_us >= probe_window_low_us && poll_us <= probe_window_high_us ? 1 : 0;
    }
    figures.mean_us = static_cast<double>(total_us) / (runs * polls_per_run);
    figures.inside_percent = inside * 100 / runs;
    return figures;
}

}  // namespace

int dht11_probe_main(int argc, char* argv[])
{
    std::int32_t pin = 0;
    const int started = dht11_setup_and_parse_pin("dht11-probe", argc, argv, &pin);
    if (started != 0) {
        return started;
    }
    pinMode(pin, 0);  // input: the line stays released

    unsigned int start = micros();
    delay(start_low_ms);
    const unsigned int start_low_us = elapsed_us(start);
    start = micros();
    delayMicroseconds(start_high_us);
    const unsigned int start_high_took_us = elapsed_us(start);
    const poll_figures polls = time_polls(pin);

    (void)std::printf("delay(%u):             %u us (the sensor wakes on %u)\n", start_low_ms, start_low_us,
                      start_low_ms * 1000);
    (void)std::printf("delayMicroseconds(%u): %u us (the sensor's answer is hidden after %u)\n", start_high_us,
                      start_high_took_us, probe_start_high_max_us);
    (void)std::printf("one poll:              %.2f us on average, %.2f to %.2f us over %d runs of %d polls\n",
                      polls.mean_us, polls.min_us, polls.max_us, runs, polls_per_run);
    (void)std::printf("polls that decode:     %.2f to %.2f us; %d%% of runs inside\n", probe_window_low_us,
                      probe_window_high_us, polls.inside_percent);

    // Each verdict, and what to do about it.
    const char* verdict = "fits: readings should decode right";
    const char* advice = "retry an occasional Invalid Data!! after 2 s; nothing else is needed";
    int status = 1;
    if (start_low_us < start_low_ms * 1000) {
        verdict = "does not fit: the start low is too short for the sensor to wake, "
                  "so every reading will be Invalid Data!!";
        advice = "no retry helps: the GPIO library's delay() returns early; use a wiringPi whose sleep works";
    } else if (start_high_took_us > probe_start_high_max_us) {
        verdict = "does not fit: delayMicroseconds(40) lasts so long that the host still drives the line "
                  "when the sensor answers, so readings will be Invalid Data!!";
        advice = "probe again on an idle board; if the wait stays long (a loaded system, an emulator), "
                 "no retry helps there";
    } else if (polls.mean_us < probe_window_low_us) {
        verdict = "does not fit: polls are too fast, every 0 bit counts as a 1, "
                  "so every reading will be Invalid Data!!";
        advice = "no retry helps on this board: read the sensor on a Pi 1 or Zero, or with a reader "
                 "that times the line by a clock (the kernel's dht11 overlay)";
    } else if (polls.mean_us > probe_window_high_us) {
        verdict = "does not fit: polls are too slow, every 1 bit counts as a 0, "
                  "so readings will be Invalid Data!! or a false 0.0/0.0";
        advice = "no retry helps while polls are this slow: stop what loads the board, "
                 "and treat 0.0/0.0 as no reading";
    } else if (polls.inside_percent < fit_share) {
        verdict = "borderline: some readings will be Invalid Data!! or wrong; retry, and compare readings";
        advice = "retry Invalid Data!!, and keep a reading only when two taken in a row agree "
                 "(README, From scripts; dht11-textfile --twice)";
    } else {
        status = 0;
    }
    (void)std::printf("verdict: %s\nadvice: %s\n", verdict, advice);
    return status;
}
