# The unit and end-to-end tests (GoogleTest), and the fuzz corpus replayed.
# Each kind carries a label: `ctest --preset dev -L e2e` runs one kind.
set(gtest_main GTest::gtest_main)
if(DHT11_GTEST_SOURCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    if(CMAKE_VERSION VERSION_LESS 3.25)
        add_subdirectory(${DHT11_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
    else()
        add_subdirectory(${DHT11_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
    endif()
else()
    find_package(GTest QUIET)
    if(NOT GTEST_FOUND)
        message(STATUS "GoogleTest: not found; the tests are not built (libgtest-dev has it)")
        return()
    elseif(NOT TARGET GTest::gtest_main)
        set(gtest_main GTest::Main)  # its name before CMake 3.20
    endif()
endif()
include(GoogleTest)

# In-process tests: the real entry, probe and read cycle on a fresh board each.
add_executable(dht11_tests
    tests/frame_check_test.cpp
    tests/read_cycle_test.cpp
    tests/entry_test.cpp
    tests/board_test.cpp
    tests/clock_test.cpp
    tests/settings_test.cpp
    tests/docs_test.cpp)
target_include_directories(dht11_tests PRIVATE tests)
target_compile_definitions(dht11_tests PRIVATE "DHT11_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
    "DHT11_VERSION=\"${PROJECT_VERSION}\"" "DHT11_GLIBC_FLOOR=\"${DHT11_GLIBC_FLOOR}\"")
target_link_libraries(dht11_tests PRIVATE dht11_core dht11_board dht11_warnings ${gtest_main})

# End-to-end: the built programs as processes, each setting from the
# environment, on the simulated board; dht11 too where the board stands
# in for the GPIO library (never where it drives a real one).
set(e2e_programs $<TARGET_FILE:dht11-sim>)
set(e2e_probes $<TARGET_FILE:dht11-probe-sim>)
if(TARGET dht11 AND DHT11_WIRINGPI_STAND_IN)
    list(APPEND e2e_programs $<TARGET_FILE:dht11>)
    list(APPEND e2e_probes $<TARGET_FILE:dht11-probe>)
endif()
list(JOIN e2e_programs "|" e2e_programs)
list(JOIN e2e_probes "|" e2e_probes)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" e2e_emulator)
add_executable(dht11_e2e_tests tests/e2e_test.cpp)
target_compile_definitions(dht11_e2e_tests PRIVATE
    "DHT11_PROGRAMS=\"${e2e_programs}\""
    "DHT11_PROBES=\"${e2e_probes}\""
    "DHT11_EMULATOR=\"${e2e_emulator}\""
    "DHT11_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
target_link_libraries(dht11_e2e_tests PRIVATE dht11_warnings ${gtest_main})
add_dependencies(dht11_e2e_tests dht11-sim dht11-probe-sim)

set(discovery)
if(NOT CMAKE_VERSION VERSION_LESS 3.18)
    set(discovery DISCOVERY_MODE PRE_TEST)
endif()
gtest_discover_tests(dht11_tests ${discovery} PROPERTIES LABELS unit)
gtest_discover_tests(dht11_e2e_tests ${discovery} PROPERTIES LABELS e2e)

# The node exporter's writer on the board: each outcome everywhere; whole
# files under a reader, two writers at once and an ended one, the real
# exporter and the installed tree on the host; the alert rules and the
# README's Prometheus set-up, delays and queries with promtool
# (tests/alert_rules.bats; a missing tool skips). The units are checked as
# installed (checks.cmake).
set(textfile_test sh ${CMAKE_SOURCE_DIR}/tests/textfile_test.sh)
add_test(NAME textfile_outcomes COMMAND ${textfile_test} outcomes ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:dht11-sim>)
add_test(NAME textfile_docs_give_the_units_timeout_and_lock_wait COMMAND ${textfile_test} units ${CMAKE_SOURCE_DIR})
set_tests_properties(textfile_outcomes textfile_docs_give_the_units_timeout_and_lock_wait PROPERTIES LABELS e2e)
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME textfile_whole_under_a_reader COMMAND ${textfile_test} atomic $<TARGET_FILE:dht11-sim>)
    add_test(NAME textfile_readings_take_turns_and_an_ended_one_fails COMMAND ${textfile_test} held $<TARGET_FILE:dht11-sim>)
    add_test(NAME textfile_served_by_node_exporter COMMAND ${textfile_test} exporter $<TARGET_FILE:dht11-sim>)
    set(skippable textfile_served_by_node_exporter)
    if(TARGET dht11)
        add_test(NAME textfile_installed_tree_on_its_default_folder COMMAND ${textfile_test} installed ${CMAKE_BINARY_DIR})
        list(APPEND skippable textfile_installed_tree_on_its_default_folder)
    endif()
    set_tests_properties(textfile_whole_under_a_reader textfile_readings_take_turns_and_an_ended_one_fails ${skippable}
        PROPERTIES LABELS e2e)
    set_tests_properties(${skippable} PROPERTIES SKIP_RETURN_CODE 77)

    # The scenarios' series, made by the writer once for the three cases
    # that run them all (a few hundred runs of it), replaced whole.
    set(rules_series ${CMAKE_BINARY_DIR}/alert_rules_series.yml)
    add_test(NAME alert_rules_series_from_the_writer COMMAND sh -c "rm -f \"$5\" && sh \"$1\" \"$2\" \"$3\" \"$4\" >\"$5.new\" && mv \"$5.new\" \"$5\""
        rules_series ${CMAKE_SOURCE_DIR}/tests/rules_series.sh ${CMAKE_SOURCE_DIR}/app/dht11-textfile $<TARGET_FILE:dht11-sim>
        ${CMAKE_SOURCE_DIR}/tests/rules_test.yml ${rules_series})
    set_tests_properties(alert_rules_series_from_the_writer PROPERTIES LABELS e2e FIXTURES_SETUP alert_rules_series)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/alert_rules.bats e2e ENVIRONMENT
        DHT11_SIM=$<TARGET_FILE:dht11-sim> DHT11_TEST_RULES_SERIES=${rules_series})
    set_tests_properties(alert_rules_each_alert_fires_in_its_own_scenarios_only_under_job_node_and_job_dht11
        alert_rules_each_broken_rule_fails_the_scenarios alert_rules_each_stated_delay_a_minute_shorter_fails_its_scenario
        PROPERTIES FIXTURES_REQUIRED alert_rules_series)
endif()

# Every input the fuzzer kept, replayed through the same checks on every
# build with tests (the fuzzer itself needs clang: the fuzz preset).
add_executable(dht11_fuzz_replay tests/fuzz_read_cycle.cpp tests/fuzz_replay.cpp)
target_link_libraries(dht11_fuzz_replay PRIVATE dht11_core dht11_board dht11_warnings)
file(GLOB fuzz_corpus ${CMAKE_SOURCE_DIR}/tests/fuzz_corpus/*)
add_test(NAME fuzz_corpus_replays_without_a_fault COMMAND dht11_fuzz_replay ${fuzz_corpus})
set_tests_properties(fuzz_corpus_replays_without_a_fault PROPERTIES LABELS fuzz)
