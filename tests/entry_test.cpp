// The entry: set-up first, the pin argument, the exit status.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "entry.h"
#include "probe.h"
#include "support.h"

namespace {

// The pin the read cycle drove, or none when no line was touched.
std::vector<std::int32_t> pins_driven()
{
    std::vector<std::int32_t> pins;
    for (const sim_call& call : recorded_calls()) {
        if (call.op == sim_op::pin_mode && call.value == 1) {
            pins.push_back(call.pin);
        }
    }
    return pins;
}

// What an argument gives: the pin the cycle drives, or a refusal with the
// line that says why and no GPIO call after set-up.
constexpr std::int32_t refused = INT32_MIN + 1;  // no test pin has this number

struct pin_case {
    const char* name;
    std::string arg;
    std::int32_t pin;
    std::string err = "";
};

void PrintTo(const pin_case& c, std::ostream* os)
{
    *os << c.name;
}

const pin_case pin_cases[] = {
    {"plain", "7", 7},
    {"blank_then_digits_then_text", " 12abc", 12},
    {"blanks_and_tabs_then_digits", "  \t7", 7},
    {"explicit_plus", "+7", 7},
    {"negative_goes_to_the_library", "-3", -3},
    {"leading_zeros", "007", 7},
    {"zero_then_letters_is_pin_0", "0x10", 0},
    {"highest_gpio_pin", "31", 31},
    {"lowest_extension_pin", "64", 64},
    {"int32_max", "2147483647", INT32_MAX},
    {"above_int32_clamps", "2147483648", INT32_MAX},
    {"int32_min", "-2147483648", INT32_MIN},
    {"below_int32_clamps", "-2147483649", INT32_MIN},
    {"beyond_64_bits_clamps", "99999999999999999999999", INT32_MAX},
    {"below_64_bits_clamps", "-99999999999999999999999", INT32_MIN},
    {"digits_then_non_ascii", "7\xc3\xa9", 7},
    {"100_kB_of_digits", std::string(100'000, '9'), INT32_MAX},
    {"100_kB_of_zeros_then_8", std::string(100'000, '0') + "8", 8},
    // Refused: no number, or a pin wiringPi maps to no GPIO.
    {"no_number", "abc", refused, "dht11: not a pin number: 'abc'\n"},
    {"option", "--help", refused, "dht11: not a pin number: '--help'\n"},
    {"name_of_a_gpio", "GPIO4", refused, "dht11: not a pin number: 'GPIO4'\n"},
    {"empty", "", refused, "dht11: not a pin number: ''\n"},
    {"white_space_only", " \t\n", refused, "dht11: not a pin number: ' \t\n'\n"},
    {"plus_alone", "+", refused, "dht11: not a pin number: '+'\n"},
    {"minus_alone", "-", refused, "dht11: not a pin number: '-'\n"},
    {"two_signs", "+-7", refused, "dht11: not a pin number: '+-7'\n"},
    {"non_ascii_bytes", "\xc3\xa9\xff" "7", refused, "dht11: not a pin number: '\xc3\xa9\xff" "7'\n"},
    {"first_pin_without_gpio", "32", refused, "dht11: pin 32 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n"},
    {"pin_40", " 40x", refused, "dht11: pin 40 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n"},
    {"last_pin_without_gpio", "+063", refused, "dht11: pin 63 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n"},
};

class entry_pin : public testing::TestWithParam<pin_case> {};

TEST_P(entry_pin, reads_the_pin_from_the_first_argument)
{
    const pin_case& c = GetParam();
    const bool sensor_pin = c.pin == 7;
    sim_board_reset(scripted_board(sensor_pin ? 7 : sim_no_sensor));
    use_script(dht11_answer({45, 0, 23, 0, 68}));
    const run_output result = run_entry({c.arg});
    EXPECT_EQ(result.err, c.err);
    if (c.pin == refused) {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_EQ(recorded_calls().size(), 1U) << "a GPIO call after set-up";
        EXPECT_EQ(recorded_calls()[0].op, sim_op::setup);
        return;
    }
    EXPECT_EQ(pins_driven(), std::vector<std::int32_t>{c.pin});
    EXPECT_EQ(result.status, sensor_pin ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(arguments, entry_pin, testing::ValuesIn(pin_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A whole run of the entry: set-up's result, the arguments, what it
// printed, its status and the pins it drove. Only set-up's -1 is a failure
// (wiringPi asked by WIRINGPI_CODES to return): both programs then end with
// 1, say nothing themselves, and neither look at the argument nor touch a
// line.
struct run_case {
    const char* name;
    std::int32_t setup_result;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::vector<std::int32_t> driven;
};

void PrintTo(const run_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string reading = "Temp = 23.0 *C, Hum = 45.0 %\n";
const run_case run_cases[] = {
    {"valid_reading_exits_0", 0, {"7"}, reading, "", 0, {7}},
    {"invalid_data_exits_1", 0, {"8"}, "Invalid Data!!\n", "", 1, {8}},
    {"further_arguments_are_ignored", 0, {"7", "8", "--help"}, reading, "", 0, {7}},
    {"missing_pin_prints_usage_after_setup", 0, {}, "", "usage: dht11 PIN\n", 2, {}},
    {"setup_failure_without_arguments", -1, {}, "", "", 1, {}},
    {"setup_failure_with_a_pin", -1, {"7"}, "", "", 1, {}},
    {"setup_failure_before_a_bad_argument", -1, {"abc"}, "", "", 1, {}},
    {"setup_failure_before_a_pin_without_gpio", -1, {"40"}, "", "", 1, {}},
    {"setup_failure_with_two_arguments", -1, {"7", "8"}, "", "", 1, {}},
    {"setup_minus_2_is_no_failure", -2, {"7"}, reading, "", 0, {7}},
    {"setup_1_is_no_failure", 1, {"7"}, reading, "", 0, {7}},
    {"setup_int32_max_is_no_failure", INT32_MAX, {"7"}, reading, "", 0, {7}},
};

class entry_run : public testing::TestWithParam<run_case> {};

TEST_P(entry_run, prints_exits_and_drives_as_set_up_and_arguments_say)
{
    const run_case& c = GetParam();
    sim_config config = scripted_board(7);
    config.setup_result = c.setup_result;
    sim_board_reset(config);
    use_script(dht11_answer({45, 0, 23, 0, 68}));
    const run_output result = run_entry(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(pins_driven(), c.driven);
    if (c.driven.empty()) {
        ASSERT_EQ(recorded_calls().size(), 1U) << "a GPIO call after set-up";
        EXPECT_EQ(recorded_calls()[0].op, sim_op::setup);
    }
}

INSTANTIATE_TEST_SUITE_P(runs, entry_run, testing::ValuesIn(run_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The probe's own start: set-up first, as dht11's, then its usage and pin
// lines under its own name; given a pin it measures that pin, wired or not,
// and only ever reads it. `measured` is the pin it reads, or none.
constexpr std::int32_t none = refused;  // no pin measured

struct probe_start_case {
    const char* name;
    std::int32_t setup_result;
    std::vector<std::string> args;
    std::string err;
    int status;
    std::int32_t measured;
};

void PrintTo(const probe_start_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string probe_pin_40 = "dht11-probe: pin 40 is no GPIO of the board (wiringPi pins 32 to 63 drive none)\n";
const probe_start_case probe_start_cases[] = {
    {"pi_1_fits", 0, {"7"}, "", 0, 7},
    {"a_pin_without_a_sensor_is_measured_too", 0, {"8"}, "", 0, 8},
    {"further_arguments_are_ignored", 0, {"7", "8", "--help"}, "", 0, 7},
    {"missing_pin_prints_usage_after_setup", 0, {}, "usage: dht11-probe PIN\n", 2, none},
    {"not_a_number", 0, {"abc"}, "dht11-probe: not a pin number: 'abc'\n", 2, none},
    {"pin_without_gpio", 0, {"40"}, probe_pin_40, 2, none},
    // dht11 hands these to wiringPi, which maps them to no line: the probe
    // would time nothing.
    {"negative_pin", 0, {"-1"}, "dht11-probe: pin -1 is no GPIO of the board (the probe times wiringPi pins 0 to 31)\n", 2, none},
    {"first_extension_pin", 0, {"64"}, "dht11-probe: pin 64 is no GPIO of the board (the probe times wiringPi pins 0 to 31)\n", 2, none},
    {"last_header_pin_is_measured", 0, {"31"}, "", 0, 31},
    {"pin_0_is_measured", 0, {"0"}, "", 0, 0},
    {"setup_failure_without_arguments", -1, {}, "", 1, none},
    {"setup_failure_with_a_pin", -1, {"7"}, "", 1, none},
    {"setup_failure_before_a_bad_argument", -1, {"abc"}, "", 1, none},
    {"setup_failure_before_a_pin_without_gpio", -1, {"40"}, "", 1, none},
    {"setup_minus_2_is_no_failure", -2, {"7"}, "", 0, 7},
    {"setup_int32_max_is_no_failure", INT32_MAX, {"7"}, "", 0, 7},
};

class probe_start : public testing::TestWithParam<probe_start_case> {};

TEST_P(probe_start, sets_up_reads_its_argument_and_only_ever_reads_the_pin)
{
    const probe_start_case& c = GetParam();
    sim_config config;  // a Pi 1, which the probe finds fitting
    config.record_calls = true;
    config.setup_result = c.setup_result;
    sim_board_reset(config);
    const run_output result = run_entry(c.args, dht11_probe_main);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status) << result.out;
    const std::vector<sim_call> calls = recorded_calls();
    ASSERT_GE(calls.size(), 1U);
    EXPECT_EQ(calls[0].op, sim_op::setup);
    if (c.measured == none) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(calls.size(), 1U) << "a GPIO call after set-up";
        return;
    }
    EXPECT_EQ(result.out.rfind("delay(18): ", 0), 0U) << result.out;
    ASSERT_GE(calls.size(), 2U);
    EXPECT_EQ(calls[1].op, sim_op::pin_mode);
    EXPECT_EQ(calls[1].value, 0);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_NE(calls[i].op, sim_op::write) << "call " << i;
        EXPECT_FALSE(calls[i].op == sim_op::pin_mode && calls[i].value != 0) << "call " << i;
        EXPECT_TRUE(calls[i].pin == c.measured || calls[i].op == sim_op::delay_ms || calls[i].op == sim_op::delay_us);
    }
}

INSTANTIATE_TEST_SUITE_P(arguments, probe_start, testing::ValuesIn(probe_start_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Help and version come before set-up, so that they answer where the GPIO
// device cannot be opened, and make no GPIO call at all.
TEST(probe, help_and_version_answer_before_setup_on_standard_output)
{
    for (const char* arg : {"-h", "--help", "-v", "--version"}) {
        SCOPED_TRACE(arg);
        sim_config config;
        config.record_calls = true;
        config.setup_result = -1;
        sim_board_reset(config);
        const run_output result = run_entry({arg, "7"}, dht11_probe_main);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const bool version = arg[1] == 'v' || arg[2] == 'v';
        EXPECT_EQ(result.out.rfind(version ? "dht11-probe " DHT11_VERSION "\n" : "Usage: dht11-probe PIN\n", 0), 0U)
            << result.out;
        EXPECT_EQ(recorded_calls().size(), 0U);
    }
}

// A delay(18) that returns early but not at once, as a sleep cut short by
// a signal (wiringPi does not resume it): 1 us short is already too short.
TEST(probe, a_delay_1_us_short_does_not_fit)
{
    sim_config config;
    config.poll_ns = 2500;
    config.spread_ns = 0;
    config.sleep_cut_ns = 1000;
    sim_board_reset(config);
    const run_output result = run_entry({"7"}, dht11_probe_main);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), "delay(18):             17999 us (the sensor wakes on 18000)\n");
    EXPECT_NE(result.out.find("\nverdict: does not fit: the start low is too short"), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 1);
}

}  // namespace
