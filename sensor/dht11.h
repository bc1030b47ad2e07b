// One reading from a DHT11 temperature and humidity sensor.
#pragma once

#include <cstdint>

// The sensor's 40-bit frame, one byte (0-255) a slot: humidity integral and
// decimal part, temperature integral and decimal part, checksum.
extern std::int32_t dht11_val[5];

// Wakes the sensor on `pin`, captures and checks its frame, and prints the
// reading or "Invalid Data!!". Returns 0 for a valid reading written in
// full, 1 otherwise (invalid data, or the line could not be written).
// wiringPiSetup must have succeeded before. A high of more than 16 polls
// is a 1 bit: right where a poll lasts what it does on a Pi 1.
std::int32_t dht11_read_val(std::int32_t pin);

// The same cycle, the same calls and the same lines, as dht11-any: a high
// of more polls than the bit's own low just before it is a 1, whatever a
// poll lasts. A low that ends at once (0 polls) leaves a 1 of any high of
// 1 poll or more; a low that times out ends the capture, as any phase does.
std::int32_t dht11_any_read_val(std::int32_t pin);

// Judges the frame store after a capture that stored `bit_count` bits,
// prints and flushes the result line and returns the result code;
// `program` names the program in the one line a failed write gives.
std::int32_t dht11_check_frame(const char* program, std::uint8_t bit_count);
