// The DHT11 on the sensor pin: its answer to a start signal, level by level.
//
// A real sensor is not its datasheet. A public logic-analyzer capture of a
// DHT11 shows its levels off the datasheet's by up to 30 us, so each level's
// length is drawn, per reading, from a range: the datasheet's, the measured
// sensor's, or (by default) one that covers both.
#include <cstdio>
#include <iterator>

#include "state.h"

// The capture does not show the wait after the start low: the datasheet's.
const sim_level_range sim_sensor_levels[sim_level_count] = {
    // datasheet   measured
    {"wait after the start low", {20, 40}, {20, 40}},
    {"answering low", {80, 80}, {51, 51}},
    {"answering high", {80, 80}, {87, 87}},
    {"bit low", {50, 50}, {54, 55}},
    {"0 high", {26, 28}, {23, 24}},
    {"1 high", {70, 70}, {68, 71}},
    {"closing low", {50, 50}, {57, 57}},
};

namespace {

// One level's length for this reading, in whole microseconds.
std::int64_t draw(sim_level which)
{
    const sim_level_range& range = sim_sensor_levels[which];
    std::int64_t low = range.datasheet_us[0];
    std::int64_t high = range.datasheet_us[1];
    switch (board.config.sensor) {
    case sim_sensor_kind::datasheet:
        break;
    case sim_sensor_kind::measured:
        low = range.measured_us[0];
        high = range.measured_us[1];
        break;
    case sim_sensor_kind::any:
        low = range.measured_us[0] < low ? range.measured_us[0] : low;
        high = range.measured_us[1] > high ? range.measured_us[1] : high;
        break;
    }
    return sim_random_between(low, high) * ns_per_us;
}

// Byte `index` of the frame the sensor sends: humidity, temperature, checksum.
std::uint8_t frame_byte(const sim_config& config, std::int32_t index)
{
    const auto sum = static_cast<std::uint8_t>(config.humidity[0] + config.humidity[1] +
                                               config.temperature[0] + config.temperature[1]);
    switch (index) {
    case 0:
        return config.humidity[0];
    case 1:
        return config.humidity[1];
    case 2:
        return config.temperature[0];
    case 3:
        return config.temperature[1];
    default:
        return config.checksum < 0 ? sum : static_cast<std::uint8_t>(config.checksum);
    }
}

}  // namespace

void sim_sensor_answer()
{
    const sim_config& config = board.config;
    // One sensor, one reading: every level of a kind lasts the same.
    std::int64_t length[sim_level_count];
    for (int which = 0; which < sim_level_count; ++which) {
        length[which] = draw(static_cast<sim_level>(which));
    }
    sim_line_add(1, length[sim_wait]);
    sim_line_add(0, length[sim_answer_low]);
    sim_line_add(1, length[sim_answer_high]);
    for (std::int32_t bit = 0; bit < 40; ++bit) {
        const bool one = ((frame_byte(config, bit / 8) >> (7 - bit % 8)) & 1U) != 0;
        const std::int64_t high = length[one ? sim_one_high : sim_zero_high];
        sim_line_add(0, length[sim_bit_low]);
        if (bit == config.glitch_bit) {
            const std::int64_t before = (high - config.glitch_ns) / 2;
            sim_line_add(1, before);
            sim_line_add(0, config.glitch_ns);
            sim_line_add(1, high - config.glitch_ns - before);
        } else {
            sim_line_add(1, high);
        }
    }
    sim_line_add(0, length[sim_closing_low]);
}

// The board is a process a run: its sensor's rest goes on in a file. Time
// between runs passes only where a test's fake sleep adds it there.
void sim_rest_save()
{
    std::FILE* file = std::fopen(board.config.rest_file, "w");
    bool written = file != nullptr && std::fprintf(file, "%lld\n", static_cast<long long>(board.now - board.answered_at)) > 0;
    if (file != nullptr) {
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        (void)std::fprintf(stderr, "simulated board: cannot write DHT11_SIM_REST_FILE %s\n", board.config.rest_file);
    }
}
