// The read cycle: start signal, then every level of the line timed in polls.
// One capture serves both programs; they differ only in how a data phase's
// polls become a bit.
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

// dht11's fixed number of polls, which holds only where a poll lasts what
// it does on a Pi 1; or the polls of the bit's own low just before, about
// 50 us on every board, which holds whatever a poll costs.
enum class bit_rule : std::uint8_t { fixed_threshold, against_own_low };

template <bit_rule rule>
std::uint8_t capture(std::int32_t pin)
{
    std::fill(std::begin(dht11_val), std::end(dht11_val), 0);
    std::uint8_t last_level = 1;
    std::uint8_t bit_count = 0;
    std::uint8_t previous_polls = 0;  // the phase before: a data phase's low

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
            // A low that ended at once (0 polls) leaves only a high of 0
            // polls a 0. A low that timed out ended the capture before.
            const std::uint8_t zero_max = rule == bit_rule::fixed_threshold ? zero_bit_max_polls : previous_polls;
            if (poll_count > zero_max) {
                slot |= 1;
            }
            ++bit_count;
        }
        previous_polls = poll_count;
    }
    return bit_count;
}

}  // namespace

std::int32_t dht11_read_val(std::int32_t pin)
{
    return dht11_check_frame("dht11", capture<bit_rule::fixed_threshold>(pin));
}

std::int32_t dht11_any_read_val(std::int32_t pin)
{
    return dht11_check_frame("dht11-any", capture<bit_rule::against_own_low>(pin));
}
