// The frame check: enough bits, and the checksum the sensor sent matches.
#include <cstdio>

#include "dht11.h"

std::int32_t dht11_check_frame(std::uint8_t bit_count)
{
    const std::int32_t* frame = dht11_val;
    const bool complete = bit_count >= 40;
    // The checksum is the low byte of the sum of the four data bytes.
    if (complete && frame[4] == ((frame[0] + frame[1] + frame[2] + frame[3]) & 0xff)) {
        std::printf("Temp = %d.%d *C, Hum = %d.%d %%\n", frame[2], frame[3], frame[0], frame[1]);
        return 0;
    }
    std::printf("Invalid Data!!\n");
    return 1;
}
