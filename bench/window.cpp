// Where the read cycle's fixed poll thresholds decode the sensor: many
// seeded readings on the simulated board, as a table on standard output.
//   dht11_window window    success over poll durations 1.0 to 5.0 us
//   dht11_window preempt   success over preemption rates at 2.5 us a poll
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include "board.h"
#include "dht11.h"

namespace {

constexpr int frames_per_point = 200;

struct tally {
    int right = 0;
    int invalid = 0;
    int wrong_but_valid = 0;  // passed the checksum with the wrong values
};

std::uint64_t mix(std::uint64_t x)  // a seed per reading, spread over 64 bits
{
    x = (x ^ (x >> 31U)) * 0x7fb5d329728ea185ULL;
    return x ^ (x >> 27U);
}

tally read_many(sim_config config, std::uint64_t point)
{
    tally result;
    for (int frame = 0; frame < frames_per_point; ++frame) {
        const std::uint64_t bits = mix(point * 1000 + static_cast<std::uint64_t>(frame) + 1);
        config.seed = bits;
        config.humidity[0] = static_cast<std::uint8_t>(bits >> 8U);
        config.humidity[1] = static_cast<std::uint8_t>(bits >> 16U);
        config.temperature[0] = static_cast<std::uint8_t>(bits >> 24U);
        config.temperature[1] = static_cast<std::uint8_t>(bits >> 32U);
        sim_board_reset(config);
        const std::int32_t code = dht11_read_val(config.sensor_pin);
        const bool same = dht11_val[0] == config.humidity[0] && dht11_val[1] == config.humidity[1] &&
                          dht11_val[2] == config.temperature[0] && dht11_val[3] == config.temperature[1];
        if (code != 0) {
            ++result.invalid;
        } else if (same) {
            ++result.right;
        } else {
            ++result.wrong_but_valid;
        }
    }
    return result;
}

double percent(int count)
{
    return 100.0 * count / frames_per_point;
}

void print_row(std::FILE* out, double x, const tally& t)
{
    const int wrong = t.invalid + t.wrong_but_valid;
    (void)std::fprintf(out, "%8.2f %8.1f %8.1f %8.1f %8.1f\n", x, percent(t.right), percent(t.invalid),
                       percent(t.wrong_but_valid), wrong == 0 ? 0.0 : 100.0 * t.wrong_but_valid / wrong);
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool window = argc > 1 && std::strcmp(argv[1], "window") == 0;
    const bool preempt = argc > 1 && std::strcmp(argv[1], "preempt") == 0;
    if (!window && !preempt) {
        (void)std::fputs("usage: dht11_window window|preempt\n", stderr);
        return 2;
    }
    // The read cycle prints a line per reading: keep only the table.
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    const sim_config defaults;
    if (window) {
        (void)std::fprintf(out, "# poll_us  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        for (std::int64_t poll_ns = 1000; poll_ns <= 5000; poll_ns += 50) {
            sim_config config = defaults;
            config.poll_ns = poll_ns;
            print_row(out, static_cast<double>(poll_ns) / 1000.0, read_many(config, static_cast<std::uint64_t>(poll_ns)));
        }
    } else {
        (void)std::fprintf(out, "# per_s  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        const std::int64_t rates[] = {0, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
        for (const std::int64_t rate : rates) {
            sim_config config = defaults;
            config.preempt_per_s = rate;
            print_row(out, static_cast<double>(rate), read_many(config, static_cast<std::uint64_t>(rate) + 7));
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
