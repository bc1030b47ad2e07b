// The built programs as processes on the simulated board: whole standard
// output and error, bytes and all, and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
// device, or nowhere (closed).
enum class output { pipe, full, closed };

// Runs `program` with `args` in an environment of `env` alone.
process_result run(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, output stdout_to)
{
    std::vector<std::string> command = split(DHT11_EMULATOR);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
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
    } else if (stdout_to == output::full) {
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

const scenario scenarios[] = {
    {"default_reading", {"7"}, {}, reading, "", 0},
    {"chosen_reading_with_decimals", {"7"}, {"DHT11_SIM_TEMP=21.5", "DHT11_SIM_HUM=38.12"},
     "Temp = 21.5 *C, Hum = 38.12 %\n", "", 0},
    {"sensor_on_another_pin", {"3"}, {"DHT11_SIM_PIN=3"}, reading, "", 0},
    {"pi_4_polls_too_fast", {"7"}, {"DHT11_SIM_BOARD=pi4"}, invalid, "", 1},
    {"pi_5_polls_too_fast", {"7"}, {"DHT11_SIM_BOARD=pi5"}, invalid, "", 1},
    {"measured_sensor", {"7"}, {"DHT11_SIM_SENSOR=measured"}, reading, "", 0},
    {"unknown_board", {"7"}, {"DHT11_SIM_BOARD=pi9"}, "",
     "simulated board: bad DHT11_SIM_BOARD: expects one of pi1, zero, pi2, pi3, pi4, pi4-32, pi5\n", 2},
    {"no_sensor", {"7"}, {"DHT11_SIM_PIN=none"}, invalid, "", 1},
    {"wrong_pin", {"8"}, {}, invalid, "", 1},
    {"wrong_checksum", {"7"}, {"DHT11_SIM_CHECKSUM=69"}, invalid, "", 1},
    {"line_stuck_low", {"7"}, {"DHT11_SIM_STUCK_LOW=1"}, invalid, "", 1},
    {"start_signal_too_short_for_the_sensor", {"7"}, {"DHT11_SIM_START_MS=19"}, invalid, "", 1},
    {"start_signal_just_long_enough", {"7"}, {"DHT11_SIM_START_MS=18"}, reading, "", 0},
    {"glitch_in_a_bit", {"7"}, {"DHT11_SIM_GLITCH_BIT=5"}, invalid, "", 1},
    {"setup_failure", {"7"}, {"DHT11_SIM_SETUP_FAIL=1"}, "", "", 1},
    {"setup_failure_without_argument", {}, {"DHT11_SIM_SETUP_FAIL=1"}, "", "", 1},
    {"missing_argument", {}, {}, "", "usage: dht11 PIN\n", 2},
    {"extra_arguments_ignored", {"7", "8"}, {}, reading, "", 0},
    {"bad_setting_malformed", {"7"}, {"DHT11_SIM_POLL_US=fast"}, "",
     "simulated board: bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000\n", 2},
    {"bad_setting_out_of_range", {"7"}, {"DHT11_SIM_POLL_US=0.5"}, "",
     "simulated board: bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000\n", 2},
    {"bad_reading", {"7"}, {"DHT11_SIM_TEMP=256.0"}, "",
     "simulated board: bad DHT11_SIM_TEMP: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0\n", 2},
    {"bad_pin_setting", {"7"}, {"DHT11_SIM_PIN=-1"}, "",
     "simulated board: bad DHT11_SIM_PIN: expects a pin from 0 to 63, or none\n", 2},
    {"unknown_setting", {"7"}, {"DHT11_SIM_POLL=3"}, "", "simulated board: unknown setting DHT11_SIM_POLL\n", 2},
    {"bad_seed_too_large", {"7"}, {"DHT11_SIM_SEED=18446744073709551616"}, "",
     "simulated board: bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615\n", 2},
    {"largest_seed", {"7"}, {"DHT11_SIM_SEED=18446744073709551615"}, reading, "", 0},
    // A line that cannot be written is no success, whichever line it was.
    {"reading_to_a_full_disk", {"7"}, {}, "", full, 1, output::full},
    {"invalid_data_to_a_full_disk", {"8"}, {}, "", full, 1, output::full},
    {"reading_to_a_closed_output", {"7"}, {}, "", closed, 1, output::closed},
    {"invalid_data_to_a_closed_output", {"8"}, {}, "", closed, 1, output::closed},
    {"bad_setting_before_usage", {}, {"DHT11_SIM_SEED=x"}, "",
     "simulated board: bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615\n", 2},
};

class end_to_end : public testing::TestWithParam<std::tuple<std::string, scenario>> {};

TEST_P(end_to_end, prints_exactly_and_exits_with_the_status)
{
    const std::string& program = std::get<0>(GetParam());
    const scenario& s = std::get<1>(GetParam());
    const process_result result = run(program, s.args, s.env, s.stdout_to);
    EXPECT_EQ(result.out, s.out);
    EXPECT_EQ(result.err, s.err);
    EXPECT_EQ(result.status, s.status);
}

INSTANTIATE_TEST_SUITE_P(
    programs, end_to_end, testing::Combine(testing::ValuesIn(split(DHT11_PROGRAMS)), testing::ValuesIn(scenarios)),
    [](const auto& param_info) {
        const std::string& program = std::get<0>(param_info.param);
        std::string name = program.substr(program.rfind('/') + 1) + "_" + std::get<1>(param_info.param).name;
        for (char& c : name) {
            c = (c == '-') ? '_' : c;
        }
        return name;
    });

}  // namespace
