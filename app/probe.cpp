// dht11-probe PIN: times, with wiringPi's own clock, what the read cycle
// relies on: the 18 ms start low, the 40 us wait, and above all how long one
// poll (a line read and a 1 us wait) lasts, since the cycle tells a 0 bit
// from a 1 by counting polls; and names the program, dht11 or dht11-any,
// whose window the polls fall in. It only reads the pin: it never drives a
// line.
#include "probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The polls at which every reading decodes right, for one program.
struct window {
    double low_us, high_us;
};
constexpr window dht11_window = {probe_window_low_us, probe_window_high_us};
constexpr window any_window = {probe_any_window_low_us, probe_any_window_high_us};

struct poll_figures {
    double mean_us, min_us, max_us;
    int inside_percent;  // of runs inside dht11's window
    int any_inside_percent;  // inside dht11-any's
};

bool holds(const window& w, double poll_us)
{
    return poll_us >= w.low_us && poll_us <= w.high_us;
}

// How a program's window takes the polls measured.
enum class fit : std::uint8_t { fits, borderline, too_fast, too_slow };

fit judge(const window& w, double mean_us, int inside_percent)
{
    if (mean_us < w.low_us) {
        return fit::too_fast;
    }
    if (mean_us > w.high_us) {
        return fit::too_slow;
    }
    return inside_percent < fit_share ? fit::borderline : fit::fits;
}

unsigned int elapsed_us(unsigned int since)
{
    return micros() - since;  // unsigned: right across the clock's wrap
}

poll_figures time_polls(int pin)
{
    poll_figures figures = {0, 1e9, 0, 0, 0};
    int inside = 0;
    int any_inside = 0;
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
        inside += holds(dht11_window, poll_us) ? 1 : 0;
        any_inside += holds(any_window, poll_us) ? 1 : 0;
    }
    figures.mean_us = static_cast<double>(total_us) / (runs * polls_per_run);
    figures.inside_percent = inside * 100 / runs;
    figures.any_inside_percent = any_inside * 100 / runs;
    return figures;
}

// The header's pins: beyond them wiringPi maps no GPIO (32 to 63), or
// only the extension pins a program sets up, which the probe sets up none
// of, so that it would time a line that is not there.
constexpr std::int32_t last_header_pin = 31;

const char* const help =
    "Usage: dht11-probe PIN\n"
    "Measures, with wiringPi's own clock, how long delay(18), delayMicroseconds(40)\n"
    "and a poll of wiringPi pin PIN (0 to 31) take on this board, reading the pin\n"
    "only, and says whether dht11 or dht11-any reads a DHT11 right on it.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "Exit status: 0 the board fits both programs or dht11-any; 1 it fits neither,\n"
    "or only in part, or the GPIO library could not be set up; 2 a bad argument.\n"
    "See dht11-probe(1).\n";

// 0 where `arg` asks for the help or the version and it was printed, 1
// where it could not be, -1 where it asks for neither.
int answered(const char* arg)
{
    const char* text = nullptr;
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        text = help;
    } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
        text = "dht11-probe " DHT11_VERSION "\n";
    } else {
        return -1;
    }
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int dht11_probe_main(int argc, char* argv[])
{
    // Help needs no GPIO: it comes before set-up, which may fail for want
    // of access.
    if (argc >= 2) {
        const int status = answered(argv[1]);
        if (status >= 0) {
            return status;
        }
    }
    std::int32_t pin = 0;
    const int started = dht11_setup_and_parse_pin("dht11-probe", argc, argv, &pin);
    if (started != 0) {
        return started;
    }
    if (pin < 0 || pin > last_header_pin) {
        (void)std::fprintf(stderr, "dht11-probe: pin %d is no GPIO of the board (the probe times wiringPi pins 0 to 31)\n",
                           static_cast<int>(pin));
        return 2;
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
    (void)std::printf("polls that decode:     %.2f to %.2f us for dht11; %d%% of runs inside\n"
                      "                       %.2f to %.2f us for dht11-any; %d%% of runs inside\n",
                      probe_window_low_us, probe_window_high_us, polls.inside_percent, probe_any_window_low_us,
                      probe_any_window_high_us, polls.any_inside_percent);

    // Each verdict, and what to do about it. The start signal is both
    // programs' alike; the polls are judged by each one's window, and
    // dht11-any's holds dht11's.
    const fit dht11_fit = judge(dht11_window, polls.mean_us, polls.inside_percent);
    const fit any_fit = judge(any_window, polls.mean_us, polls.any_inside_percent);
    const char* verdict = "fits: readings should decode right, with dht11 or dht11-any";
    const char* advice = "retry an occasional Invalid Data!! after 2 s; nothing else is needed";
    int status = 0;
    if (start_low_us < start_low_ms * 1000) {
        verdict = "does not fit: the start low is too short for the sensor to wake, "
                  "so every reading will be Invalid Data!!";
        advice = "no retry helps: the GPIO library's delay() returns early; use a wiringPi whose sleep works";
        status = 1;
    } else if (start_high_took_us > probe_start_high_max_us) {
        verdict = "does not fit: delayMicroseconds(40) lasts so long that the host still drives the line "
                  "when the sensor answers, so readings will be Invalid Data!!";
        advice = "probe again on an idle board; if the wait stays long (a loaded system, an emulator), "
                 "no retry helps there";
        status = 1;
    } else if (any_fit == fit::too_fast) {
        verdict = "does not fit: polls are too fast for dht11 and dht11-any alike, "
                  "so every reading will be Invalid Data!!";
        advice = "no retry helps on this board: read the sensor with a reader that times the line by a clock "
                 "(the kernel's dht11 overlay)";
        status = 1;
    } else if (any_fit == fit::too_slow) {
        verdict = "does not fit: polls are too slow for dht11 and dht11-any alike, "
                  "so readings will be Invalid Data!!, wrong, or a false 0.0/0.0";
        advice = "no retry helps while polls are this slow: stop what loads the board, "
                 "and treat 0.0/0.0 as no reading";
        status = 1;
    } else if (any_fit == fit::borderline) {
        verdict = dht11_fit == fit::borderline
                      ? "borderline, with dht11 and dht11-any alike: some readings will be Invalid Data!! or wrong; "
                        "retry, and compare readings"
                      : "borderline with dht11-any, and dht11 does not fit: some readings will be Invalid Data!! "
                        "or wrong; retry, and compare readings";
        advice = "use dht11-any, retry Invalid Data!!, and keep a reading only when two taken in a row agree "
                 "(README, From scripts; dht11-textfile --twice)";
        status = 1;
    } else if (dht11_fit != fit::fits) {
        verdict = dht11_fit == fit::borderline ? "fits dht11-any; dht11 only in part (some readings Invalid Data!! or wrong)"
                  : dht11_fit == fit::too_fast ? "fits dht11-any; polls are too fast for dht11 (every reading Invalid Data!!)"
                                               : "fits dht11-any; polls are too slow for dht11 (Invalid Data!! or a false 0.0/0.0)";
        advice = "use dht11-any in place of dht11, and retry an occasional Invalid Data!! after 2 s";
    }
    (void)std::printf("verdict: %s\nadvice: %s\n", verdict, advice);
    return status;
}
