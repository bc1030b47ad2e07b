// One reading from a DHT11 temperature and humidity sensor.
#pragma once

#include <cstdint>

// The sensor's 40-bit frame, one byte (0-255) a slot: humidity integral and
// decimal part, temperature integral and decimal part, checksum.
extern std::int32_t dht11_val[5];

// Wakes the sensor on `pin`, captures and checks its frame, and prints the
// reading or "Invalid Data!!". Returns 0 for a valid reading written in
// full, 1 otherwise (invalid data, or the line could not be written).
// wiringPiSetup must have succeeded before.
std::int32_t dht11_read_val(std::int32_t pin);

// Judges the frame store after a capture that stored `bit_count` bits,
// prints and flushes the result line and returns the result code.
std::int32_t dht11_check_frame(std::uint8_t bit_count);
