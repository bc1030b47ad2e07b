// How the read cycle's fixed poll thresholds fare on the simulated board:
// many seeded readings, as a table on standard output.
//   dht11_window boards           each Pi's modelled poll and readings, with
//                                 and without its interrupt gaps
//   dht11_window window SENSOR    readings over fixed polls of 1.0 to 5.0 us,
//                                 SENSOR any, datasheet or measured
//   dht11_window preempt          readings on a Pi 1 over preemption rates
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "board.h"
#include "dht11.h"

namespace {

constexpr int frames_per_point = 200;

struct tally {
    int right = 0;
    int invalid = 0;
    int wrong_but_valid = 0;  // passed the checksum with the wrong values
    // Polls: from one line read to the next across a 1 us wait.
    std::int64_t polls = 0;
    std::int64_t poll_sum_ns = 0;
    std::int64_t poll_min_ns = INT64_MAX;
    std::int64_t poll_max_ns = 0;
};

std::uint64_t mix(std::uint64_t x)  // a seed per reading, spread over 64 bits
{
    x = (x ^ (x >> 31U)) * 0x7fb5d329728ea185ULL;
    return x ^ (x >> 27U);
}

void count_polls(tally* result)
{
    std::size_t count = 0;
    const sim_call* calls = sim_board_calls(&count);
    for (std::size_t i = 2; i < count; ++i) {
        const bool poll = calls[i].op == sim_op::read && calls[i - 1].op == sim_op::delay_us &&
                          calls[i - 1].value == 1 && calls[i - 2].op == sim_op::read;
        if (poll) {
            const std::int64_t ns = calls[i].at_ns - calls[i - 2].at_ns;
            ++result->polls;
            result->poll_sum_ns += ns;
            result->poll_min_ns = std::min(result->poll_min_ns, ns);
            result->poll_max_ns = std::max(result->poll_max_ns, ns);
        }
    }
}

tally read_many(sim_config config, std::uint64_t point)
{
    tally result;
    config.record_calls = true;
    for (int frame = 0; frame < frames_per_point; ++frame) {
        const std::uint64_t bits = mix(point * 1000 + static_cast<std::uint64_t>(frame) + 1);
        config.seed = bits;
        config.humidity[0] = static_cast<std::uint8_t>(bits >> 8U);
        config.humidity[1] = static_cast<std::uint8_t>(bits >> 16U);
        config.temperature[0] = static_cast<std::uint8_t>(bits >> 24U);
        config.temperature[1] = static_cast<std::uint8_t>(bits >> 32U);
        sim_board_reset(config);
        const std::int32_t code = dht11_read_val(config.sensor_pin);
        count_polls(&result);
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
    const char* mode = argc > 1 ? argv[1] : "";
    sim_sensor_kind sensor = sim_sensor_kind::any;
    const bool boards = std::strcmp(mode, "boards") == 0;
    const bool window = std::strcmp(mode, "window") == 0 && argc > 2 && sim_sensor_named(argv[2], &sensor);
    const bool preempt = std::strcmp(mode, "preempt") == 0;
    if (!boards && !window && !preempt) {
        (void)std::fputs("usage: dht11_window boards | window any|datasheet|measured | preempt\n", stderr);
        return 2;
    }
    // The read cycle prints a line per reading: keep only the table.
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    const sim_config defaults;
    if (boards) {
        (void)std::fprintf(out, "# board gaps poll_mean_us poll_min_us poll_max_us right%% invalid%% wrong_valid%%\n");
        for (std::size_t i = 0; i < sim_profile_count; ++i) {
            for (const bool gaps : {true, false}) {
                sim_config config = defaults;
                config.profile = &sim_profiles[i];
                config.gaps = gaps;
                const tally t = read_many(config, i + 1);
                (void)std::fprintf(out, "%s %s %.2f %.2f %.2f %.1f %.1f %.1f\n", sim_profiles[i].name,
                                   gaps ? "with" : "without",
                                   static_cast<double>(t.poll_sum_ns) / static_cast<double>(t.polls) / 1000.0,
                                   static_cast<double>(t.poll_min_ns) / 1000.0,
                                   static_cast<double>(t.poll_max_ns) / 1000.0, percent(t.right),
                                   percent(t.invalid), percent(t.wrong_but_valid));
            }
        }
    } else if (window) {
        (void)std::fprintf(out, "# poll_us  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        for (std::int64_t poll_ns = 1000; poll_ns <= 5000; poll_ns += 50) {
            sim_config config = defaults;
            config.poll_ns = poll_ns;
            config.sensor = sensor;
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
