// Shared helpers: a fresh board per test, waveforms, captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "dht11.h"
#include "entry.h"

// A board whose polls last exactly 1 us, so that a phase of N us lasts N
// polls, with every call recorded.
inline sim_config scripted_board(std::int32_t pin = 7)
{
    sim_config config;
    config.sensor_pin = pin;
    config.poll_ns = 1000;
    config.spread_ns = 0;
    config.record_calls = true;
    return config;
}

// The line after release, built phase by phase in microseconds.
struct waveform {
    std::vector<sim_segment> segments;

    waveform& then(std::uint8_t level, std::int64_t us)
    {
        segments.push_back({level, us * 1000});
        return *this;
    }
    waveform& high(std::int64_t us) { return then(1, us); }
    waveform& low(std::int64_t us) { return then(0, us); }
};

// A DHT11's answer carrying `frame`, in polls of a board whose poll takes
// about 2.7 us: the wait, the answering low and high, 40 bits of a low of
// `low_polls` and a high of `zero_polls` or `one_polls`, the closing low.
inline waveform dht11_answer(const std::vector<int>& frame, std::int64_t zero_polls = 10,
                             std::int64_t one_polls = 26, std::int64_t low_polls = 19)
{
    waveform line;
    line.high(11).low(30).high(30);
    for (int byte : frame) {
        for (int bit = 7; bit >= 0; --bit) {
            line.low(low_polls).high(((byte >> bit) & 1) != 0 ? one_polls : zero_polls);
        }
    }
    line.low(19);
    return line;
}

inline void use_script(const waveform& line)
{
    sim_board_script(line.segments.data(), line.segments.size());
}

inline std::vector<sim_call> recorded_calls()
{
    std::size_t count = 0;
    const sim_call* calls = sim_board_calls(&count);
    return {calls, calls + count};
}

struct run_output {
    int status;
    std::string out;
    std::string err;
};

template <typename Run>
run_output capture(Run run)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run();
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
}

// Every call of one read cycle on a fresh board, with the virtual time it came at.
inline std::vector<sim_call> read_cycle_calls(sim_config config, std::int32_t pin = 7)
{
    config.record_calls = true;
    sim_board_reset(config);
    capture([pin] { return dht11_read_val(pin); });
    return recorded_calls();
}

// An entry (dht11's, or the probe's) run in process with `args` after the
// program's name.
inline run_output run_entry(std::vector<std::string> args, int (*entry)(int, char**) = dht11_main)
{
    args.insert(args.begin(), "dht11");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return capture([&] { return entry(static_cast<int>(args.size()), argv.data()); });
}

// The board's settings read from an environment that has `variable` set
// to `value`: status 1 where they were taken, and what was printed.
inline run_output settings_with(const std::string& variable, const std::string& value, sim_config* config)
{
    EXPECT_EQ(setenv(variable.c_str(), value.c_str(), 1), 0);
    const run_output read = capture([config] { return sim_config_from_env(config) ? 1 : 0; });
    unsetenv(variable.c_str());
    return read;
}

// The names a board is known by, each between `quote`s: the profiles' and
// then, after "or", the aliases', as the board's tables give them.
inline std::string board_names(const std::string& quote)
{
    std::string profiles;
    for (const sim_profile& profile : sim_profiles) {
        profiles += quote + profile.name + quote + ", ";
    }
    std::string aliases;
    for (const sim_profile_alias& alias : sim_profile_aliases) {
        aliases += (aliases.empty() ? "" : ", ") + quote + alias.name + quote;
    }
    return profiles + "or " + aliases;
}

// A row's default: what sim_config{} holds,
// written as the setting takes it, or the row's words where it holds none.
inline std::string setting_default(const sim_setting& row)
{
    std::uint64_t value = 0;
    if (row.held == nullptr || !row.held(sim_config{}, &value)) {
        return row.unset;
    }
    switch (row.kind) {
    case sim_value::board:
        return sim_profiles[value].name;
    case sim_value::named: {
        std::istringstream names(row.names);
        std::string name;
        for (std::uint64_t i = 0; i <= value; ++i) {
            names >> name;
        }
        return name;
    }
    case sim_value::reading:
        return std::to_string(value >> 8U) + "." + std::to_string(value & 0xffU);
    case sim_value::micros:
    case sim_value::millis: {
        const int places = sim_decimals(row.kind);
        std::uint64_t unit = 1;
        for (int i = 0; i < places; ++i) {
            unit *= 10;
        }
        std::string fraction = std::to_string(value % unit);
        fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
        fraction.erase(fraction.find_last_not_of('0') + 1);
        return std::to_string(value / unit) + (fraction.empty() ? "" : "." + fraction);
    }
    case sim_value::pin:
        return value > std::stoull(row.highest) ? "none" : std::to_string(value);
    default:
        return std::to_string(value);
    }
}
