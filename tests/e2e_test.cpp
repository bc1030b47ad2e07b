// The built programs as processes on the simulated board: whole standard
// output and error, bytes and all, and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch.h"
#include "source_text.h"

namespace {

// '|'-separated lists from the build: the programs under test, and the
// emulator that runs them when they were built for another machine.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('|', start);
        end = end == std::string::npos ? list.size() : end;
        parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct process_result {
    std::string out;
    std::string err;
    int status;
};

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Where the program's standard output goes: a pipe the test reads, a full
// device, the same unbuffered (through coreutils' stdbuf, host programs
// only), or nowhere (closed).
enum class output { pipe, full, full_unbuffered, closed };

// Runs `program` with `args` in an environment of `env` alone, and a seed
// for the board (1 where `env` gives none): every run can be repeated.
process_result run(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, output stdout_to = output::pipe, bool built_here = true)
{
    std::vector<std::string> command = built_here ? split(DHT11_EMULATOR) : std::vector<std::string>{};
    if (stdout_to == output::full_unbuffered) {
        command.insert(command.begin(), {"stdbuf", "-o0"});
    }
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    if (std::none_of(env.begin(), env.end(), [](const std::string& entry) { return entry.rfind("DHT11_SIM_SEED=", 0) == 0; })) {
        env_copy.emplace_back("DHT11_SIM_SEED=1");
    }
    if (stdout_to == output::full_unbuffered) {
        env_copy.push_back("ASAN_OPTIONS=verify_asan_link_order=0");  // stdbuf preloads its library first
    }
    std::vector<char*> envp;
    for (std::string& entry : env_copy) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_to == output::pipe) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    } else if (stdout_to == output::full || stdout_to == output::full_unbuffered) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    process_result result;
    result.out = drain(out_pipe[0]);
    result.err = drain(err_pipe[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << argv[0] << " did not run to an exit: " << spawned << ", " << status;
        return result;
    }
    result.status = WEXITSTATUS(status);
    return result;
}

struct scenario {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
    std::string err;
    int status;
    output stdout_to = output::pipe;
};

void PrintTo(const scenario& s, std::ostream* os)
{
    *os << s.name;
}

const std::string reading = "Temp = 23.0 *C, Hum = 45.0 %\n";
const std::string invalid = "Invalid Data!!\n";
const std::string full = "dht11: cannot write the reading: No space left on device\n";
const std::string closed = "dht11: cannot write the reading: Bad file descriptor\n";
// wiringPi's own words where set-up fails: no access to the GPIO device,
// and no Raspberry Pi detected.
const std::string no_access =
    "wiringPiSetup: Unable to open /dev/mem or /dev/gpiomem: Permission denied.\n"
    "  Aborting your program because if it can not access the GPIO\n"
    "  hardware then it most certianly won't work\n"
    "  Try running with sudo?\n";
const std::string no_board =
    "Oops: Unable to determine Raspberry Pi board revision from /proc/device-tree/system/linux,revision and from "
    "/proc/cpuinfo\n -> No \"Revision\" line\n"
    " -> WiringPi is designed for Raspberry Pi and can only be used with a Raspberry Pi.\n\n"
    " -> Check at https://github.com/wiringpi/wiringpi/issues.\n\n";
const std::string debug_lines = "wiringPi: wiringPiSetup called\n\nwiringPi: (the simulated board's debug lines)\n";

const scenario scenarios[] = {
    {"default_reading", {"7"}, {}, reading, "", 0},
    {"chosen_reading_with_decimals", {"7"}, {"DHT11_SIM_TEMP=21.5", "DHT11_SIM_HUM=38.12"},
     "Temp = 21.5 *C, Hum = 38.12 %\n", "", 0},
    {"sensor_on_another_pin", {"3"}, {"DHT11_SIM_PIN=3"}, reading, "", 0},
    {"pi_4_polls_too_fast", {"7"}, {"DHT11_SIM_BOARD=pi4"}, invalid, "", 1},
    {"pi_5_polls_too_fast", {"7"}, {"DHT11_SIM_BOARD=pi5"}, invalid, "", 1},
    {"measured_sensor", {"7"}, {"DHT11_SIM_SENSOR=measured"}, reading, "", 0},
    {"zero_2_w_polls_too_fast", {"7"}, {"DHT11_SIM_BOARD=zero2"}, invalid, "", 1},
    {"no_sensor", {"7"}, {"DHT11_SIM_PIN=none"}, invalid, "", 1},
    {"wrong_pin", {"8"}, {}, invalid, "", 1},
    {"wrong_checksum", {"7"}, {"DHT11_SIM_CHECKSUM=69"}, invalid, "", 1},
    {"line_stuck_low", {"7"}, {"DHT11_SIM_STUCK_LOW=1"}, invalid, "", 1},
    {"start_signal_too_short_for_the_sensor", {"7"}, {"DHT11_SIM_START_MS=19"}, invalid, "", 1},
    {"start_signal_just_long_enough", {"7"}, {"DHT11_SIM_START_MS=18"}, reading, "", 0},
    {"glitch_in_a_bit", {"7"}, {"DHT11_SIM_GLITCH_BIT=5"}, invalid, "", 1},
    // Where set-up fails wiringPi says why and ends the process itself,
    // before the argument is looked at; asked by WIRINGPI_CODES, it
    // returns -1 instead, where it can: only on no access to the device.
    {"no_gpio_access", {"7"}, {"DHT11_SIM_SETUP_FAIL=access"}, "", no_access, 1},
    {"no_gpio_access_without_argument", {}, {"DHT11_SIM_SETUP_FAIL=access"}, "", no_access, 1},
    {"no_gpio_access_before_a_refused_pin", {"40"}, {"DHT11_SIM_SETUP_FAIL=access"}, "", no_access, 1},
    {"no_gpio_access_returned", {"7"}, {"DHT11_SIM_SETUP_FAIL=access", "WIRINGPI_CODES=1"}, "", "", 1},
    {"no_gpio_access_returned_before_a_refused_pin", {"abc"}, {"DHT11_SIM_SETUP_FAIL=access", "WIRINGPI_CODES="}, "", "", 1},
    {"no_board", {"7"}, {"DHT11_SIM_SETUP_FAIL=board"}, "", no_board, 1},
    {"no_board_without_argument", {}, {"DHT11_SIM_SETUP_FAIL=board"}, "", no_board, 1},
    {"no_board_whatever_wiringpi_codes", {"abc"}, {"DHT11_SIM_SETUP_FAIL=board", "WIRINGPI_CODES=1"}, "", no_board, 1},
    {"debug_lines_before_the_reading", {"7"}, {"WIRINGPI_DEBUG=1"}, debug_lines + reading, "", 0},
    {"debug_lines_before_usage", {}, {"WIRINGPI_DEBUG=1"}, debug_lines, "usage: dht11 PIN\n", 2},
    // wiringPi writes its first debug lines before it finds out that set-up fails.
    {"debug_lines_before_no_gpio_access", {"7"}, {"WIRINGPI_DEBUG=1", "DHT11_SIM_SETUP_FAIL=access"}, debug_lines, no_access, 1},
    {"debug_lines_before_no_gpio_access_returned", {"7"},
     {"WIRINGPI_DEBUG=1", "DHT11_SIM_SETUP_FAIL=access", "WIRINGPI_CODES=1"}, debug_lines, "", 1},
    {"debug_lines_before_no_board", {"7"}, {"WIRINGPI_DEBUG=1", "DHT11_SIM_SETUP_FAIL=board"}, debug_lines, no_board, 1},
    {"start_high_hiding_the_answer", {"7"}, {"DHT11_SIM_POLL_US=2.5", "DHT11_SIM_LATE_WAIT_US=60"}, invalid, "", 1},
    {"missing_argument", {}, {}, "", "usage: dht11 PIN\n", 2},
    {"argument_not_a_number", {"--help"}, {}, "", "dht11: not a pin number: '--help'\n", 2},
    {"pin_without_gpio", {"40"}, {}, "", "dht11: pin 40 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n", 2},
    {"sleep_that_returns_at_once", {"7"}, {"DHT11_SIM_NO_SLEEP=1"}, invalid, "", 1},
    {"fixed_poll_inside_the_window", {"7"}, {"DHT11_SIM_POLL_US=2.5"}, reading, "", 0},
    {"bad_setting_malformed", {"7"}, {"DHT11_SIM_POLL_US=fast"}, "",
     "simulated board: bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000\n", 2},
    {"unknown_setting", {"7"}, {"DHT11_SIM_POLL=3"}, "", "simulated board: unknown setting DHT11_SIM_POLL\n", 2},
    // A line that cannot be written is no success, whichever line it was.
    {"reading_to_a_full_disk", {"7"}, {}, "", full, 1, output::full},
    {"invalid_data_to_a_full_disk", {"8"}, {}, "", full, 1, output::full},
    {"reading_to_a_closed_output", {"7"}, {}, "", closed, 1, output::closed},
    {"invalid_data_to_a_closed_output", {"8"}, {}, "", closed, 1, output::closed},
    // Unbuffered, the print itself fails while the flush has nothing left to fail.
    {"unbuffered_reading_to_a_full_disk", {"7"}, {}, "", full, 1, output::full_unbuffered},
    // What a setting does on its edge, end to end (the parser's own edges
    // are tested in process).
    {"right_checksum_given", {"7"}, {"DHT11_SIM_CHECKSUM=68"}, reading, "", 0},
    {"poll_at_the_edge_without_spread", {"7"}, {"DHT11_SIM_POLL_US=1.75", "DHT11_SIM_SPREAD_US=0", "DHT11_SIM_SENSOR=datasheet"}, reading, "", 0},
    {"widest_spread", {"7"}, {"DHT11_SIM_SPREAD_US=100"}, invalid, "", 1},
    {"start_low_just_too_short", {"7"}, {"DHT11_SIM_START_MS=18.000001"}, invalid, "", 1},
    // The last bit is a 0 whose two halves each still read as a 0; the
    // glitch's low and the rest then pass for the closing low and the 41st high.
    {"glitch_in_the_last_bit_unseen", {"7"}, {"DHT11_SIM_GLITCH_BIT=39"}, reading, "", 0},
    {"longest_preemption_costing_nothing_at_0_us", {"7"}, {"DHT11_SIM_PREEMPT_PER_S=1000000", "DHT11_SIM_PREEMPT_US=0"}, reading, "", 0},
    {"bad_setting_before_usage", {}, {"DHT11_SIM_SEED=x"}, "",
     "simulated board: bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615\n", 2},
};

// Where only the length of a poll fails dht11's fixed threshold: dht11-any,
// which judges each bit against its own low, reads right there.
const std::vector<std::string> read_by_dht11_any = {"pi_4_polls_too_fast", "pi_5_polls_too_fast",
                                                    "zero_2_w_polls_too_fast"};

// The name a program gives itself in its messages: its file's, less the
// simulated board's suffix.
std::string own_name(const std::string& program)
{
    std::string name = program.substr(program.rfind('/') + 1);
    const std::string sim = "-sim";
    if (name.size() > sim.size() && name.compare(name.size() - sim.size(), sim.size(), sim) == 0) {
        name.erase(name.size() - sim.size());
    }
    return name;
}

// A scenario's expected messages as `name` says them.
std::string said_by(const std::string& name, std::string text)
{
    for (const std::string& word : {std::string("dht11: "), std::string("usage: dht11 ")}) {
        const std::string own = word.substr(0, word.find("dht11")) + name + word.substr(word.find("dht11") + 5);
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + own.size())) {
            text.replace(at, word.size(), own);
        }
    }
    return text;
}

class end_to_end : public testing::TestWithParam<std::tuple<std::string, scenario>> {};

TEST_P(end_to_end, prints_exactly_and_exits_with_the_status)
{
    const std::string& program = std::get<0>(GetParam());
    const scenario& s = std::get<1>(GetParam());
    const std::string name = own_name(program);
    const bool reads = name == "dht11-any" && std::find(read_by_dht11_any.begin(), read_by_dht11_any.end(),
                                                        s.name) != read_by_dht11_any.end();
    const process_result result = run(program, s.args, s.env, s.stdout_to);
    EXPECT_EQ(result.out, reads ? reading : s.out);
    EXPECT_EQ(result.err, said_by(name, s.err));
    EXPECT_EQ(result.status, reads ? 0 : s.status);
}

std::string test_name(const std::string& program, const std::string& scenario)
{
    std::string name = program.substr(program.rfind('/') + 1) + "_" + scenario;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

const auto name_of = [](const auto& param_info) {
    return test_name(std::get<0>(param_info.param), std::get<1>(param_info.param).name);
};

// Every scenario this build can run: stdbuf cannot reach into a static
// program under an emulator.
std::vector<scenario> runnable_scenarios()
{
    std::vector<scenario> runnable;
    for (const scenario& s : scenarios) {
        if (s.stdout_to != output::full_unbuffered || std::string(DHT11_EMULATOR).empty()) {
            runnable.push_back(s);
        }
    }
    return runnable;
}

INSTANTIATE_TEST_SUITE_P(programs, end_to_end,
                         testing::Combine(testing::ValuesIn(split(DHT11_PROGRAMS)), testing::ValuesIn(runnable_scenarios())),
                         name_of);
// dht11-probe on each kind of board: its verdict, the advice that goes
// with that verdict, and its exit status.
struct probe_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string verdict;  // how the verdict line begins
    std::string advice;  // the whole last line
    std::string err;
    int status;
};

void PrintTo(const probe_case& c, std::ostream* os)
{
    *os << c.name;
}

// The line of `text` that begins with `start`, or "".
std::string line_of(const std::string& text, const std::string& start)
{
    const std::size_t at = text.compare(0, start.size(), start) == 0 ? 0 : text.find("\n" + start);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at == 0 ? 0 : at + 1;
    return text.substr(from, text.find('\n', from) - from);
}

const std::string fits = "verdict: fits: readings should decode right, with dht11 or dht11-any";
const std::string any_too_fast_for_dht11 = "verdict: fits dht11-any; polls are too fast for dht11";
const std::string any_borderline_for_dht11 = "verdict: fits dht11-any; dht11 only in part";
const std::string any_too_slow_for_dht11 = "verdict: fits dht11-any; polls are too slow for dht11";
const std::string retry_now_and_then = "advice: retry an occasional Invalid Data!! after 2 s; nothing else is needed";
const std::string use_any = "advice: use dht11-any in place of dht11, and retry an occasional Invalid Data!! after 2 s";
const std::string compare_readings = "advice: use dht11-any, retry Invalid Data!!, and keep a reading only when two "
                                     "taken in a row agree (README, From scripts; dht11-textfile --twice)";
const std::string unload = "advice: no retry helps while polls are this slow: stop what loads the board, and treat "
                           "0.0/0.0 as no reading";
const std::string other_wiringpi = "advice: no retry helps: the GPIO library's delay() returns early; use a wiringPi "
                                   "whose sleep works";
const std::string probe_again = "advice: probe again on an idle board; if the wait stays long (a loaded system, an "
                                "emulator), no retry helps there";
const probe_case probe_cases[] = {
    {"pi_1_fits_both", {"7"}, {}, fits, retry_now_and_then, "", 0},
    {"pi_1_without_a_sensor_fits_both", {"8"}, {"DHT11_SIM_BOARD=pi1", "DHT11_SIM_SEED=9"}, fits, retry_now_and_then, "", 0},
    {"zero_fits_dht11_any_and_is_borderline_for_dht11", {"7"}, {"DHT11_SIM_BOARD=zero"}, any_borderline_for_dht11, use_any, "", 0},
    {"pi_2_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=pi2"}, any_too_fast_for_dht11, use_any, "", 0},
    {"pi_3_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=pi3"}, any_too_fast_for_dht11, use_any, "", 0},
    {"zero_2_w_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=zero2"}, any_too_fast_for_dht11, use_any, "", 0},
    {"pi_4_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=pi4"}, any_too_fast_for_dht11, use_any, "", 0},
    {"pi_4_32_bit_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=pi4-32"}, any_too_fast_for_dht11, use_any, "", 0},
    {"pi_5_fits_dht11_any_too_fast_for_dht11", {"7"}, {"DHT11_SIM_BOARD=pi5"}, any_too_fast_for_dht11, use_any, "", 0},
    {"fixed_poll_inside_both", {"7"}, {"DHT11_SIM_POLL_US=2.5"}, fits, retry_now_and_then, "", 0},
    {"fixed_poll_of_4_5_us_fits_dht11_any_too_slow_for_dht11", {"7"}, {"DHT11_SIM_POLL_US=4.5"}, any_too_slow_for_dht11, use_any, "", 0},
    {"fixed_poll_of_7_us_too_slow_for_both", {"7"}, {"DHT11_SIM_POLL_US=7"},
     "verdict: does not fit: polls are too slow for dht11 and dht11-any alike", unload, "", 1},
    // A preemption in one run of 25 in ten: the mean inside both windows, too few runs.
    {"preempted_borderline_for_both", {"7"}, {"DHT11_SIM_POLL_US=2", "DHT11_SIM_PREEMPT_PER_S=5000"},
     "verdict: borderline, with dht11 and dht11-any alike", compare_readings, "", 1},
    {"preempted_borderline_for_dht11_any_too_slow_for_dht11", {"7"}, {"DHT11_SIM_POLL_US=2", "DHT11_SIM_PREEMPT_PER_S=10000"},
     "verdict: borderline with dht11-any, and dht11 does not fit", compare_readings, "", 1},
    {"delay_that_does_not_wait", {"7"}, {"DHT11_SIM_NO_SLEEP=1"},
     "verdict: does not fit: the start low is too short", other_wiringpi, "", 1},
    {"start_high_far_too_long", {"7"}, {"DHT11_SIM_LATE_WAIT_US=300"},
     "verdict: does not fit: delayMicroseconds(40) lasts so long", probe_again, "", 1},
    {"no_gpio_access", {"7"}, {"DHT11_SIM_SETUP_FAIL=access"}, "", "", no_access, 1},
    {"no_gpio_access_returned", {"7"}, {"DHT11_SIM_SETUP_FAIL=access", "WIRINGPI_CODES=1"}, "", "", "", 1},
    {"no_board_before_usage", {}, {"DHT11_SIM_SETUP_FAIL=board"}, "", "", no_board, 1},
    {"missing_argument", {}, {}, "", "", "usage: dht11-probe PIN\n", 2},
    {"not_a_number", {"GPIO4"}, {}, "", "", "dht11-probe: not a pin number: 'GPIO4'\n", 2},
    {"pin_without_gpio", {"32"}, {}, "", "", "dht11-probe: pin 32 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n", 2},
};

class probe : public testing::TestWithParam<std::tuple<std::string, probe_case>> {};

TEST_P(probe, gives_its_verdict_and_exit_status)
{
    const probe_case& c = std::get<1>(GetParam());
    const process_result result = run(std::get<0>(GetParam()), c.args, c.env);
    const std::string verdict = line_of(result.out, "verdict: ");
    EXPECT_EQ(verdict.substr(0, c.verdict.size()), c.verdict) << result.out;
    EXPECT_EQ(result.out.empty(), c.verdict.empty()) << result.out;
    if (!c.verdict.empty()) {  // every verdict says what to do, on the last line
        ASSERT_GT(result.out.size(), c.advice.size()) << result.out;
        EXPECT_EQ(result.out.substr(result.out.size() - c.advice.size() - 1), c.advice + "\n") << result.out;
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(probes, probe,
                         testing::Combine(testing::ValuesIn(split(DHT11_PROBES)), testing::ValuesIn(probe_cases)),
                         name_of);

// The probe's whole report on fixed polls with no spread, where every run
// of 25 polls lasts a known number of whole microseconds: each edge of
// dht11's window from both sides, and of dht11-any's (whose low edge is
// the shortest poll there is), a poll on an edge whose runs fall half on
// either side, and the 40 us high at its limit and past it.
struct probe_report {
    const char* name;
    std::string poll_us;
    std::string late_us;
    std::string start_high;  // the second line's figure
    std::string polls;  // the third line's figures
    std::string inside;  // of runs inside dht11's window
    std::string any_inside;  // inside dht11-any's
    std::string verdict;
    int status;
};

void PrintTo(const probe_report& c, std::ostream* os)
{
    *os << c.name;
}

const std::string any_fast = "fits dht11-any; polls are too fast for dht11 (every reading Invalid Data!!)";
const std::string any_borderline = "fits dht11-any; dht11 only in part (some readings Invalid Data!! or wrong)";
const std::string any_slow = "fits dht11-any; polls are too slow for dht11 (Invalid Data!! or a false 0.0/0.0)";
const std::string borderline_any = "borderline with dht11-any, and dht11 does not fit: some readings will be "
                                   "Invalid Data!! or wrong; retry, and compare readings";
const std::string slow = "does not fit: polls are too slow for dht11 and dht11-any alike, "
                         "so readings will be Invalid Data!!, wrong, or a false 0.0/0.0";
const std::string hidden = "does not fit: delayMicroseconds(40) lasts so long that the host still drives the line "
                           "when the sensor answers, so readings will be Invalid Data!!";
const std::string fitting = "fits: readings should decode right, with dht11 or dht11-any";
const probe_report probe_reports[] = {
    {"the_shortest_poll_on_dht11_anys_low_edge", "1.0", "0", "40", "1.00 us on average, 1.00 to 1.00", "0", "100", any_fast, 0},
    {"below_dht11s_low_edge", "1.68", "0", "40", "1.68 us on average, 1.68 to 1.68", "0", "100", any_fast, 0},
    {"on_dht11s_low_edge_half_the_runs_inside", "1.70", "0", "40", "1.70 us on average, 1.68 to 1.72", "50", "100", any_borderline, 0},
    {"above_dht11s_low_edge", "1.72", "0", "40", "1.72 us on average, 1.72 to 1.72", "100", "100", fitting, 0},
    {"below_dht11s_high_edge", "3.64", "0", "40", "3.64 us on average, 3.64 to 3.64", "100", "100", fitting, 0},
    // Runs of 91 us inside, 92 us outside: one in 20 long is exactly 95 %, fitting; 12 in 160, borderline.
    {"runs_exactly_at_the_95_percent_line", "3.642", "0", "40", "3.64 us on average, 3.64 to 3.68", "95", "100", fitting, 0},
    {"runs_just_below_the_95_percent_line", "3.643", "0", "40", "3.64 us on average, 3.64 to 3.68", "92", "100", any_borderline, 0},
    // A mean exactly on the high edge is not too slow: its runs judge it.
    {"mean_exactly_on_dht11s_high_edge", "3.65", "0", "40", "3.65 us on average, 3.64 to 3.68", "75", "100", any_borderline, 0},
    {"above_dht11s_high_edge", "3.68", "0", "40", "3.68 us on average, 3.68 to 3.68", "0", "100", any_slow, 0},
    {"below_dht11_anys_high_edge", "6.28", "0", "40", "6.28 us on average, 6.28 to 6.28", "0", "100", any_slow, 0},
    {"mean_exactly_on_dht11_anys_high_edge", "6.30", "0", "40", "6.30 us on average, 6.28 to 6.32", "0", "50", borderline_any, 1},
    {"above_dht11_anys_high_edge", "6.32", "0", "40", "6.32 us on average, 6.32 to 6.32", "0", "0", slow, 1},
    {"start_high_at_its_limit", "2.5", "30", "70", "2.50 us on average, 2.48 to 2.52", "100", "100", fitting, 0},
    {"start_high_past_its_limit", "2.5", "31", "71", "2.50 us on average, 2.48 to 2.52", "100", "100", hidden, 1},
};

class probe_figures : public testing::TestWithParam<std::tuple<std::string, probe_report>> {};

TEST_P(probe_figures, prints_what_it_measured_and_judges_it)
{
    const probe_report& c = std::get<1>(GetParam());
    const process_result result = run(std::get<0>(GetParam()), {"7"},
                                      {"DHT11_SIM_POLL_US=" + c.poll_us, "DHT11_SIM_SPREAD_US=0",
                                       "DHT11_SIM_LATE_WAIT_US=" + c.late_us});
    const std::string report = "delay(18):             18000 us (the sensor wakes on 18000)\n"
                               "delayMicroseconds(40): " + c.start_high + " us (the sensor's answer is hidden after 70)\n"
                               "one poll:              " + c.polls + " us over 160 runs of 25 polls\n"
                               "polls that decode:     1.70 to 3.65 us for dht11; " + c.inside + "% of runs inside\n"
                               "                       1.00 to 6.30 us for dht11-any; " + c.any_inside + "% of runs inside\n"
                               "verdict: " + c.verdict + "\n";
    EXPECT_EQ(result.out.substr(0, report.size()), report);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(probes, probe_figures,
                         testing::Combine(testing::ValuesIn(split(DHT11_PROBES)), testing::ValuesIn(probe_reports)),
                         name_of);

// The retry loop as the package ships it (app/read_dht11.sh), run against
// the board: it retries an invalid reading and a 0.0/0.0 one, and stops at
// once on any other failure with its status. It reads with dht11-any, or
// with dht11 where DHT11_PROGRAM names it. The README's and dht11(1)'s
// copies are generated from it (bench/figures.sh).
std::string shipped_loop()
{
    return source_text("app/read_dht11.sh");
}

// The programs a loop case runs with: its outcome is theirs alone.
enum class with { both, dht11_any, dht11 };

struct loop_case {
    const char* name;
    with programs;
    std::string pin;
    std::vector<std::string> env;
    int invalid_first;  // runs that read Invalid Data!! before one reads right
    std::string out;
    int status;
    int runs;
    std::string sleeps;  // the loop's pauses, one seconds figure a line
};

void PrintTo(const loop_case& c, std::ostream* os)
{
    *os << c.name;
}

// Each retry comes after a pause the sensor needs: a start signal within
// its rest after the last reading goes unanswered, so a retry without the
// pause reads Invalid Data!! again.
const std::string two_pauses = "2\n2\n";
const std::string four_pauses = two_pauses + two_pauses;
const loop_case loop_cases[] = {
    {"first_reading", with::both, "7", {}, 0, reading, 0, 1, ""},
    {"invalid_twice_then_a_reading", with::both, "7", {}, 2, reading, 0, 3, two_pauses},
    {"invalid_every_time_gives_up", with::both, "7", {}, 99, "", 1, 5, four_pauses},
    // Polls too slow for dht11's threshold: a false 0.0/0.0, which
    // dht11-any reads right.
    {"false_0_0_retried_then_given_up", with::dht11, "7", {"DHT11_SIM_POLL_US=6"}, 0, "", 1, 5, four_pauses},
    {"slow_polls_read_right", with::dht11_any, "7", {"DHT11_SIM_POLL_US=6"}, 0, reading, 0, 1, ""},
    {"sent_0_0_retried_then_given_up", with::both, "7", {"DHT11_SIM_TEMP=0.0", "DHT11_SIM_HUM=0.0"}, 0, "", 1, 5, four_pauses},
    {"no_gpio_access_stops_at_once", with::both, "7", {"DHT11_SIM_SETUP_FAIL=access"}, 0, "", 1, 1, ""},
    {"no_gpio_access_returned_stops_at_once", with::both, "7", {"DHT11_SIM_SETUP_FAIL=access", "WIRINGPI_CODES=1"}, 0, "", 1, 1, ""},
    {"no_board_stops_at_once", with::both, "7", {"DHT11_SIM_SETUP_FAIL=board"}, 0, "", 1, 1, ""},
    // wiringPi's debug lines come first: the loop judges the last line only.
    {"debug_lines_then_a_reading", with::both, "7", {"WIRINGPI_DEBUG=1"}, 0, reading, 0, 1, ""},
    {"debug_lines_invalid_twice_then_a_reading", with::both, "7", {"WIRINGPI_DEBUG=1"}, 2, reading, 0, 3, two_pauses},
    {"refused_pin_stops_at_once", with::both, "40", {}, 0, "", 2, 1, ""},
    // A Pi 2 and later polls in 1 us: dht11-any, the default, reads right
    // at once; dht11 reads Invalid Data!! at every try.
    {"pi_4_reads_right", with::dht11_any, "7", {"DHT11_SIM_BOARD=pi4"}, 0, reading, 0, 1, ""},
    {"pi_5_reads_right", with::dht11_any, "7", {"DHT11_SIM_BOARD=pi5"}, 0, reading, 0, 1, ""},
    {"zero_reads_right", with::dht11_any, "7", {"DHT11_SIM_BOARD=zero"}, 0, reading, 0, 1, ""},
    {"pi_4_invalid_every_time", with::dht11, "7", {"DHT11_SIM_BOARD=pi4"}, 0, "", 1, 5, four_pauses},
    {"named_dht11_any_reads_right", with::dht11_any, "7", {"DHT11_SIM_BOARD=pi4", "DHT11_PROGRAM=dht11-any"}, 0, reading, 0, 1, ""},
};

std::string file_text(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class readme_retry_loop : public testing::TestWithParam<std::tuple<std::string, loop_case>> {};

TEST_P(readme_retry_loop, retries_only_what_a_retry_can_mend)
{
    const std::string& program = std::get<0>(GetParam());
    const loop_case& c = std::get<1>(GetParam());
    const std::string loop = shipped_loop();
    ASSERT_NE(loop, "") << "no app/read_dht11.sh";
    // dht11, dht11-any and sleep as tests/fakes gives them: the board,
    // counted runs, and pauses that move the sensor's rest on in place of
    // waiting. The program under test is the fakes' dht11-any, the loop's
    // default, or their dht11, which DHT11_PROGRAM then names; the other
    // is none (a run of it fails the case).
    const scratch_folder folder("dht11-loop");
    ASSERT_NE(folder.path(), "");
    const std::string& dir = folder.path();
    std::string command;
    for (const std::string& word : split(DHT11_EMULATOR)) {
        command += word + " ";
    }
    std::vector<std::string> env = c.env;
    if (own_name(program) == "dht11-any") {
        env.insert(env.end(), {"FAKE_ANY_PROGRAM=" + command + program, "FAKE_PROGRAM=/bin/false"});
    } else {
        env.insert(env.end(), {"FAKE_PROGRAM=" + command + program, "FAKE_ANY_PROGRAM=/bin/false", "DHT11_PROGRAM=dht11"});
    }
    env.insert(env.end(), {"PATH=" DHT11_SOURCE_DIR "/tests/fakes:/usr/bin:/bin", "FAKE_RUNS=" + dir + "/runs",
                           "FAKE_INVALID_FIRST=" + std::to_string(c.invalid_first), "FAKE_SLEEPS=" + dir + "/sleeps",
                           "DHT11_SIM_REST_FILE=" + dir + "/rest"});
    const process_result result = run("/bin/sh", {"-c", loop + "read_dht11 " + c.pin}, env, output::pipe, false);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(file_text(dir + "/runs"), std::to_string(c.runs) + "\n");
    EXPECT_EQ(file_text(dir + "/sleeps"), c.sleeps);
}

// Each program with each case that is its.
std::vector<std::tuple<std::string, loop_case>> loop_runs()
{
    std::vector<std::tuple<std::string, loop_case>> runs;
    for (const std::string& program : split(DHT11_PROGRAMS)) {
        const with own = own_name(program) == "dht11-any" ? with::dht11_any : with::dht11;
        for (const loop_case& c : loop_cases) {
            if (c.programs == with::both || c.programs == own) {
                runs.emplace_back(program, c);
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(loops, readme_retry_loop, testing::ValuesIn(loop_runs()), name_of);

// A DHT11_PROGRAM that is neither program is refused in one line, with
// status 2, and nothing is run: not the programs, not what it names.
TEST(readme_retry_loop_setting, refuses_any_other_program_and_runs_nothing)
{
    const std::string loop = shipped_loop();
    ASSERT_NE(loop, "") << "no app/read_dht11.sh";
    const scratch_folder folder("dht11-loop");
    ASSERT_NE(folder.path(), "");
    const std::string& dir = folder.path();
    const std::string program = split(DHT11_PROGRAMS).front();
    for (const std::string& value : {std::string("python3"), std::string("dht11-sim"), std::string("/usr/bin/dht11"),
                                     std::string("DHT11"), std::string(" dht11"), "touch " + dir + "/ran"}) {
        const process_result result =
            run("/bin/sh", {"-c", loop + "read_dht11 7"},
                {"PATH=" DHT11_SOURCE_DIR "/tests/fakes:/usr/bin:/bin", "FAKE_RUNS=" + dir + "/runs",
                 "FAKE_PROGRAM=" + program, "DHT11_PROGRAM=" + value},
                output::pipe, false);
        EXPECT_EQ(result.out, "") << value;
        EXPECT_EQ(result.err, "read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '" + value + "'\n") << value;
        EXPECT_EQ(result.status, 2) << value;
        EXPECT_EQ(file_text(dir + "/runs"), "") << value << ": a program ran";
        EXPECT_TRUE(std::ifstream(dir + "/ran").fail()) << value << ": the setting ran";
    }
}

}  // namespace
