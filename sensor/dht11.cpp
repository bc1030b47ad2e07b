// The read cycle: start signal, then every level of the line timed in polls.
#include "dht11.h"

#include <algorithm>
#include <iterator>

#include "read_cycle_timing.h"
#include "wiring_pi.h"

std::int32_t dht11_val[5];

namespace {

constexpr int input = 0;
constexpr int output = 1;
using namespace read_cycle;

}  // namespace

std::int32_t dht11_read_val(std::int32_t pin)
{
    std::fill(std::begin(dht11_val), std::end(dht11_val), 0);
    std::uint8_t last_level = 1;
    std::uint8_t bit_count = 0;

    pinMode(pin, output);
    digitalWrite(pin, 0);
    delay(start_low_ms);
    digitalWrite(pin, 1);
    delayMicroseconds(start_high_us);
    pinMode(pin, input);  // released: the pull-up holds the line high

    for (std::uint8_t phase = 0; phase < phase_limit; ++phase) {
        // Counting down lets one instruction both count a poll and test for
        // the time-out; the calls made are the same as counting up.
        std::uint8_t polls_left = timeout_polls;
        while (digitalRead(pin) == last_level) {
            delayMicroseconds(poll_wait_us);
            if (--polls_left == 0) {
                break;
            }
        }
        // The level that ended the phase is not reused: read it again.
        last_level = static_cast<std::uint8_t>(digitalRead(pin));
        if (polls_left == 0) {
            break;  // timed out: no bit, whatever the phase
        }
        const auto poll_count = static_cast<std::uint8_t>(timeout_polls - polls_left);
        if (phase >= first_data_phase && phase <= last_data_phase && phase % 2 == 0) {
            std::int32_t& slot = dht11_val[bit_count / 8];
            slot <<= 1;
            if (poll_count > zero_bit_max_polls) {
                slot |= 1;
            }
            ++bit_count;
        }
    }
    return dht11_check_frame(bit_count);
}
