// libFuzzer: one read cycle on a scripted line, judged against what the
// line sent. The first byte's lowest bit picks what the rest is:
//   0  any line at all: each byte one level lasting that many polls, high
//      first, then low, and so on;
//   1  a sensor's answer carrying a frame: four data bytes, then the
//      checksum's error (the sensor sends the data's sum plus it), then one
//      byte a level as the sensor sends them - the wait, the answering low
//      and high, each bit's low and high, the closing low - and any more
//      levels after. Each level lasts its byte's polls, but a bit's high is
//      taken into the length of its bit: 1 to 16 polls for a 0, 17 to 254
//      for a 1 (read_cycle_timing.h).
// After the last byte the line floats high. Whatever the line, each
// program's cycle (dht11's and dht11-any's) ends with 0 and a reading, or
// 1 and "Invalid Data!!", and a frame of bytes. Where a frame was sent
// whole - every level there and none timed out or of no length - dht11's
// result is 0 exactly when its checksum was sent right, and the reading is
// the sent bytes; dht11-any's too where each 1's high also outlasts its
// own low and no 0's does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "board.h"
#include "dht11.h"
#include "read_cycle_timing.h"

namespace {

using read_cycle::timeout_polls;
using read_cycle::zero_bit_max_polls;

constexpr std::size_t most_levels = 256;
constexpr std::size_t frame_levels = 3 + 2 * 40 + 1;  // the wait, the answer, the bits, the closing low
sim_segment line[most_levels];

// What the line carries: a frame, sent whole or not, or none.
struct sent {
    bool frame = false;
    bool whole = false;
    bool checksum_right = false;
    int bytes[5] = {};
};

// A level as it falls in a sensor's answer: a bit's high is its bit's
// length; every other level must end before the read cycle's time-out, and
// all but the wait (which a line already low at release skips) last.
bool in_answer(std::size_t level, std::uint8_t byte, const sent& frame, std::int64_t* polls)
{
    *polls = byte;
    const bool bit_high = level >= 4 && level < 3 + 2 * 40 && level % 2 == 0;
    if (bit_high) {
        const std::size_t bit = (level - 4) / 2;
        const bool one = ((frame.bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
        const int span = one ? timeout_polls - zero_bit_max_polls - 1 : zero_bit_max_polls;
        *polls = (one ? zero_bit_max_polls + 1 : 1) + byte % span;
        return true;
    }
    if (level == frame_levels - 1) {
        return byte > 0;  // the closing low ends the 40th bit; how long it lasts, no matter
    }
    return byte < timeout_polls && (level == 0 || byte > 0);
}

// Builds the line from the input and says what it sent.
sent play(const std::uint8_t* data, std::size_t size, std::size_t* count)
{
    sent what;
    std::size_t from = 1;
    if (size > 0 && (data[0] & 1U) != 0 && size >= 6) {
        what.frame = true;
        int sum = 0;
        for (int i = 0; i < 4; ++i) {
            what.bytes[i] = data[1 + i];
            sum += data[1 + i];
        }
        what.bytes[4] = (sum + data[5]) % 256;  // a sensor's checksum, off by the input's error
        what.checksum_right = data[5] == 0;
        what.whole = size >= 6 + frame_levels;
        from = 6;
    }
    *count = 0;
    for (std::size_t i = from; i < size && *count < most_levels; ++i, ++*count) {
        std::int64_t polls = data[i];
        if (what.frame && *count < frame_levels) {
            what.whole = in_answer(*count, data[i], what, &polls) && what.whole;
        }
        line[*count] = {static_cast<std::uint8_t>(*count % 2 == 0 ? 1 : 0), polls * 1000};
    }
    return what;
}

void reading_line(const int* bytes, char* out, std::size_t size)
{
    (void)std::snprintf(out, size, "Temp = %d.%d *C, Hum = %d.%d %%\n", bytes[2], bytes[3], bytes[0], bytes[1]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The read cycle prints a line per run, into a file of its own read back
    // after each.
    char path[] = "/tmp/dht11-fuzz-XXXXXX";
    const int made = mkstemp(path);
    if (made < 0 || std::freopen(path, "w+", stdout) == nullptr) {
        return 1;
    }
    (void)close(made);
    (void)unlink(path);
    return 0;
}

namespace {

// Whether each bit of a frame sent whole tells dht11-any its value too: a
// 1's high longer than its own low, a 0's no longer.
bool weighed_against_lows(const sent& what)
{
    for (std::size_t bit = 0; bit < 40; ++bit) {
        const bool one = ((what.bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
        if ((line[4 + 2 * bit].ns > line[3 + 2 * bit].ns) != one) {
            return false;
        }
    }
    return true;
}

// One program's read cycle on the line, judged; aborts on a fault. `whole`:
// the frame was sent so that this program must read it as sent.
void judge(std::int32_t (*read_val)(std::int32_t), const sim_config& config, std::size_t count, const sent& what,
           bool whole)
{
    sim_board_reset(config);
    sim_board_script(line, count);
    std::rewind(stdout);
    const std::int32_t result = read_val(config.sensor_pin);
    const long printed = std::ftell(stdout);
    char out[128] = {};
    std::rewind(stdout);
    if (printed <= 0 || printed >= static_cast<long>(sizeof out) ||
        std::fread(out, 1, static_cast<std::size_t>(printed), stdout) != static_cast<std::size_t>(printed)) {
        std::abort();
    }

    int decoded[5] = {};
    bool bytes = true;
    for (int i = 0; i < 5; ++i) {
        decoded[i] = dht11_val[i];
        bytes = bytes && dht11_val[i] >= 0 && dht11_val[i] <= 255;
    }
    char expected[128] = "Invalid Data!!\n";
    if (result == 0) {
        reading_line(decoded, expected, sizeof expected);
    }
    if ((result != 0 && result != 1) || !bytes || std::strcmp(out, expected) != 0) {
        std::abort();
    }
    if (whole) {
        const bool valid = what.checksum_right;
        if (result != (valid ? 0 : 1) || (valid && std::memcmp(decoded, what.bytes, sizeof decoded) != 0)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim_config config;
    config.poll_ns = 1000;  // one byte unit is one poll
    config.spread_ns = 0;
    std::size_t count = 0;
    const sent what = play(data, size, &count);
    judge(dht11_read_val, config, count, what, what.whole);
    judge(dht11_any_read_val, config, count, what, what.whole && weighed_against_lows(what));
    return 0;
}
