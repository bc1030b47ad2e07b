// dht11-probe PIN: times, with wiringPi's own clock, what the read cycle
// relies on: the 18 ms start low, the 40 us wait, and above all how long one
// poll (a line read and a 1 us wait) lasts, since the cycle tells a 0 bit
// from a 1 by counting polls. It only reads the pin: it never drives a line.
#include "probe.h"

#include <cstdint>
#include <cstdio>

#include "entry.h"
#include "wiring_pi.h"

namespace {

// The polls at which every reading of the simulated board's sensor decoded
// right (bench/run.sh, docs/figures.md): outside it readings fail.
constexpr double window_low_us = 1.70;
constexpr double window_high_us = 3.65;
constexpr unsigned start_low_ms = 18;
constexpr unsigned start_high_us = 40;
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
    for (int run = 0; run < runs; ++run) {
        const unsigned int start = micros();
        for (int poll = 0; poll < polls_per_run; ++poll) {
            (void)digitalRead(pin);
            delayMicroseconds(1);
        }
        const double poll_us = static_cast<double>(elapsed_us(start)) / polls_per_run;
        figures.mean_us += poll_us / runs;
        figures.min_us = poll_us < figures.min_us ? poll_us : figures.min_us;
        figures.max_us = poll_us > figures.max_us ? poll_us : figures.max_us;
        inside += poll_us >= window_low_us && poll_us <= window_high_us ? 1 : 0;
    }
    figures.inside_percent = inside * 100 / runs;
    return figures;
}

}  // namespace

int dht11_probe_main(int argc, char* argv[])
{
    if (wiringPiSetup() == -1) {
        (void)std::fputs("dht11-probe: the GPIO library could not be set up\n", stderr);
        return 1;
    }
    if (argc < 2) {
        (void)std::fputs("usage: dht11-probe PIN\n", stderr);
        return 2;
    }
    const dht11_pin_arg arg = dht11_pin_argument("dht11-probe", argv[1]);
    if (arg.check != dht11_pin_check::usable) {
        return 2;
    }
    const std::int32_t pin = arg.pin;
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
    (void)std::printf("delayMicroseconds(%u): %u us\n", start_high_us, start_high_took_us);
    (void)std::printf("one poll:              %.2f us on average, %.2f to %.2f us over %d runs of %d polls\n",
                      polls.mean_us, polls.min_us, polls.max_us, runs, polls_per_run);
    (void)std::printf("polls that decode:     %.2f to %.2f us; %d%% of runs inside\n", window_low_us,
                      window_high_us, polls.inside_percent);

    const char* verdict = "fits: readings should decode right";
    int status = 1;
    if (start_low_us < start_low_ms * 1000) {
        verdict = "does not fit: the start low is too short for the sensor to wake, "
                  "so every reading will be Invalid Data!!";
    } else if (polls.mean_us < window_low_us) {
        verdict = "does not fit: polls are too fast, every 0 bit counts as a 1, "
                  "so every reading will be Invalid Data!!";
    } else if (polls.mean_us > window_high_us) {
        verdict = "does not fit: polls are too slow, every 1 bit counts as a 0, "
                  "so readings will be Invalid Data!! or a false 0.0/0.0";
    } else if (polls.inside_percent < fit_share) {
        verdict = "borderline: some readings will be Invalid Data!! or wrong; retry, and compare readings";
    } else {
        status = 0;
    }
    (void)std::printf("verdict: %s\n", verdict);
    return status;
}
