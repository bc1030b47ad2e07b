// The read cycle's fixed timing: the start signal, and the capture's limits
// in polls. The read cycle and the probe use these, and the tests drive the
// board with them; the read cycle's tests pin the values themselves.
#pragma once

#include <cstdint>

namespace read_cycle {

constexpr unsigned start_low_ms = 18;  // the sensor wakes on >= 18 ms low
constexpr unsigned start_high_us = 40;  // then driven high, and released
// Limits in polls, not microseconds: no clock is read. A poll is one read
// plus a wait of poll_wait_us. By the thresholds alone a poll may take
// 28/16 to 70/17 us (a 0's high lasts at most 28 us, a 1's 70); the two
// reads that close every phase narrow that to the window the board's sweep
// finds (dht11_docs, docs/figures.md), which app/probe.h holds.
constexpr unsigned poll_wait_us = 1;
constexpr std::uint8_t timeout_polls = 255;
constexpr std::uint8_t phase_limit = 85;  // phases 0 to 84
constexpr std::uint8_t first_data_phase = 4;
// The 40th bit is phase 82. A high at phase 84 would be a 41st bit with no
// slot in the frame store: it is timed like any phase but stored nowhere.
constexpr std::uint8_t last_data_phase = 82;
constexpr std::uint8_t zero_bit_max_polls = 16;  // 26-28 us high: 0; 70 us: 1

}  // namespace read_cycle
