// The board's clock and what each call costs on each Raspberry Pi.
//
// For waits under 100 us, wiringPi's delayMicroseconds busy-waits on
// gettimeofday: it reads the clock, adds the wait, and reads again until the
// clock shows the end. The clock has whole-microsecond resolution, so a 1 us
// wait ends at the first read after the clock has ticked past start + 1.
// Where a line read and two clock reads take well under 1 us, a poll locks
// to exactly 1 us; where the clock read is a slow system call, the poll runs
// to about the read plus two or three clock reads. Longer waits sleep.
#include <algorithm>
#include <iterator>

#include "state.h"

// The figures and where each comes from: dht11_docs writes
// docs/board.md's table of them from this one.
const sim_profile sim_profiles[sim_profile_count] = {
    {"pi1", "Pi 1 (A, B, A+, B+)", 171, 780, 125'000, 4'500,
     "read: wiringPi's benchmark thresholds; clock: a system call (no vDSO on ARMv6), yosh.ke.mu/raspberry_pi_getting_time, "
     "\"almost a microsecond\" blog.regehr.org/archives/794; gaps: the USB host's 8000 interrupts a second, "
     "linuxcnc.mah.priv.at/rpi/rpi-rtperf.html"},
    {"zero", "Zero, Zero W", 135, 675, 125'000, 4'500,
     "read: wiringPi's benchmark thresholds; clock: an estimate, 0.55-0.8 us, the Pi 1's scaled to 1 GHz; "
     "gaps: assumed the Pi 1's (same core and USB host)"},
    {"pi2", "Pi 2", 100, 150, 0, 0,
     "read: a 9.3 MHz toggle, codeandlife.com's 2015 Pi 2 vs 1 GPIO benchmark; clock: vDSO, an estimate of 0.1-0.2 us "
     "from about 120 ns on a Cortex-A15; gaps: none modelled, as the USB host's interrupts land on the first of four cores"},
    {"pi3", "Pi 3", 100, 150, 0, 0,
     "taken as the Pi 2 (read, clock and gaps)"},
    {"pi4", "Pi 4 (64-bit kernel)", 38, 150, 0, 0,
     "read: wiringPi's benchmark thresholds; clock: vDSO with a 64-bit kernel (an estimate); gaps: none modelled"},
    {"pi4-32", "Pi 4 (32-bit kernel)", 38, 450, 0, 0,
     "read: wiringPi's benchmark thresholds; clock: a system call, as 32-bit kernels had the vDSO off until January 2025; "
     "gaps: none modelled"},
    {"pi5", "Pi 5", 323, 150, 0, 0,
     "read: wiringPi's benchmark thresholds, the GPIO behind PCIe; clock: vDSO (an estimate); gaps: none modelled"},
};

// Boards with the core, clock and GPIO block of a modelled one.
const sim_profile_alias sim_profile_aliases[sim_alias_count] = {
    {"zero2", "Zero 2 W", "pi3", "the Zero 2 W's RP3A0 carries the Pi 3's BCM2837: four Cortex-A53 cores"},
    {"cm3", "Compute Module 3", "pi3", "the Compute Module 3 is the Pi 3's BCM2837 on a module"},
    {"pi400", "Pi 400", "pi4", "the Pi 400 is the Pi 4's BCM2711 in a keyboard"},
    {"cm4", "Compute Module 4", "pi4", "the Compute Module 4 is the Pi 4's BCM2711 on a module"},
};

const sim_profile* sim_profile_named(std::string_view name)
{
    const auto named = [](std::string_view wanted) {
        return [wanted](const auto& entry) { return wanted == entry.name; };
    };
    const sim_profile_alias* alias = std::find_if(std::begin(sim_profile_aliases), std::end(sim_profile_aliases), named(name));
    if (alias != std::end(sim_profile_aliases)) {
        name = alias->profile;
    }
    const sim_profile* found = std::find_if(std::begin(sim_profiles), std::end(sim_profiles), named(name));
    return found == std::end(sim_profiles) ? nullptr : found;
}

namespace {

constexpr unsigned sleep_from_us = 100;  // wiringPi sleeps for waits this long

// `ns` +- up to the spread, never below zero.
std::int64_t spread(std::int64_t ns)
{
    const std::int64_t by = board.config.spread_ns;
    const std::int64_t cost = by > 0 ? ns + sim_random_between(-by, by) : ns;
    return cost > 0 ? cost : 0;
}

// gettimeofday: costs its time, then shows the whole microseconds.
std::int64_t read_clock_us()
{
    sim_run(spread(board.config.profile->clock_ns));
    return board.now / ns_per_us;
}

// A long wait sleeps, unless the board's sleep call fails at once or is cut short.
void long_wait(std::int64_t ns)
{
    if (!board.config.no_sleep) {
        sim_sleep(std::max<std::int64_t>(ns - board.config.sleep_cut_ns, 0));
    }
}

}  // namespace

void sim_clock_reset()
{
    const sim_profile& profile = *board.config.profile;
    board.now = 0;
    // The gaps keep their own rhythm: where the first falls is drawn.
    board.next_gap = profile.gap_every_ns > 0 ? sim_random_between(0, profile.gap_every_ns - 1) : 0;
}

void sim_run(std::int64_t ns)
{
    const sim_config& config = board.config;
    if (config.preempt_per_s > 0 && ns > 0 &&
        static_cast<std::int64_t>(sim_random() % 1'000'000'000U) < config.preempt_per_s * ns) {
        ns += config.preempt_ns;
    }
    board.now += ns;
    const sim_profile& profile = *config.profile;
    if (!config.gaps || config.poll_ns > 0 || profile.gap_every_ns == 0) {
        return;  // a fixed poll stands for everything, gaps included
    }
    while (board.now >= board.next_gap) {  // stopped for every gap that fell inside
        board.now += profile.gap_ns;
        board.next_gap += profile.gap_every_ns;
    }
}

void sim_sleep(std::int64_t ns)
{
    board.now += ns;
    const std::int64_t every = board.config.profile->gap_every_ns;
    while (every > 0 && board.next_gap <= board.now) {  // gaps during a sleep cost nothing
        board.next_gap += every;
    }
}

void sim_spend_read()
{
    const sim_config& config = board.config;
    if (config.poll_ns > 0) {
        sim_run(spread(config.poll_ns - ns_per_us));  // the rest of a fixed poll
    } else {
        sim_run(spread(config.profile->read_ns));
    }
}

void sim_wait_ms(unsigned int ms)
{
    long_wait(static_cast<std::int64_t>(ms) * 1'000'000);
}

unsigned int sim_micros()
{
    if (board.config.poll_ns > 0) {
        return static_cast<unsigned int>(board.now / ns_per_us);  // a fixed poll stands for every cost
    }
    return static_cast<unsigned int>(read_clock_us());
}

namespace {

void wait_us(unsigned int us)
{
    if (us >= sleep_from_us) {
        long_wait(static_cast<std::int64_t>(us) * ns_per_us);
        return;
    }
    if (board.config.poll_ns > 0) {
        sim_sleep(static_cast<std::int64_t>(us) * ns_per_us);
        return;
    }
    const std::int64_t end = read_clock_us() + us;
    while (read_clock_us() < end) {
    }
}

}  // namespace

void sim_wait_us(unsigned int us)
{
    wait_us(us);
    if (us > 1 && board.config.late_wait_ns > 0) {
        sim_run(board.config.late_wait_ns);  // a wait stretched past its time, as a loaded system does
    }
}
