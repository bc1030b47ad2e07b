// The board's settings parser, in process: each setting at the edges of its
// range as the board's table gives them (the last value taken and the first
// refused; dht11_docs writes docs/board.md's table from it), and its default;
// what a value sets, values too large for
// their field that must not wrap into it, and the one line a refused one
// prints. A few end-to-end rows in e2e_test.cpp show the same lines from
// the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "scratch.h"
#include "support.h"

namespace {

using holds = bool (*)(const sim_config&);

struct setting_case {
    const char* assignment;  // NAME=VALUE
    holds taken;  // what the value sets; nullptr where it is refused
    const char* refusal;  // what a refused value prints after "simulated board: "
};

const std::string max64 = "18446744073709551615";

#define SETS(condition) [](const sim_config& c) { return condition; }

const setting_case cases[] = {
    {"DHT11_SIM_PIN=0", SETS(c.sensor_pin == 0), nullptr},
    {"DHT11_SIM_PIN=63", SETS(c.sensor_pin == 63), nullptr},
    {"DHT11_SIM_PIN=none", SETS(c.sensor_pin == sim_no_sensor), nullptr},
    {"DHT11_SIM_PIN=64", nullptr, "bad DHT11_SIM_PIN: expects a pin from 0 to 63, or none"},
    {"DHT11_SIM_PIN=18446744073709551615", nullptr, "bad DHT11_SIM_PIN: expects a pin from 0 to 63, or none"},
    {"DHT11_SIM_PIN=-1", nullptr, "bad DHT11_SIM_PIN: expects a pin from 0 to 63, or none"},
    {"DHT11_SIM_PIN=4294967303", nullptr, "bad DHT11_SIM_PIN: expects a pin from 0 to 63, or none"},  // 2^32 + 7
    {"DHT11_SIM_TEMP=255.255", SETS(c.temperature[0] == 255 && c.temperature[1] == 255), nullptr},
    {"DHT11_SIM_TEMP=0.0", SETS(c.temperature[0] == 0 && c.temperature[1] == 0), nullptr},
    {"DHT11_SIM_TEMP=23.256", nullptr,
     "bad DHT11_SIM_TEMP: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0"},
    {"DHT11_SIM_TEMP=023.0", nullptr,
     "bad DHT11_SIM_TEMP: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0"},
    // A decimal byte is a number, not digits after a point: 23.05 would be read as 23.5.
    {"DHT11_SIM_TEMP=23.05", nullptr, "bad DHT11_SIM_TEMP: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0"},
    {"DHT11_SIM_TEMP=23.0", SETS(c.temperature[0] == 23 && c.temperature[1] == 0), nullptr},
    {"DHT11_SIM_TEMP=279.0", nullptr, "bad DHT11_SIM_TEMP: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 23.0"},  // 256 + 23: wraps to 23 in a byte
    {"DHT11_SIM_HUM=38.12", SETS(c.humidity[0] == 38 && c.humidity[1] == 12), nullptr},
    {"DHT11_SIM_HUM=256.0", nullptr,
     "bad DHT11_SIM_HUM: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 45.0"},
    {"DHT11_SIM_HUM=45.00", nullptr,
     "bad DHT11_SIM_HUM: expects INTEGRAL.DECIMAL, two whole numbers from 0 to 255 such as 45.0"},
    {"DHT11_SIM_CHECKSUM=0", SETS(c.checksum == 0), nullptr},
    {"DHT11_SIM_CHECKSUM=255", SETS(c.checksum == 255), nullptr},
    {"DHT11_SIM_CHECKSUM=256", nullptr, "bad DHT11_SIM_CHECKSUM: expects a checksum byte from 0 to 255"},
    {"DHT11_SIM_CHECKSUM=324", nullptr, "bad DHT11_SIM_CHECKSUM: expects a checksum byte from 0 to 255"},  // 256 + 68
    {"DHT11_SIM_CHECKSUM=18446744073709551615", nullptr, "bad DHT11_SIM_CHECKSUM: expects a checksum byte from 0 to 255"},
    {"DHT11_SIM_BOARD=pi1", SETS(std::string(c.profile->name) == "pi1"), nullptr},
    {"DHT11_SIM_BOARD=pi4-32", SETS(std::string(c.profile->name) == "pi4-32"), nullptr},
    {"DHT11_SIM_BOARD=cm4", SETS(std::string(c.profile->name) == "pi4"), nullptr},
    {"DHT11_SIM_GAPS=0", SETS(!c.gaps), nullptr},
    {"DHT11_SIM_GAPS=1", SETS(c.gaps), nullptr},
    {"DHT11_SIM_GAPS=2", nullptr, "bad DHT11_SIM_GAPS: expects 0 or 1"},
    {"DHT11_SIM_GAPS=18446744073709551615", nullptr, "bad DHT11_SIM_GAPS: expects 0 or 1"},
    {"DHT11_SIM_POLL_US=1.0", SETS(c.poll_ns == 1000), nullptr},
    {"DHT11_SIM_POLL_US=1000", SETS(c.poll_ns == 1'000'000), nullptr},
    {"DHT11_SIM_POLL_US=2.345", SETS(c.poll_ns == 2345), nullptr},
    {"DHT11_SIM_POLL_US=0.999", nullptr, "bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000"},
    {"DHT11_SIM_POLL_US=1000.001", nullptr, "bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000"},
    {"DHT11_SIM_POLL_US=2.5000", nullptr, "bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000"},
    {"DHT11_SIM_POLL_US=fast", nullptr, "bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000"},
    {"DHT11_SIM_POLL_US=18446744073709552", nullptr, "bad DHT11_SIM_POLL_US: expects microseconds from 1.0 to 1000"},
    {"DHT11_SIM_SPREAD_US=0", SETS(c.spread_ns == 0), nullptr},
    {"DHT11_SIM_SPREAD_US=100", SETS(c.spread_ns == 100'000), nullptr},
    {"DHT11_SIM_SPREAD_US=100.001", nullptr, "bad DHT11_SIM_SPREAD_US: expects microseconds from 0 to 100"},
    {"DHT11_SIM_SENSOR=measured", SETS(c.sensor == sim_sensor_kind::measured), nullptr},
    {"DHT11_SIM_SENSOR=datasheet", SETS(c.sensor == sim_sensor_kind::datasheet), nullptr},
    {"DHT11_SIM_SENSOR=any", SETS(c.sensor == sim_sensor_kind::any), nullptr},
    {"DHT11_SIM_SENSOR=dht22", nullptr, "bad DHT11_SIM_SENSOR: expects one of any, datasheet, measured"},
    {"DHT11_SIM_PREEMPT_PER_S=1000000", SETS(c.preempt_per_s == 1'000'000), nullptr},
    {"DHT11_SIM_PREEMPT_PER_S=0", SETS(c.preempt_per_s == 0), nullptr},
    {"DHT11_SIM_PREEMPT_PER_S=1000001", nullptr, "bad DHT11_SIM_PREEMPT_PER_S: expects a rate from 0 to 1000000 per second"},
    {"DHT11_SIM_PREEMPT_PER_S=18446744073709551615", nullptr,
     "bad DHT11_SIM_PREEMPT_PER_S: expects a rate from 0 to 1000000 per second"},
    // Values that, wrapped at 2^64, would land inside their own range: 5,
    // 5 ns (0.005 us) and 1 ms.
    {"DHT11_SIM_PREEMPT_PER_S=18446744073709551621", nullptr,
     "bad DHT11_SIM_PREEMPT_PER_S: expects a rate from 0 to 1000000 per second"},
    {"DHT11_SIM_PREEMPT_US=18446744073709551.621", nullptr, "bad DHT11_SIM_PREEMPT_US: expects microseconds from 0 to 1000000"},
    {"DHT11_SIM_START_MS=18446744073710.551616", nullptr, "bad DHT11_SIM_START_MS: expects milliseconds from 1 to 1000"},
    {"DHT11_SIM_PREEMPT_US=0", SETS(c.preempt_ns == 0), nullptr},
    {"DHT11_SIM_PREEMPT_US=1000000", SETS(c.preempt_ns == 1'000'000'000), nullptr},
    {"DHT11_SIM_PREEMPT_US=1000000.001", nullptr, "bad DHT11_SIM_PREEMPT_US: expects microseconds from 0 to 1000000"},
    {"DHT11_SIM_PREEMPT_US=18446744073709551.615", nullptr, "bad DHT11_SIM_PREEMPT_US: expects microseconds from 0 to 1000000"},
    {"DHT11_SIM_START_MS=1", SETS(c.start_min_ns == 1'000'000), nullptr},
    {"DHT11_SIM_START_MS=18.000001", SETS(c.start_min_ns == 18'000'001), nullptr},
    {"DHT11_SIM_START_MS=1000", SETS(c.start_min_ns == 1'000'000'000), nullptr},
    {"DHT11_SIM_START_MS=0.999999", nullptr, "bad DHT11_SIM_START_MS: expects milliseconds from 1 to 1000"},
    {"DHT11_SIM_START_MS=0", nullptr, "bad DHT11_SIM_START_MS: expects milliseconds from 1 to 1000"},
    {"DHT11_SIM_START_MS=1000.000001", nullptr, "bad DHT11_SIM_START_MS: expects milliseconds from 1 to 1000"},
    {"DHT11_SIM_START_MS=18446744073710", nullptr, "bad DHT11_SIM_START_MS: expects milliseconds from 1 to 1000"},
    {"DHT11_SIM_GLITCH_BIT=0", SETS(c.glitch_bit == 0), nullptr},
    {"DHT11_SIM_GLITCH_BIT=39", SETS(c.glitch_bit == 39), nullptr},
    {"DHT11_SIM_GLITCH_BIT=40", nullptr, "bad DHT11_SIM_GLITCH_BIT: expects a frame bit from 0 to 39"},
    {"DHT11_SIM_GLITCH_BIT=4294967301", nullptr, "bad DHT11_SIM_GLITCH_BIT: expects a frame bit from 0 to 39"},
    {"DHT11_SIM_GLITCH_BIT=18446744073709551615", nullptr, "bad DHT11_SIM_GLITCH_BIT: expects a frame bit from 0 to 39"},
    {"DHT11_SIM_GLITCH_US=0.1", SETS(c.glitch_ns == 100), nullptr},
    {"DHT11_SIM_GLITCH_US=20", SETS(c.glitch_ns == 20'000), nullptr},
    {"DHT11_SIM_GLITCH_US=0.099", nullptr, "bad DHT11_SIM_GLITCH_US: expects microseconds from 0.1 to 20"},
    {"DHT11_SIM_GLITCH_US=20.001", nullptr, "bad DHT11_SIM_GLITCH_US: expects microseconds from 0.1 to 20"},
    {"DHT11_SIM_STUCK_LOW=1", SETS(c.stuck_low), nullptr},
    {"DHT11_SIM_STUCK_LOW=0", SETS(!c.stuck_low), nullptr},
    {"DHT11_SIM_STUCK_LOW=2", nullptr, "bad DHT11_SIM_STUCK_LOW: expects 0 or 1"},
    {"DHT11_SIM_SETUP_FAIL=0", SETS(c.setup_failure == sim_setup_failure::none), nullptr},
    {"DHT11_SIM_SETUP_FAIL=board", SETS(c.setup_failure == sim_setup_failure::board_unknown), nullptr},
    {"DHT11_SIM_SETUP_FAIL=access", SETS(c.setup_failure == sim_setup_failure::no_gpio_access), nullptr},
    {"DHT11_SIM_SETUP_FAIL=1", nullptr, "bad DHT11_SIM_SETUP_FAIL: expects 0, board or access"},
    {"DHT11_SIM_SETUP_FAIL=acces", nullptr, "bad DHT11_SIM_SETUP_FAIL: expects 0, board or access"},
    {"DHT11_SIM_LATE_WAIT_US=0", SETS(c.late_wait_ns == 0), nullptr},
    {"DHT11_SIM_LATE_WAIT_US=30.5", SETS(c.late_wait_ns == 30'500), nullptr},
    {"DHT11_SIM_LATE_WAIT_US=1000", SETS(c.late_wait_ns == 1'000'000), nullptr},
    {"DHT11_SIM_LATE_WAIT_US=1000.001", nullptr, "bad DHT11_SIM_LATE_WAIT_US: expects microseconds from 0 to 1000"},
    {"DHT11_SIM_NO_SLEEP=1", SETS(c.no_sleep), nullptr},
    {"DHT11_SIM_NO_SLEEP=0", SETS(!c.no_sleep), nullptr},
    {"DHT11_SIM_NO_SLEEP=2", nullptr, "bad DHT11_SIM_NO_SLEEP: expects 0 or 1"},
    {"DHT11_SIM_SEED=0", SETS(c.seed == 0), nullptr},
    {"DHT11_SIM_SEED=18446744073709551615", SETS(c.seed == UINT64_MAX), nullptr},
    {"DHT11_SIM_SEED=18446744073709551616", nullptr,
     "bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615"},
    {"DHT11_SIM_SEED=5x", nullptr, "bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615"},
    {"DHT11_SIM_SEED=+5", nullptr, "bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615"},
    {"DHT11_SIM_SEED=", nullptr, "bad DHT11_SIM_SEED: expects a whole number from 0 to 18446744073709551615"},
    // Names: only the board's own, whole.
    {"DHT11_SIM_PINS=3", nullptr, "unknown setting DHT11_SIM_PINS"},
    {"DHT11_SIM_PI=3", nullptr, "unknown setting DHT11_SIM_PI"},
    {"DHT11_SIM_POLL=3", nullptr, "unknown setting DHT11_SIM_POLL"},
    // wiringPi's own variables count as set whatever their value.
    {"WIRINGPI_CODES=", SETS(c.wiringpi_codes && !c.wiringpi_debug), nullptr},
    {"WIRINGPI_DEBUG=0", SETS(c.wiringpi_debug && !c.wiringpi_codes), nullptr},
};

#undef SETS

TEST(board_settings, each_value_sets_what_it_says_or_is_refused_in_one_line)
{
    for (const setting_case& row : cases) {
        const std::string assignment = row.assignment;
        const std::string name = assignment.substr(0, assignment.find('='));
        sim_config config;
        const run_output read = settings_with(name, assignment.substr(name.size() + 1), &config);
        const bool taken = read.status == 1;
        const std::string& said = read.err;
        if (row.taken != nullptr) {
            EXPECT_TRUE(taken) << assignment << ": " << said;
            EXPECT_TRUE(taken && row.taken(config)) << assignment;
            EXPECT_EQ(said, "") << assignment;
        } else {
            EXPECT_FALSE(taken) << assignment;
            EXPECT_EQ(said, std::string("simulated board: ") + row.refusal + "\n") << assignment;
        }
    }
}

// `number` moved by one unit in its last of `places` decimals, up (+1) or
// down (-1), as text: "1.0" and 3 places down give "0.999". Digits as
// text, so that 18446744073709551615 goes one past.
std::string one_unit(const std::string& number, std::size_t places, int by)
{
    const std::size_t point = number.find('.');
    std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    fraction.resize(places, '0');
    std::string digits = number.substr(0, point) + fraction;
    if (by < 0 && digits.find_first_not_of('0') == std::string::npos) {
        return "-" + one_unit(std::string(places == 0 ? "0" : "0." + std::string(places, '0')), places, 1);
    }
    for (std::size_t i = digits.size(); i-- > 0;) {
        const char wraps = by > 0 ? '9' : '0';
        if (digits[i] != wraps) {
            digits[i] = static_cast<char>(digits[i] + by);
            break;
        }
        digits[i] = by > 0 ? '0' : '9';
        if (i == 0) {
            digits.insert(0, "1");  // only up: down stopped at zero above
        }
    }
    digits.insert(0, places + 1 > digits.size() ? places + 1 - digits.size() : 0, '0');
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - places - 1));
    return places == 0 ? digits : digits.insert(digits.size() - places, ".");
}

// The board's settings read from an environment of `variable`=`value`
// alone, into storage zeroed first so that two configs compare byte for
// byte, padding included; the seed, each run's own, left out.
struct read_config {
    bool taken;
    alignas(sim_config) unsigned char bytes[sizeof(sim_config)];
};
read_config config_with(const std::string& variable, const std::string& value)
{
    read_config read = {false, {}};
    sim_config* config = new (read.bytes) sim_config;
    read.taken = variable.empty() ? sim_config_from_env(config) : settings_with(variable, value, config).status == 1;
    config->seed = 0;
    return read;
}

// Each row of the board's table is what the board does: both ends of its
// range taken and one step past either refused (a step: one in the last
// decimal the value may have), and the message of a bad value quotes that
// range; a reading's bytes each from 0 to 255; each of a value's names
// taken; the default the docs show, where it is a value, read back sets
// nothing the unset board lacks (the rest file's, "none", is a path like
// any other).
TEST(board_settings, each_rows_range_and_default_are_the_boards)
{
    const read_config unset = config_with("", "");
    ASSERT_TRUE(unset.taken);
    for (const sim_setting& row : sim_settings) {
        const std::string variable = std::string("DHT11_SIM_") + row.name;
        const std::string expects = row.expects;
        std::vector<std::string> taken;
        std::vector<std::string> refused;
        if (row.lowest != nullptr) {
            const auto places = static_cast<std::size_t>(sim_decimals(row.kind));
            taken = {row.lowest, row.highest};
            refused = {one_unit(row.lowest, places, -1), one_unit(row.highest, places, 1)};
            const std::string range = std::string(row.lowest) + " to " + row.highest;
            EXPECT_TRUE(expects.find("from " + range) != std::string::npos || (range == "0 to 1" && expects == "0 or 1"))
                << variable << " expects " << expects << ", its range " << range;
        } else if (row.kind == sim_value::reading) {
            taken = {"0.0", "255.255"};
            refused = {"256.0", "0.256"};
        }
        if (row.kind == sim_value::board) {
            for (const sim_profile& profile : sim_profiles) {
                taken.emplace_back(profile.name);
            }
            for (const sim_profile_alias& alias : sim_profile_aliases) {
                taken.emplace_back(alias.name);
            }
        }
        for (std::string names = row.names != nullptr ? row.names : ""; !names.empty();) {
            const std::string name = names.substr(0, names.find(' '));
            names.erase(0, name.size() + 1);
            taken.push_back(name);
            refused.push_back(name + "s");
            EXPECT_NE(expects.find(name), std::string::npos) << variable << " expects " << expects;
        }
        EXPECT_FALSE(taken.empty() && row.kind != sim_value::path) << variable << ": nothing taken";
        for (const std::string& value : taken) {
            EXPECT_TRUE(config_with(variable, value).taken) << variable << "=" << value;
        }
        for (const std::string& value : refused) {
            EXPECT_FALSE(config_with(variable, value).taken) << variable << "=" << value;
        }
        const std::string fallback = setting_default(row);
        const read_config with_default = config_with(variable, fallback);
        if (with_default.taken && row.kind != sim_value::path) {
            EXPECT_EQ(std::memcmp(with_default.bytes, unset.bytes, sizeof unset.bytes), 0)
                << variable << "=" << fallback << " is not the default";
        }
    }
}

// An unknown board is refused with every name the board knows.
TEST(board_settings, an_unknown_board_is_told_every_known_name)
{
    sim_config config;
    const run_output read = settings_with("DHT11_SIM_BOARD", "pi9", &config);
    EXPECT_NE(read.status, 1);
    EXPECT_EQ(read.err, "simulated board: bad DHT11_SIM_BOARD: expects one of " + board_names("") + "\n");
}

// Unset, every setting keeps the board's default, but for the seed: each
// run draws its own, as a real board differs from run to run.
TEST(board_settings, nothing_set_leaves_the_defaults_and_draws_a_seed_a_run)
{
    sim_config config;
    ASSERT_TRUE(sim_config_from_env(&config));
    const sim_config defaults;
    EXPECT_EQ(config.sensor_pin, defaults.sensor_pin);
    EXPECT_EQ(config.profile, defaults.profile);
    EXPECT_EQ(config.poll_ns, defaults.poll_ns);
    EXPECT_EQ(config.checksum, defaults.checksum);
    EXPECT_EQ(config.rest_file, nullptr);
    EXPECT_EQ(config.rested_ns, sim_sensor_rest_ns) << "no rest file: the sensor has rested";
    EXPECT_FALSE(config.wiringpi_codes || config.wiringpi_debug);
    sim_config next;
    ASSERT_TRUE(sim_config_from_env(&next));
    EXPECT_NE(next.seed, config.seed);
}

// The seed is the run's wherever it stands among the settings: one read
// after it leaves it as one read before it does.
TEST(board_settings, the_seed_holds_wherever_it_stands_among_the_settings)
{
    char seed[] = "DHT11_SIM_SEED=5";
    char pin[] = "DHT11_SIM_PIN=3";
    char* orders[][3] = {{seed, pin, nullptr}, {pin, seed, nullptr}};
    char** const kept = environ;
    for (auto& order : orders) {
        environ = order;
        sim_config config;
        const bool taken = sim_config_from_env(&config);
        environ = kept;
        EXPECT_TRUE(taken) << order[0];
        EXPECT_EQ(config.seed, 5U) << order[0] << " first";
        EXPECT_EQ(config.sensor_pin, 3) << order[0] << " first";
    }
}

// The rest file carries the sensor's rest from run to run: none yet, it
// has rested; else the ns the last run left there, or a refusal.
TEST(board_settings, a_rest_file_gives_the_rest_the_last_run_left)
{
    const scratch_folder folder("dht11-rest");
    ASSERT_NE(folder.path(), "");
    const std::string path = folder.path() + "/rest";
    const std::string refusal = "simulated board: bad DHT11_SIM_REST_FILE: " + path +
                                " holds no rest in ns from 0 to 1000000000000000000\n";
    const struct {
        const char* holds;  // nullptr: no file
        std::int64_t rested_ns;  // -1: refused
    } files[] = {
        {nullptr, sim_sensor_rest_ns}, {"250000000\n", 250'000'000}, {"0", 0},
        {"1000000000000000000\n", 1'000'000'000'000'000'000}, {"1000000000000000001\n", -1},
        {"", -1}, {"-5\n", -1}, {"2.5\n", -1}, {"5 6\n", -1},
    };
    for (const auto& c : files) {
        std::remove(path.c_str());
        if (c.holds != nullptr) {
            std::FILE* file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs(c.holds, file);
            std::fclose(file);
        }
        sim_config config;
        const run_output read = settings_with("DHT11_SIM_REST_FILE", path, &config);
        const std::string shown = c.holds == nullptr ? "no file" : c.holds;
        EXPECT_EQ(read.status, c.rested_ns >= 0 ? 1 : 0) << shown;
        EXPECT_EQ(read.err, c.rested_ns >= 0 ? "" : refusal) << shown;
        if (c.rested_ns >= 0) {
            EXPECT_EQ(config.rested_ns, c.rested_ns) << shown;
            EXPECT_EQ(std::string(config.rest_file), path);
        }
    }
}

}  // namespace
