#include "entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dht11.h"
#include "wiring_pi.h"

std::int32_t dht11_parse_pin(const char* text)
{
    // strtoll saturates at the 64-bit limits; clamp once more to 32 bits.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

int dht11_main(int argc, char* argv[])
{
    if (wiringPiSetup() == -1) {
        return 1;
    }
    if (argc < 2) {
        (void)std::fputs("usage: dht11 PIN\n", stderr);  // nothing to do if it fails
        return 2;
    }
    return dht11_read_val(dht11_parse_pin(argv[1]));
}
