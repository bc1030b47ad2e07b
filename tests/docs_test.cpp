// The docs' tables of the board, and the probe's window where the docs
// quote it, held to their one source: the board's own tables and the probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "probe.h"
#include "source_text.h"
#include "support.h"

namespace {

std::string text_of(const std::string& path)
{
    const std::string text = source_text(path);
    EXPECT_NE(text, "") << path;
    return text;
}

// The rows of the table under `heading` in docs/board.md (or in `text`),
// cells trimmed, header and rule left out.
std::vector<std::vector<std::string>> table_after(const std::string& heading, const std::string& header,
                                                  const std::string& text = text_of("docs/board.md"))
{
    std::istringstream doc(text);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool in_section = false;
    bool in_table = false;
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0) {
            in_section = line == heading;
        } else if (in_section && line.rfind(header, 0) == 0) {
            in_table = true;
            std::getline(doc, line);  // the rule
        } else if (in_table && line.rfind("| ", 0) == 0) {
            std::vector<std::string> cells;
            std::istringstream row(line.substr(2));
            std::string cell;
            while (std::getline(row, cell, '|')) {
                cells.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
                cells.back().erase(0, cells.back().find_first_not_of(' '));
            }
            rows.push_back(cells);
        } else if (in_table) {
            break;
        }
    }
    EXPECT_FALSE(rows.empty()) << "no table " << header << " under " << heading;
    return rows;
}

// The numbers in a cell, in order.
std::vector<double> numbers_in(const std::string& cell)
{
    std::vector<double> found;
    for (std::size_t at = cell.find_first_of("0123456789"); at != std::string::npos;
         at = cell.find_first_of("0123456789", at)) {
        std::size_t length = 0;
        found.push_back(std::stod(cell.substr(at), &length));
        at += length;
    }
    return found;
}

// The `names` in a cell.
std::vector<std::string> names_in(const std::string& cell)
{
    std::vector<std::string> found;
    for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const std::size_t close = cell.find('`', open + 1);
        found.push_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return found;
}

std::int64_t ns_of_us(double us)
{
    return static_cast<std::int64_t>(us * 1000 + 0.5);
}

TEST(docs, the_board_md_profile_table_is_the_boards)
{
    std::vector<std::string> shown;
    for (const auto& row : table_after("## The clock", "| board | line read |")) {
        ASSERT_GE(row.size(), 4U);
        for (const std::string& name : names_in(row[0])) {
            const sim_profile* profile = sim_profile_named(name);
            ASSERT_NE(profile, nullptr) << name;
            EXPECT_EQ(std::string(profile->name), name) << "an alias in the profiles' table";
            shown.push_back(name);
            EXPECT_EQ(ns_of_us(numbers_in(row[1]).at(0)), profile->read_ns) << name << "'s line read";
            EXPECT_EQ(ns_of_us(numbers_in(row[2]).at(0)), profile->clock_ns) << name << "'s clock read";
            const std::vector<double> gaps = numbers_in(row[3]);
            if (row[3].rfind("as the Pi 1", 0) == 0) {
                EXPECT_EQ(profile->gap_ns, sim_profiles[0].gap_ns) << name;
                EXPECT_EQ(profile->gap_every_ns, sim_profiles[0].gap_every_ns) << name;
            } else if (gaps.empty()) {
                EXPECT_EQ(profile->gap_every_ns, 0) << name << ": gaps the table does not show";
            } else {
                EXPECT_EQ(ns_of_us(gaps.at(0)), profile->gap_ns) << name;
                EXPECT_EQ(ns_of_us(gaps.at(1)), profile->gap_every_ns) << name;
            }
        }
    }
    EXPECT_EQ(shown.size(), sim_profile_count) << "every profile once";
}

TEST(docs, the_board_md_alias_table_is_the_boards)
{
    const auto rows = table_after("## The clock", "| name | reads as |");
    ASSERT_EQ(rows.size(), sim_alias_count);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(names_in(rows[i][0]), std::vector<std::string>{sim_profile_aliases[i].name});
        EXPECT_EQ(names_in(rows[i][1]), std::vector<std::string>{sim_profile_aliases[i].profile});
    }
}

TEST(docs, the_board_md_sensor_table_is_the_boards)
{
    const auto rows = table_after("## The sensor", "| level | datasheet |");
    ASSERT_EQ(rows.size(), std::size_t{sim_level_count});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const sim_level_range& level = sim_sensor_levels[i];
        EXPECT_EQ(rows[i][0], level.name);
        const auto shown_as = [](const std::string& cell, const std::int64_t (&range)[2]) {
            const std::vector<double> shown = numbers_in(cell);
            return shown.size() == 1 ? range[0] == range[1] && shown[0] == static_cast<double>(range[0])
                                     : shown.size() == 2 && shown[0] == static_cast<double>(range[0]) &&
                                           shown[1] == static_cast<double>(range[1]);
        };
        EXPECT_TRUE(shown_as(rows[i][1], level.datasheet_us)) << level.name << ": " << rows[i][1];
        if (rows[i][2] == "(not shown)") {  // the capture's gap: the board takes the datasheet's
            EXPECT_EQ(level.measured_us[0], level.datasheet_us[0]) << level.name;
            EXPECT_EQ(level.measured_us[1], level.datasheet_us[1]) << level.name;
        } else {
            EXPECT_TRUE(shown_as(rows[i][2], level.measured_us)) << level.name << ": " << rows[i][2];
        }
    }
}

// The range a docs/board.md row gives a setting of the board's table:
// the names it takes, or the range's ends with their unit.
std::string shown_range(const sim_setting& row)
{
    if (row.kind == sim_value::board) {
        return board_names("`");
    }
    if (row.kind == sim_value::reading) {
        return "`INTEGRAL.DECIMAL`, each 0-255";  // a byte's range, the reader's own
    }
    if (row.kind == sim_value::path) {
        return "a file's path";
    }
    if (row.names != nullptr) {  // `a`, `b` or `c`
        std::istringstream names(row.names);
        std::vector<std::string> shown;
        for (std::string name; names >> name;) {
            shown.push_back("`" + name + "`");
        }
        std::string list = shown.back();
        for (std::size_t i = shown.size() - 1; i-- > 0;) {
            list = shown[i] + (i + 2 == shown.size() ? " or " : ", ") + list;
        }
        return list;
    }
    const std::string lowest = row.lowest;
    const std::string highest = row.highest;
    if (row.kind == sim_value::whole && lowest == "0" && highest == "1") {
        return "0 or 1";
    }
    const std::string unit = row.kind == sim_value::micros ? "µs, " : row.kind == sim_value::millis ? "ms, " : "";
    return unit + lowest + "-" + highest + (row.kind == sim_value::pin ? ", or `none`" : "");
}

// The rows of `doc`'s table of settings that are not the board's, each as
// it should read: the variable and its range as sim/settings.cpp gives
// them, its default as sim_config's initialisers do (the meaning is the
// docs' own words).
std::vector<std::string> settings_rows_astray(const std::string& doc)
{
    const auto rows = table_after("## Settings", "| variable | meaning | unit, range | default |", doc);
    std::vector<std::string> astray;
    for (std::size_t i = 0; i < std::max(rows.size(), sim_setting_count); ++i) {
        if (i >= rows.size() || i >= sim_setting_count || rows[i].size() != 4) {
            astray.push_back("row " + std::to_string(i + 1) + ": missing, extra or not of 4 cells");
            continue;
        }
        const sim_setting& setting = sim_settings[i];
        const bool named = setting.kind == sim_value::board || setting.names != nullptr;
        const std::vector<std::string> cells = {
            std::string("`DHT11_SIM_") + setting.name + "`", rows[i][1], shown_range(setting),
            named ? "`" + setting_default(setting) + "`" : setting_default(setting)};
        if (rows[i] != cells) {
            std::string wanted = "|";
            for (const std::string& cell : cells) {
                wanted += " " + cell + " |";
            }
            astray.push_back(wanted);
        }
    }
    return astray;
}

// docs/board.md's table of settings is the board's, row for row.
// tests/settings_test.cpp holds the board's table to what the board does.
TEST(docs, the_board_md_settings_table_is_the_boards)
{
    for (const std::string& row : settings_rows_astray(text_of("docs/board.md"))) {
        ADD_FAILURE() << "docs/board.md's settings, as the board has them:\n" << row;
    }
}

// Each drift of docs/board.md's table from the board's is found: a range's
// end, a default, a unit (and with it the step), a reworded range, a row
// left out.
TEST(docs, a_settings_row_astray_is_found)
{
    const std::string doc = text_of("docs/board.md");
    const std::pair<const char*, const char*> plants[] = {
        {"| µs, 1.0-1000 |", "| µs, 1.0-999 |"},
        {"| µs, 0-100 | 0.1 |", "| µs, 0-100 | 0.2 |"},
        {"| ms, 1-1000 |", "| µs, 1-1000 |"},
        {"| 0-63, or `none` |", "| wiringPi pin 0-63 |"},
        {"| `any`, `datasheet` or `measured` | `any` |", "| `any`, `datasheet` or `measured` | `datasheet` |"},
        {"| `DHT11_SIM_SEED` |", "| `DHT11_SIM_SEEDS` |"},
    };
    ASSERT_TRUE(settings_rows_astray(doc).empty());
    for (const auto& [row, planted] : plants) {
        std::string drifted = doc;
        ASSERT_NE(drifted.find(row), std::string::npos) << row;
        drifted.replace(drifted.find(row), std::strlen(row), planted);
        EXPECT_EQ(settings_rows_astray(drifted).size(), 1U) << planted;
    }
    std::string short_of_one = doc;
    const std::size_t last = short_of_one.find("| `DHT11_SIM_REST_FILE` |");
    short_of_one.erase(last, short_of_one.find('\n', last) + 1 - last);
    EXPECT_EQ(settings_rows_astray(short_of_one).size(), 1U) << "a row left out";
}

// docs/board.md names the calls the board answers: those the stand-in
// library exports, in the order sim/libwiringPi.map gives them.
TEST(docs, the_board_md_names_the_wiringpi_calls_of_the_map)
{
    std::istringstream global(block_after(text_of("sim/libwiringPi.map"), "global:", "\n"));
    std::vector<std::string> calls;
    for (std::string call; std::getline(global >> std::ws, call, ';');) {
        calls.push_back(call);
    }
    EXPECT_EQ(names_in(block_after(text_of("docs/board.md"), "calls the programs make into wiringPi (", ")")), calls);
}

// The changelog's latest entry is the version project() gives the build.
TEST(docs, the_changelog_is_of_the_projects_version)
{
    const std::string changelog = text_of("docs/changelog");
    EXPECT_EQ(changelog.substr(0, changelog.find(')') + 1), "dht11 (" DHT11_VERSION ")");
}

// The README and docs/development.md give buster's glibc, the package's
// floor, where they say what the package needs; dht11(1) takes it from the
// build.
TEST(docs, they_give_the_glibc_floor_of_the_build)
{
    const std::string floor = DHT11_GLIBC_FLOOR;
    const std::pair<const char*, std::string> statements[] = {
        {"README.md", "**10 buster** (glibc " + floor + ")"},
        {"docs/development.md", "never less than buster's " + floor},
        {"docs/development.md", "nothing newer than `GLIBC_" + floor + "`"},
        {"docs/development.md", "glibc " + floor + " at most"},
    };
    for (const auto& [doc, said] : statements) {
        std::string text = text_of(doc);
        std::replace(text.begin(), text.end(), '\n', ' ');  // phrases across a line break
        EXPECT_NE(text.find(said), std::string::npos) << doc << ": " << said;
    }
}

// What the probe prints on the default board, a Pi 1 as modelled.
std::string probe_on_a_pi_1()
{
    sim_board_reset(sim_config{});
    return run_entry({"7"}, dht11_probe_main).out;
}

// The probe's example run, in the README and its manual page, is what it
// prints on the default board; the window and the start-high limit the
// docs quote are the ones it judges by.
TEST(docs, they_show_the_probe_as_it_runs)
{
    const std::string probe = probe_on_a_pi_1();
    EXPECT_EQ(block_after(text_of("README.md"), "$ dht11-probe 7\n", "```"), probe);
    EXPECT_EQ(block_after(text_of("docs/dht11-probe.1"), "$ dht11-probe 7\n", ".EE"), probe);

    const std::string window = block_after(probe, "polls that decode:     ", " us;");
    ASSERT_NE(window.find(" to "), std::string::npos) << probe;
    const std::string low = window.substr(0, window.find(' '));
    const std::string high = window.substr(window.rfind(' ') + 1);
    for (const char* doc : {"README.md", "docs/dht11-probe.1", "docs/package-description"}) {
        EXPECT_NE(text_of(doc).find(low + " to " + high), std::string::npos) << doc << " quotes no " << low << " to " << high;
    }
    EXPECT_NE(text_of("docs/dht11.1").find(low + " and " + high), std::string::npos);

    const std::string start_high = block_after(probe, "hidden after ", ")");
    ASSERT_NE(start_high, "") << probe;
    EXPECT_NE(text_of("README.md").find("of more than " + start_high + " µs"), std::string::npos);
    EXPECT_NE(text_of("docs/dht11-probe.1").find("more than " + start_high + "\\~\\(mcs"), std::string::npos);
}

}  // namespace
