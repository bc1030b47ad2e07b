// The entry: set-up first, the pin argument, the exit status.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "entry.h"
#include "probe.h"
#include "support.h"

namespace {

run_output run_entry(std::vector<std::string> args, int (*entry)(int, char**) = dht11_main)
{
    args.insert(args.begin(), "dht11");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return capture([&] { return entry(static_cast<int>(args.size()), argv.data()); });
}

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

TEST(entry, exit_status_is_the_read_cycles_result_code)
{
    sim_board_reset(scripted_board(7));
    use_script(dht11_answer({45, 0, 23, 0, 68}));
    const run_output valid = run_entry({"7"});
    EXPECT_EQ(valid.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    EXPECT_EQ(valid.status, 0);

    sim_board_reset(scripted_board(7));
    const run_output invalid = run_entry({"8"});
    EXPECT_EQ(invalid.out, "Invalid Data!!\n");
    EXPECT_EQ(invalid.status, 1);
}

TEST(entry, further_arguments_are_ignored)
{
    sim_board_reset(scripted_board(7));
    use_script(dht11_answer({45, 0, 23, 0, 68}));
    const run_output result = run_entry({"7", "8", "--help"});
    EXPECT_EQ(result.out, "Temp = 23.0 *C, Hum = 45.0 %\n");
    EXPECT_EQ(pins_driven(), std::vector<std::int32_t>{7});
}

// Both programs start the same way; where set-up returns -1 (wiringPi
// asked by WIRINGPI_CODES to return), they end with 1, say nothing
// themselves, and neither look at the argument nor touch a line.
TEST(entry, setup_failure_exits_1_printing_nothing_and_touching_no_line)
{
    for (auto* entry : {dht11_main, dht11_probe_main}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, {"7"}, {"abc"}, {"40"}, {"7", "8"}}) {
            sim_config config = scripted_board(7);
            config.setup_result = -1;
            sim_board_reset(config);
            const run_output result = run_entry(args, entry);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
            ASSERT_EQ(recorded_calls().size(), 1U);
            EXPECT_EQ(recorded_calls()[0].op, sim_op::setup);
        }
    }
}

TEST(entry, only_minus_1_from_setup_is_a_failure)
{
    for (const std::int32_t setup_result : {-2, 1, 0x7fffffff}) {
        sim_config config = scripted_board(7);
        config.setup_result = setup_result;
        sim_board_reset(config);
        use_script(dht11_answer({45, 0, 23, 0, 68}));
        EXPECT_EQ(run_entry({"7"}).out, "Temp = 23.0 *C, Hum = 45.0 %\n") << setup_result;
        sim_config pi1;  // a board the probe finds fitting
        pi1.setup_result = setup_result;
        sim_board_reset(pi1);
        EXPECT_EQ(run_entry({"7"}, dht11_probe_main).status, 0) << setup_result;
    }
}

TEST(entry, missing_pin_prints_usage_after_setup_and_exits_2)
{
    sim_board_reset(scripted_board(7));
    const run_output result = run_entry({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "usage: dht11 PIN\n");
    ASSERT_EQ(recorded_calls().size(), 1U);
    EXPECT_EQ(recorded_calls()[0].op, sim_op::setup);
}

// The probe may run on any pin, wired or not: it never drives a line.
TEST(probe, only_ever_reads_the_pin)
{
    sim_config config;
    config.record_calls = true;
    sim_board_reset(config);
    const run_output result = run_entry({"7"}, dht11_probe_main);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::vector<sim_call> calls = recorded_calls();
    ASSERT_GE(calls.size(), 2U);
    EXPECT_EQ(calls[1].op, sim_op::pin_mode);
    EXPECT_EQ(calls[1].value, 0);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_NE(calls[i].op, sim_op::write) << "call " << i;
        EXPECT_FALSE(calls[i].op == sim_op::pin_mode && calls[i].value != 0) << "call " << i;
        EXPECT_TRUE(calls[i].pin == 7 || calls[i].op == sim_op::delay_ms || calls[i].op == sim_op::delay_us);
    }
}

}  // namespace
