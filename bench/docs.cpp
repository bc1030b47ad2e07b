// The docs' generator: the simulated board's blocks of the docs, written
// into FOLDER, each as NAME.md, the body of the docs' block `bench: NAME`
// (bench/figures.sh says which file holds it), and the plots' data as
// NAME.dat, as docs/ holds it, one mode a kind (window: the poll window's
// sweep). bench/figures.sh checks and writes them.
//   dht11_docs boards FOLDER      each Pi's modelled poll and readings
//                                 by dht11 and by dht11-any, with and
//                                 without its interrupt gaps, on 1000
//                                 room-like frames
//   dht11_docs window FOLDER      readings by both over fixed polls of
//                                 1.0 to 16.0 us, for each kind of
//                                 sensor, on 200 frames a point: random
//                                 ones and the extremes; and dht11's
//                                 thresholds in polls
//   dht11_docs preempt FOLDER     readings on a Pi 1 over preemption rates
//   dht11_docs start-high FOLDER  readings over how long the host's 40 us
//                                 high after the start low really lasts,
//                                 on fixed polls of 2.5 us and 200
//                                 room-like frames a point
//   dht11_docs tables FOLDER      the board's own tables: its profiles,
//                                 aliases, sensor levels and settings;
//                                 and dht11's exit statuses (entry.h)
//   dht11_docs probe FOLDER       what dht11-probe prints on the default
//                                 board, for the README and its manual page
//   dht11_docs examples FOLDER    the docs' example runs of the board's
//                                 programs, each with what it prints
// The windows (dht11's and dht11-any's) and the start-high limit found
// must be the probe's (probe.h): where they are not, it says so and exits 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "board.h"
#include "dht11.h"
#include "entry.h"
#include "probe.h"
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

// The two programs' read cycles: dht11's fixed threshold, and dht11-any's
// bit judged against its own low.
struct program {
    const char* name;
    std::int32_t (*read)(std::int32_t pin);
};
constexpr program dht11 = {"dht11", dht11_read_val};
constexpr program dht11_any = {"dht11-any", dht11_any_read_val};

// `count` readings of `reader` on `config`; the same point gives both
// programs the same frames and the same board, call for call.
tally read_many(sim_config config, std::uint64_t point, frames kind, int count, const program& reader = dht11)
{
    tally result;
    result.count = count;
    config.record_calls = true;
    for (int frame = 0; frame < count; ++frame) {
        const std::uint64_t bits = mix(point * 10000 + static_cast<std::uint64_t>(frame) + 1);
        config.seed = bits;
        set_frame(&config, kind, frame, bits);
        sim_board_reset(config);
        const std::int32_t code = reader.read(config.sensor_pin);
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

double percent(int part, const tally& t)
{
    return 100.0 * part / t.count;
}

// A share as the README shows it: one decimal, none when it is whole. (No
// std::string here: the Pi build links no C++ runtime, and builds this too.)
struct short_percent {
    char text[16];
    short_percent(int part, const tally& t) : text()
    {
        (void)std::snprintf(text, sizeof text, "%.1f", percent(part, t));
        const std::size_t length = std::strlen(text);
        if (length > 2 && std::strcmp(text + length - 2, ".0") == 0) {
            text[length - 2] = '\0';
        }
    }
};

struct output {
    std::FILE* file = nullptr;
    output(const char* folder, const char* name)
    {
        char path[4096];
        if (std::snprintf(path, sizeof path, "%s/%s", folder, name) < static_cast<int>(sizeof path)) {
            file = std::fopen(path, "w");
        }
    }
    output(const output&) = delete;
    output& operator=(const output&) = delete;
    ~output()
    {
        if (file != nullptr) {
            (void)std::fclose(file);
        }
    }
};

bool opened(std::initializer_list<const output*> outputs)
{
    const bool all = std::all_of(outputs.begin(), outputs.end(), [](const output* out) { return out->file != nullptr; });
    if (!all) {
        std::perror("dht11_docs");
    }
    return all;
}

void print_rates(std::FILE* out, const tally& t)
{
    (void)std::fprintf(out, " | %.1f | %.1f | %.1f", percent(t.right, t), percent(t.invalid, t),
                       percent(t.wrong_but_valid, t));
}

// What to expect of a program on a board, by its readings there, said
// after the program's name: a rare Invalid Data!! is retried anywhere.
bool works(const tally& t)
{
    return t.wrong_but_valid == 0 && t.right * 100 >= t.count * 99;
}

const char* expectation(const tally& t)
{
    return works(t) ? "works"
           : t.invalid == t.count ? "prints `Invalid Data!!` every time"
                                  : "is borderline: retry, and compare two readings";
}

int boards(const char* folder)
{
    const output table(folder, "boards.md");
    const output readme(folder, "readme-boards.md");
    const output data(folder, "boards.dat");
    if (!opened({&table, &readme, &data})) {
        return 1;
    }
    (void)std::fputs("| board | interrupt gaps | poll, mean (min-max) µs | `dht11`: right % | invalid % | wrong but valid % "
                     "| `dht11-any`: right % | invalid % | wrong but valid % |\n"
                     "|---|---|---|---|---|---|---|---|---|\n",
                     table.file);
    (void)std::fputs("| board | poll, mean | `dht11`: right / `Invalid Data!!` / wrong but valid | `dht11-any`: the same "
                     "| what to expect |\n"
                     "|---|---|---|---|---|\n",
                     readme.file);
    // Two blocks, for gnuplot's `index`: with the gaps, then without.
    char data_without[1024] = "\n\n# without: board, then right% invalid% wrong_valid% of dht11, then of dht11-any\n";
    (void)std::fputs("# with its interrupt gaps: board, then right% invalid% wrong_valid% of dht11, then of dht11-any\n", data.file);
    const sim_config defaults;
    for (std::size_t i = 0; i < sim_profile_count; ++i) {
        const sim_profile& profile = sim_profiles[i];
        char names[128];
        char sold_as[128];
        int names_end = std::snprintf(names, sizeof names, "%s", profile.name);
        int sold_as_end = std::snprintf(sold_as, sizeof sold_as, "%s", profile.sold_as);
        for (const sim_profile_alias& alias : sim_profile_aliases) {
            if (std::strcmp(alias.profile, profile.name) == 0) {
                names_end += std::snprintf(names + names_end, sizeof names - static_cast<std::size_t>(names_end), ", %s", alias.name);
                sold_as_end += std::snprintf(sold_as + sold_as_end, sizeof sold_as - static_cast<std::size_t>(sold_as_end), ", %s", alias.sold_as);
            }
        }
        for (const bool gaps : {true, false}) {
            sim_config config = defaults;
            config.profile = &profile;
            config.gaps = gaps;
            // The same frames on the same board for both: the polls are theirs alike.
            const tally t = read_many(config, i + 1, frames::room_like, 1000, dht11);
            const tally any = read_many(config, i + 1, frames::room_like, 1000, dht11_any);
            const double mean_us = static_cast<double>(t.poll_sum_ns) / static_cast<double>(t.polls) / 1000.0;
            (void)std::fprintf(table.file, "| %s | %s | %.2f (%.2f-%.2f)", names, gaps ? "with" : "without",
                               mean_us, static_cast<double>(t.poll_min_ns) / 1000.0,
                               static_cast<double>(t.poll_max_ns) / 1000.0);
            print_rates(table.file, t);
            print_rates(table.file, any);
            (void)std::fputs(" |\n", table.file);
            char row[96];
            (void)std::snprintf(row, sizeof row, "%s %.1f %.1f %.1f %.1f %.1f %.1f\n", profile.name, percent(t.right, t),
                                percent(t.invalid, t), percent(t.wrong_but_valid, t), percent(any.right, any),
                                percent(any.invalid, any), percent(any.wrong_but_valid, any));
            if (gaps) {
                (void)std::fputs(row, data.file);
            } else {
                (void)std::strncat(data_without, row, sizeof data_without - std::strlen(data_without) - 1);
            }
            if (!gaps) {
                continue;
            }
            char expect[160];
            if (works(t) && works(any)) {
                (void)std::snprintf(expect, sizeof expect, "either works%s", i == 0 ? ": `dht11`'s target" : "");
            } else {
                (void)std::snprintf(expect, sizeof expect, "`dht11-any` %s; `dht11` %s", expectation(any), expectation(t));
            }
            (void)std::fprintf(readme.file, "| %s | %.2f µs | %s / %s / %s %% | %s / %s / %s %% | %s |\n", sold_as, mean_us,
                               short_percent(t.right, t).text, short_percent(t.invalid, t).text,
                               short_percent(t.wrong_but_valid, t).text, short_percent(any.right, any).text,
                               short_percent(any.invalid, any).text, short_percent(any.wrong_but_valid, any).text, expect);
        }
    }
    (void)std::fputs(data_without, data.file);
    return 0;
}

// The widest run of polls around 2.5 us at which every reading is right.
struct window_edges {
    double low_us = 0;
    double high_us = 0;
};

// The run of points around `middle` at which every reading is right, as
// indices into `right`.
struct run_of_right {
    std::size_t low, high;
};
run_of_right all_right_around(const double* right, std::size_t points, std::size_t middle)
{
    run_of_right run = {middle, middle};
    while (run.low > 0 && right[run.low - 1] == 100.0) {
        --run.low;
    }
    while (run.high + 1 < points && right[run.high + 1] == 100.0) {
        ++run.high;
    }
    return run;
}

int window(const char* folder)
{
    const output table(folder, "window.md");
    const output data(folder, "decode-window.dat");
    const output thresholds(folder, "thresholds.md");
    if (!opened({&table, &data, &thresholds})) {
        return 1;
    }
    const struct {
        sim_sensor_kind kind;
        const char* label;
    } sensors[] = {{sim_sensor_kind::datasheet, "datasheet"},
                   {sim_sensor_kind::measured, "measured"},
                   {sim_sensor_kind::any, "any (the board's default)"}};
    const program programs[] = {dht11, dht11_any};
    // From the shortest poll there is, its 1 us wait alone, to beyond where
    // dht11-any too reads wrong.
    constexpr std::int64_t first_ns = 1000;
    constexpr std::int64_t step_ns = 50;
    constexpr std::size_t points = 301;  // 1.0 to 16.0 us
    constexpr std::size_t middle = (2500 - first_ns) / step_ns;
    const auto poll_us = [](std::size_t p) { return static_cast<double>(first_ns + static_cast<std::int64_t>(p) * step_ns) / 1000.0; };
    static double right[2][3][points];
    static double invalid[2][3][points];
    const sim_config defaults;
    for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t s = 0; s < 3; ++s) {
            for (std::size_t p = 0; p < points; ++p) {
                sim_config config = defaults;
                config.poll_ns = first_ns + static_cast<std::int64_t>(p) * step_ns;
                config.sensor = sensors[s].kind;
                const tally t = read_many(config, static_cast<std::uint64_t>(config.poll_ns), frames::random_and_extremes, 200, programs[r]);
                right[r][s][p] = percent(t.right, t);
                invalid[r][s][p] = percent(t.invalid, t);
            }
        }
    }
    (void)std::fputs("# poll_us, then right% for each sensor (datasheet measured any): dht11's, then dht11-any's\n", data.file);
    for (std::size_t p = 0; p < points; ++p) {
        (void)std::fprintf(data.file, "%.2f %.1f %.1f %.1f %.1f %.1f %.1f\n", poll_us(p), right[0][0][p], right[0][1][p],
                           right[0][2][p], right[1][0][p], right[1][1][p], right[1][2][p]);
    }
    (void)std::fputs("| sensor | `dht11`: every reading right | `dht11-any`: every reading right |\n|---|---|---|\n", table.file);
    window_edges edges[2];  // each program's, on the default sensor (the last)
    for (std::size_t s = 0; s < 3; ++s) {
        (void)std::fprintf(table.file, "| %s", sensors[s].label);
        for (std::size_t r = 0; r < 2; ++r) {
            const run_of_right run = all_right_around(right[r][s], points, middle);
            edges[r] = {poll_us(run.low), poll_us(run.high)};
            // A run that reaches the sweep's end is no edge found: say so.
            (void)std::fprintf(table.file, run.low == 0 ? " | %.2f (the shortest poll) to %.2f µs a poll" : " | %.2f to %.2f µs a poll",
                               edges[r].low_us, edges[r].high_us);
            if (run.high + 1 == points) {
                (void)std::fprintf(stderr, "dht11_docs: %s reads every frame right up to the sweep's end, %.2f us\n",
                                   programs[r].name, edges[r].high_us);
                return 1;
            }
        }
        (void)std::fputs(" |\n", table.file);
    }
    // The default sensor's: each program's window edges as the plot draws
    // them.
    for (std::size_t r = 0; r < 2; ++r) {
        (void)std::fprintf(data.file, "\n\n# %s, the board's default sensor: every reading right between\n%.2f 0\n%.2f 100\n\n%.2f 0\n%.2f 100\n",
                           programs[r].name, edges[r].low_us, edges[r].low_us, edges[r].high_us, edges[r].high_us);
    }
    // Where, slower than dht11's window, no reading is invalid: every 1
    // reads as 0.
    std::size_t ones_lost = middle;
    while (ones_lost + 1 < points && (right[0][2][ones_lost] == 100.0 || invalid[0][2][ones_lost] > 0.0)) {
        ++ones_lost;
    }
    // By the thresholds alone: the datasheet's longest 0 high in the most
    // polls that read as 0, its 1 high in the fewest that read as 1.
    const std::int64_t zero_high_us = sim_sensor_levels[sim_zero_high].datasheet_us[1];
    const std::int64_t one_high_us = sim_sensor_levels[sim_one_high].datasheet_us[0];
    const int zero_polls = read_cycle::zero_bit_max_polls;
    (void)std::fprintf(thresholds.file,
                       "| the read cycle counts | polls |\n|---|---|\n"
                       "| a high of a 0 bit, at most | %d |\n| a high of a 1 bit, at least | %d |\n"
                       "| any level, before the capture ends | %d |\n\n"
                       "| a poll may take | µs |\n|---|---|\n"
                       "| by the thresholds and the datasheet's highs alone | %lld/%d = %.2f to %lld/%d = %.2f |\n"
                       "| the default sensor: every 1 reads as 0 from | %.2f |\n",
                       zero_polls, zero_polls + 1, read_cycle::timeout_polls, static_cast<long long>(zero_high_us),
                       zero_polls, static_cast<double>(zero_high_us) / zero_polls, static_cast<long long>(one_high_us),
                       zero_polls + 1, static_cast<double>(one_high_us) / (zero_polls + 1), poll_us(ones_lost));
    // The planted build (dht11_docs_planted) holds each a step wider than
    // probe.h, which this must refuse (bench/figures.bats).
#ifdef DHT11_PLANTED_WINDOWS
    constexpr double planted_us = step_ns / 1000.0;
#else
    constexpr double planted_us = 0;
#endif
    const window_edges held[2] = {{probe_window_low_us, probe_window_high_us + planted_us},
                                  {probe_any_window_low_us, probe_any_window_high_us + planted_us}};
    int status = 0;
    for (std::size_t r = 0; r < 2; ++r) {
        if (edges[r].low_us != held[r].low_us || edges[r].high_us != held[r].high_us) {
            (void)std::fprintf(stderr, "dht11_docs: every reading of %s is right on polls of %.2f to %.2f us; probe.h says %.2f to %.2f\n",
                               programs[r].name, edges[r].low_us, edges[r].high_us, held[r].low_us, held[r].high_us);
            status = 1;
        }
    }
    return status;
}

int start_high(const char* folder)
{
    // The wait is delayMicroseconds(start_high_us) and what makes it late: the
    // sensor's answer starts 20-40 us after the start low, and while the
    // host still drives the line high that answer is not seen.
    const output table(folder, "start-high.md");
    if (!opened({&table})) {
        return 1;
    }
    constexpr int wait_us = read_cycle::start_high_us;
    tally rows[61];
    int last_right = -1;  // the longest high up to which every reading is right
    const sim_config defaults;
    for (int late_us = 0; late_us <= 60; ++late_us) {
        sim_config config = defaults;
        config.poll_ns = 2500;  // the window's middle: nothing else costs a reading
        config.late_wait_ns = std::int64_t{late_us} * 1000;
        rows[late_us] = read_many(config, static_cast<std::uint64_t>(late_us) + 11, frames::room_like, 200);
        if (last_right == late_us - 1 && rows[late_us].right == rows[late_us].count) {
            last_right = late_us;
        }
    }
    (void)std::fputs("| the high lasts | right % | invalid % | wrong but valid % |\n|---|---|---|---|\n", table.file);
    for (int late_us = 0; late_us <= 60; ++late_us) {
        const int high_us = wait_us + late_us;
        // The plain wait, the last length that is right, the first that is
        // not, and every tenth after.
        if (late_us == 0 || late_us == last_right || late_us == last_right + 1 ||
            (late_us > last_right && high_us % 10 == 0)) {
            (void)std::fprintf(table.file, "| %d µs", high_us);
            print_rates(table.file, rows[late_us]);
            (void)std::fputs(" |\n", table.file);
        }
    }
    if (wait_us + last_right != static_cast<int>(probe_start_high_max_us)) {
        (void)std::fprintf(stderr, "dht11_docs: every reading is right up to a start high of %d us; probe.h says %u\n",
                           wait_us + last_right, probe_start_high_max_us);
        return 1;
    }
    return 0;
}

int preempt(const char* folder)
{
    const output table(folder, "preempt.md");
    if (!opened({&table})) {
        return 1;
    }
    (void)std::fputs("| preemptions per second | right % | invalid % | wrong but valid % | share of wrong readings that "
                     "passed the checksum % |\n|---|---|---|---|---|\n",
                     table.file);
    const std::int64_t rates[] = {0, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
    const sim_config defaults;
    for (const std::int64_t rate : rates) {
        sim_config config = defaults;
        config.preempt_per_s = rate;
        const tally t = read_many(config, static_cast<std::uint64_t>(rate) + 7, frames::room_like, 1000);
        const int wrong = t.invalid + t.wrong_but_valid;
        (void)std::fprintf(table.file, "| %lld", static_cast<long long>(rate));
        print_rates(table.file, t);
        (void)std::fprintf(table.file, " | %.1f |\n", wrong == 0 ? 0.0 : 100.0 * t.wrong_but_valid / wrong);
    }
    return 0;
}

// A length as the board's tables give it: in µs, no trailing zeros.
void print_us(std::FILE* out, std::int64_t ns)
{
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1000.0);
    std::size_t length = std::strlen(text);
    while (text[length - 1] == '0') {
        --length;
    }
    text[text[length - 1] == '.' ? length - 1 : length] = '\0';
    (void)std::fprintf(out, "%s µs", text);
}

void print_range(std::FILE* out, const std::int64_t (&us)[2])
{
    if (us[0] == us[1]) {
        (void)std::fprintf(out, "%lld µs", static_cast<long long>(us[0]));
    } else {
        (void)std::fprintf(out, "%lld-%lld µs", static_cast<long long>(us[0]), static_cast<long long>(us[1]));
    }
}

// A setting's default: what sim_config{} holds, written as the setting
// takes it, or the row's words where it holds none.
void print_default(std::FILE* out, const sim_setting& row)
{
    std::uint64_t value = 0;
    if (row.held == nullptr || !row.held(sim_config{}, &value)) {
        (void)std::fputs(row.unset, out);
        return;
    }
    switch (row.kind) {
    case sim_value::board:
        (void)std::fprintf(out, "`%s`", sim_profiles[value].name);
        return;
    case sim_value::named: {
        const char* name = row.names;
        for (std::uint64_t i = 0; i < value; ++i) {
            name = std::strchr(name, ' ') + 1;
        }
        (void)std::fprintf(out, "`%.*s`", static_cast<int>(std::strcspn(name, " ")), name);
        return;
    }
    case sim_value::reading:
        (void)std::fprintf(out, "%llu.%llu", static_cast<unsigned long long>(value >> 8U),
                           static_cast<unsigned long long>(value & 0xffU));
        return;
    case sim_value::micros:
    case sim_value::millis: {
        char text[32];
        const bool micros = row.kind == sim_value::micros;
        (void)std::snprintf(text, sizeof text, micros ? "%.3f" : "%.6f",
                            static_cast<double>(value) / (micros ? 1e3 : 1e6));
        std::size_t length = std::strlen(text);
        while (text[length - 1] == '0') {
            --length;
        }
        text[text[length - 1] == '.' ? length - 1 : length] = '\0';
        (void)std::fputs(text, out);
        return;
    }
    case sim_value::pin:
        if (value > std::strtoull(row.highest, nullptr, 10)) {
            (void)std::fputs("`none`", out);
            return;
        }
        break;
    default:
        break;
    }
    (void)std::fprintf(out, "%llu", static_cast<unsigned long long>(value));
}

// Markdown's `code` as roff's bold, and its hyphens as roff's, in lines of
// at most 72 bytes, each sentence on a line of its own: a manual page's
// text.
void print_roff(std::FILE* out, const char* text)
{
    bool bold = false;
    bool sentence_ended = false;
    int column = 0;
    for (const char* at = text; *at != '\0';) {
        const std::size_t word = std::strcspn(at, " ");
        if (column > 0 && (sentence_ended || column + 1 + static_cast<int>(word) > 72)) {
            (void)std::fputc('\n', out);
            column = 0;
        } else if (column > 0) {
            (void)std::fputc(' ', out);
            ++column;
        }
        if (column == 0 && (*at == '.' || *at == '\'')) {  // not a request
            (void)std::fputs("\\&", out);
            column += 2;
        }
        sentence_ended = !bold && at[word - 1] == '.';
        for (std::size_t i = 0; i < word; ++i) {
            const char c = at[i];
            const char* const shown = c == '`' ? ((bold = !bold) ? "\\fB" : "\\fR") : c == '-' ? "\\-" : nullptr;
            if (shown != nullptr) {
                (void)std::fputs(shown, out);
                column += static_cast<int>(std::strlen(shown));
            } else {
                (void)std::fputc(c, out);
                ++column;
            }
        }
        at += word;
        at += std::strspn(at, " ");
    }
    (void)std::fputc('\n', out);
}

// dht11's exit statuses, as entry.h lists them: the README's table and
// dht11(1)'s; and dht11-any(1)'s, the same but for its own name in the
// messages (each whole word dht11 there).
void exit_statuses(const char* folder, bool* written)
{
    const output readme(folder, "exit-statuses.md");
    const output page(folder, "exit-statuses-man.md");
    const output any_page(folder, "exit-statuses-any-man.md");
    *written = opened({&readme, &page, &any_page});
    if (!*written) {
        return;
    }
    const auto in_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    const char name[] = "dht11";
    const char any_name[] = "dht11-any";
    (void)std::fputs("| exit status | meaning |\n|---|---|\n", readme.file);
    for (const dht11_exit_meaning& exit : dht11_exit_statuses) {
        (void)std::fprintf(readme.file, "| %d | %s |\n", exit.status, exit.meaning);
        (void)std::fprintf(page.file, ".TP\n.B %d\n", exit.status);
        print_roff(page.file, exit.meaning);
        char any[1024];
        std::size_t length = 0;
        for (std::size_t i = 0; exit.meaning[i] != '\0'; ++i) {
            const bool word = std::strncmp(&exit.meaning[i], name, sizeof name - 1) == 0 &&
                              (i == 0 || !in_name(exit.meaning[i - 1])) && !in_name(exit.meaning[i + sizeof name - 1]);
            const char* const copied = word ? any_name : &exit.meaning[i];
            const std::size_t count = word ? sizeof any_name - 1 : 1;
            if (length + count >= sizeof any) {
                (void)std::fputs("dht11_docs: an exit status's meaning too long for dht11-any's page\n", stderr);
                *written = false;
                return;
            }
            std::memcpy(&any[length], copied, count);
            length += count;
            i += word ? sizeof name - 2 : 0;
        }
        any[length] = '\0';
        (void)std::fprintf(any_page.file, ".TP\n.B %d\n", exit.status);
        print_roff(any_page.file, any);
    }
}

// The board's own tables, as docs/board.md shows them.
int tables(const char* folder)
{
    const output profiles(folder, "profiles.md");
    const output aliases(folder, "aliases.md");
    const output levels(folder, "levels.md");
    const output settings(folder, "settings.md");
    bool statuses = false;
    exit_statuses(folder, &statuses);
    if (!statuses || !opened({&profiles, &aliases, &levels, &settings})) {
        return 1;
    }
    const sim_config defaults;
    (void)std::fputs("| board | line read | clock read | interrupt gaps | where the figures come from |\n"
                     "|---|---|---|---|---|\n",
                     profiles.file);
    for (const sim_profile& profile : sim_profiles) {
        (void)std::fprintf(profiles.file, "| `%s`%s | ", profile.name, &profile == defaults.profile ? " (default)" : "");
        print_us(profiles.file, profile.read_ns);
        (void)std::fputs(" | ", profiles.file);
        print_us(profiles.file, profile.clock_ns);
        (void)std::fputs(" | ", profiles.file);
        if (profile.gap_every_ns == 0) {
            (void)std::fputs("none modelled", profiles.file);
        } else {
            print_us(profiles.file, profile.gap_ns);
            (void)std::fputs(" every ", profiles.file);
            print_us(profiles.file, profile.gap_every_ns);
        }
        (void)std::fprintf(profiles.file, " | %s |\n", profile.basis);
    }
    (void)std::fputs("| name | reads as | why |\n|---|---|---|\n", aliases.file);
    for (const sim_profile_alias& alias : sim_profile_aliases) {
        (void)std::fprintf(aliases.file, "| `%s` | `%s` | %s |\n", alias.name, alias.profile, alias.reason);
    }
    (void)std::fputs("| level | datasheet | measured sensor |\n|---|---|---|\n", levels.file);
    for (const sim_level_range& level : sim_sensor_levels) {
        (void)std::fprintf(levels.file, "| %s | ", level.name);
        print_range(levels.file, level.datasheet_us);
        (void)std::fputs(" | ", levels.file);
        // The capture shows no wait: the board takes the datasheet's.
        if (level.measured_us[0] == level.datasheet_us[0] && level.measured_us[1] == level.datasheet_us[1]) {
            (void)std::fputs("(not shown: the datasheet's)", levels.file);
        } else {
            print_range(levels.file, level.measured_us);
        }
        (void)std::fputs(" |\n", levels.file);
    }
    (void)std::fputs("| variable | meaning | takes | default |\n|---|---|---|---|\n", settings.file);
    for (const sim_setting& setting : sim_settings) {
        (void)std::fprintf(settings.file, "| `DHT11_SIM_%s` | %s | %s | ", setting.name, setting.meaning, setting.expects);
        print_default(settings.file, setting);
        (void)std::fputs(" |\n", settings.file);
    }
    return 0;
}

// What dht11-probe prints on the default board, a Pi 1 as modelled: the
// README's example and its manual page's.
int probe(const char* folder)
{
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/probe.txt", folder) >= static_cast<int>(sizeof path) ||
        std::freopen(path, "w", stdout) == nullptr) {
        std::perror("dht11_docs");
        return 1;
    }
    sim_board_reset(sim_config{});
    char program[] = "dht11-probe";
    char pin[] = "7";
    char* argv[] = {program, pin, nullptr};
    (void)dht11_probe_main(2, argv);
    (void)std::fflush(stdout);
    const output readme(folder, "probe.md");
    const output page(folder, "probe-man.md");
    std::FILE* const printed = std::fopen(path, "r");
    if (printed == nullptr || !opened({&readme, &page})) {
        return 1;
    }
    (void)std::fputs("```\n$ dht11-probe 7\n", readme.file);
    (void)std::fputs(".EX\n$ dht11-probe 7\n", page.file);
    char line[512];
    while (std::fgets(line, sizeof line, printed) != nullptr) {
        (void)std::fputs(line, readme.file);
        (void)std::fputs(line, page.file);
    }
    (void)std::fclose(printed);
    (void)std::fputs("```\n", readme.file);
    (void)std::fputs(".EE\n", page.file);
    return 0;
}

// An example run of a program on the board, as the docs show it: its
// settings, and the line of what it prints that begins with `shows` (the
// first where that is empty), with a note after it.
struct example {
    const char* settings;
    const char* program;  // dht11-sim or dht11-probe-sim
    const char* shows;
    const char* note;
};

const example board_examples[] = {
    {"DHT11_SIM_TEMP=21.5 DHT11_SIM_HUM=38.0", "dht11-sim", "", ""},
    {"DHT11_SIM_BOARD=pi4", "dht11-sim", "", "  (polls of 1 us)"},
    {"DHT11_SIM_POLL_US=4.5", "dht11-sim", "", ""},
    {"DHT11_SIM_SETUP_FAIL=access", "dht11-sim", "", ""},
};
const example development_examples[] = {
    {"DHT11_SIM_TEMP=21.5 DHT11_SIM_HUM=38.0", "dht11-sim", "", ""},
    {"DHT11_SIM_BOARD=pi4", "dht11-sim", "", "  (polls of 1 us)"},
    {"DHT11_SIM_BOARD=zero", "dht11-probe-sim", "verdict:", ""},
};

// Runs `run` in a child whose environment is the example's settings alone
// (and a seed, so that the block repeats), its output into `path`: a
// failing set-up ends the process, as on a Pi.
bool run_example(const example& run, const char* path)
{
    (void)std::fflush(nullptr);  // a child that calls exit() flushes what it inherits
    const pid_t child = fork();
    if (child == 0) {
        if (clearenv() != 0 || setenv("DHT11_SIM_SEED", "1", 1) != 0 || std::freopen(path, "w", stdout) == nullptr ||
            dup2(fileno(stdout), STDERR_FILENO) < 0) {
            _exit(99);
        }
        char settings[256];
        (void)std::snprintf(settings, sizeof settings, "%s", run.settings);
        for (char* setting = std::strtok(settings, " "); setting != nullptr; setting = std::strtok(nullptr, " ")) {
            (void)putenv(setting);
        }
        char name[] = "program";
        char pin[] = "7";
        char* argv[] = {name, pin, nullptr};
        const int status = std::strcmp(run.program, "dht11-sim") == 0 ? dht11_main(2, argv) : dht11_probe_main(2, argv);
        (void)std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 99;
}

bool write_examples(const char* folder, const char* name, const example* runs, std::size_t count)
{
    const output block(folder, name);
    if (!opened({&block})) {
        return false;
    }
    char path[4096];
    (void)std::snprintf(path, sizeof path, "%s/%s.txt", folder, name);
    int width = 0;
    char commands[8][160];
    for (std::size_t i = 0; i < count; ++i) {
        width = std::max(width, std::snprintf(commands[i], sizeof commands[i], "%s ./build/dev/%s 7", runs[i].settings, runs[i].program));
    }
    (void)std::fputs("```sh\n", block.file);
    for (std::size_t i = 0; i < count; ++i) {
        if (!run_example(runs[i], path)) {
            (void)std::fprintf(stderr, "dht11_docs: the example %s did not run\n", commands[i]);
            return false;
        }
        std::FILE* const printed = std::fopen(path, "r");
        char line[512] = "";
        while (printed != nullptr && std::fgets(line, sizeof line, printed) != nullptr &&
               std::strncmp(line, runs[i].shows, std::strlen(runs[i].shows)) != 0) {
        }
        if (printed != nullptr) {
            (void)std::fclose(printed);
        }
        line[std::strcspn(line, "\n")] = '\0';
        (void)std::fprintf(block.file, "%-*s    # %s%s\n", width, commands[i], line, runs[i].note);
    }
    (void)std::fputs("```\n", block.file);
    return true;
}

// The docs' example runs of the board's programs.
int examples(const char* folder)
{
    const bool board = write_examples(folder, "board-examples.md", board_examples, std::size(board_examples));
    const bool development =
        write_examples(folder, "development-examples.md", development_examples, std::size(development_examples));
    return board && development ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const struct {
        const char* name;
        int (*write)(const char* folder);
    } modes[] = {{"boards", boards},   {"window", window}, {"start-high", start_high},
                 {"preempt", preempt}, {"tables", tables}, {"probe", probe},
                 {"examples", examples}};
    for (const auto& mode : modes) {
        if (argc == 3 && std::strcmp(argv[1], mode.name) == 0) {
            // The read cycle prints a line per reading: none of it is
            // wanted (the probe's mode takes its own).
            if (std::strcmp(mode.name, "probe") != 0 && std::strcmp(mode.name, "examples") != 0 &&
                std::freopen("/dev/null", "w", stdout) == nullptr) {
                return 1;
            }
            return mode.write(argv[2]);
        }
    }
    (void)std::fputs("usage: dht11_docs boards|window|start-high|preempt|tables|probe|examples FOLDER\n", stderr);
    return 2;
}
