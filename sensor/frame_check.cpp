// The frame check: enough bits, and the checksum the sensor sent matches.
#include <cstdio>

#include "dht11.h"

namespace {

// The line only counts once it has reached standard output, flush included:
// a reading lost to a full disk or a closed output is a failure, or a
// script would take the exit status 0 for a reading it never got.
std::int32_t reported(const char* program, int printed, std::int32_t code)
{
    if (printed >= 0 && std::fflush(stdout) == 0) {
        return code;
    }
    // perror adds ": " and the system's reason. It reads errno inside the C
    // library: naming errno here would import __errno_location, which the
    // Pi build's glibc stubs bind to libpthread. A write to stderr that
    // succeeds leaves errno as it was.
    (void)std::fputs(program, stderr);
    std::perror(": cannot write the reading");
    return 1;
}

}  // namespace

std::int32_t dht11_check_frame(const char* program, std::uint8_t bit_count)
{
    const std::int32_t* frame = dht11_val;
    const bool complete = bit_count >= 40;
    // The checksum is the low byte of the sum of the four data bytes.
    if (complete && frame[4] == ((frame[0] + frame[1] + frame[2] + frame[3]) & 0xff)) {
        return reported(program, std::printf("Temp = %d.%d *C, Hum = %d.%d %%\n", frame[2], frame[3], frame[0], frame[1]), 0);
    }
    return reported(program, std::printf("Invalid Data!!\n"), 1);
}
