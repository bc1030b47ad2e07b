// libFuzzer: any line at all, one read cycle. Each input byte is one level
// of the line lasting that many polls, high first, then low, and so on;
// after the last byte the line floats high. Whatever the line does, the
// cycle must end with a result code of 0 or 1 and a frame of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board.h"
#include "dht11.h"

namespace {

sim_segment line[256];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The read cycle prints a line per run; nobody needs to see them.
    return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim_config config;
    config.poll_ns = 1000;  // one byte unit is one poll
    config.spread_ns = 0;
    sim_board_reset(config);
    const std::size_t count = size < 256 ? size : 256;
    for (std::size_t i = 0; i < count; ++i) {
        line[i] = {static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0), std::int64_t{data[i]} * 1000};
    }
    sim_board_script(line, count);

    const std::int32_t result = dht11_read_val(config.sensor_pin);
    const bool checksum_ok = dht11_val[4] == ((dht11_val[0] + dht11_val[1] + dht11_val[2] + dht11_val[3]) & 0xff);
    bool bytes = true;
    for (const std::int32_t slot : dht11_val) {
        bytes = bytes && slot >= 0 && slot <= 255;
    }
    if ((result != 0 && result != 1) || !bytes || (result == 0 && !checksum_ok)) {
        std::abort();
    }
    return 0;
}
