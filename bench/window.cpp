// How the read cycle's fixed poll thresholds fare on the simulated board:
// many seeded readings, as a table on standard output.
//   dht11_window boards           each Pi's modelled poll and readings, with
//                                 and without its interrupt gaps, on 1000
//                                 room-like frames
//   dht11_window window SENSOR    readings over fixed polls of 1.0 to 5.0 us,
//                                 SENSOR any, datasheet or measured, on 200
//                                 frames a point: random ones and the extremes
//   dht11_window preempt          readings on a Pi 1 over preemption rates
//   dht11_window start-high       readings over how long the host's 40 us
//                                 high after the start low really lasts, on
//                                 fixed polls of 2.5 us and 200 room-like
//                                 frames a point
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "board.h"
#include "dht11.h"
#include "read_cycle_timing.h"

namespace {

// Which frames a point reads: any bytes, with every tenth frame all ones
// and the next all zeros (the longest and the shortest highs, which fail
// first at the window's two edges); or what a DHT11 sends in a room.
enum class frames : std::uint8_t { random_and_extremes, room_like };

struct tally {
    int count = 0;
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

void set_frame(sim_config* config, frames kind, int frame, std::uint64_t bits)
{
    const auto byte = [bits](unsigned shift) { return static_cast<std::uint8_t>(bits >> shift); };
    if (kind == frames::room_like) {  // 20-90 %, 0-50.9 C
        config->humidity[0] = static_cast<std::uint8_t>(20 + byte(8) % 71);
        config->humidity[1] = 0;
        config->temperature[0] = static_cast<std::uint8_t>(byte(16) % 51);
        config->temperature[1] = static_cast<std::uint8_t>(byte(24) % 10);
        return;
    }
    const std::uint8_t extreme = frame % 10 == 0 ? 255 : 0;
    const bool random = frame % 10 > 1;
    config->humidity[0] = random ? byte(8) : extreme;
    config->humidity[1] = random ? byte(16) : extreme;
    config->temperature[0] = random ? byte(24) : extreme;
    config->temperature[1] = random ? byte(32) : extreme;
}

tally read_many(sim_config config, std::uint64_t point, frames kind, int count)
{
    tally result;
    result.count = count;
    config.record_calls = true;
    for (int frame = 0; frame < count; ++frame) {
        const std::uint64_t bits = mix(point * 10000 + static_cast<std::uint64_t>(frame) + 1);
        config.seed = bits;
        set_frame(&config, kind, frame, bits);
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

// A profile's name and the boards that read as it: "pi3,zero2,cm3".
void print_names(std::FILE* out, const char* profile)
{
    (void)std::fputs(profile, out);
    for (const sim_profile_alias& alias : sim_profile_aliases) {
        if (std::strcmp(alias.profile, profile) == 0) {
            (void)std::fprintf(out, ",%s", alias.name);
        }
    }
}

double percent(int part, const tally& t)
{
    return 100.0 * part / t.count;
}

void print_row(std::FILE* out, double x, const tally& t)
{
    const int wrong = t.invalid + t.wrong_but_valid;
    (void)std::fprintf(out, "%8.2f %8.1f %8.1f %8.1f %8.1f\n", x, percent(t.right, t), percent(t.invalid, t),
                       percent(t.wrong_but_valid, t), wrong == 0 ? 0.0 : 100.0 * t.wrong_but_valid / wrong);
}

}  // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc > 1 ? argv[1] : "";
    sim_sensor_kind sensor = sim_sensor_kind::any;
    const bool boards = std::strcmp(mode, "boards") == 0;
    const bool window = std::strcmp(mode, "window") == 0 && argc > 2 && sim_sensor_named(argv[2], &sensor);
    const bool preempt = std::strcmp(mode, "preempt") == 0;
    const bool start_high = std::strcmp(mode, "start-high") == 0;
    if (!boards && !window && !preempt && !start_high) {
        (void)std::fputs("usage: dht11_window boards | window any|datasheet|measured | preempt | start-high\n",
                         stderr);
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
                const tally t = read_many(config, i + 1, frames::room_like, 1000);
                print_names(out, sim_profiles[i].name);
                (void)std::fprintf(out, " %s %.2f %.2f %.2f %.1f %.1f %.1f\n", gaps ? "with" : "without",
                                   static_cast<double>(t.poll_sum_ns) / static_cast<double>(t.polls) / 1000.0,
                                   static_cast<double>(t.poll_min_ns) / 1000.0,
                                   static_cast<double>(t.poll_max_ns) / 1000.0, percent(t.right, t),
                                   percent(t.invalid, t), percent(t.wrong_but_valid, t));
            }
        }
    } else if (window) {
        (void)std::fprintf(out, "# poll_us  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        for (std::int64_t poll_ns = 1000; poll_ns <= 5000; poll_ns += 50) {
            sim_config config = defaults;
            config.poll_ns = poll_ns;
            config.sensor = sensor;
            print_row(out, static_cast<double>(poll_ns) / 1000.0, read_many(config, static_cast<std::uint64_t>(poll_ns), frames::random_and_extremes, 200));
        }
    } else if (start_high) {
        // The wait is delayMicroseconds(40) and what makes it late: the
        // sensor's answer starts 20-40 us after the start low, and while
        // the host still drives the line high that answer is not seen.
        (void)std::fprintf(out, "# high_us  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        for (std::int64_t late_us = 0; late_us <= 60; ++late_us) {
            sim_config config = defaults;
            config.poll_ns = 2500;  // the window's middle: nothing else costs a reading
            config.late_wait_ns = late_us * 1000;
            print_row(out, static_cast<double>(read_cycle::start_high_us + late_us),
                      read_many(config, static_cast<std::uint64_t>(late_us) + 11, frames::room_like, 200));
        }
    } else {
        (void)std::fprintf(out, "# per_s  right%%  invalid%%  wrong_valid%%  valid_of_wrong%%\n");
        const std::int64_t rates[] = {0, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
        for (const std::int64_t rate : rates) {
            sim_config config = defaults;
            config.preempt_per_s = rate;
            print_row(out, static_cast<double>(rate), read_many(config, static_cast<std::uint64_t>(rate) + 7, frames::room_like, 1000));
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
