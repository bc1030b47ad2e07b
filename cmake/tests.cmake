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
# A test's scratch folders go under the build tree (tests/scratch.h).
set(scratch "DHT11_SCRATCH_DIR=\"${CMAKE_BINARY_DIR}/scratch\"")
target_compile_definitions(dht11_tests PRIVATE "DHT11_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"" ${scratch}
    "DHT11_VERSION=\"${PROJECT_VERSION}\"" "DHT11_GLIBC_FLOOR=\"${DHT11_GLIBC_FLOOR}\"")
target_link_libraries(dht11_tests PRIVATE dht11_core dht11_board dht11_warnings ${gtest_main})

# End-to-end: the built programs as processes, each setting from the
# environment, on the simulated board; dht11 too where the board stands
# in for the GPIO library (never where it drives a real one).
set(e2e_programs $<TARGET_FILE:dht11-sim> $<TARGET_FILE:dht11-any-sim>)
set(e2e_probes $<TARGET_FILE:dht11-probe-sim>)
if(DHT11_WIRINGPI_STAND_IN)
    list(APPEND e2e_programs $<TARGET_FILE:dht11> $<TARGET_FILE:dht11-any>)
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
    "DHT11_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"" ${scratch})
target_link_libraries(dht11_e2e_tests PRIVATE dht11_warnings ${gtest_main})
add_dependencies(dht11_e2e_tests dht11-sim dht11-any-sim dht11-probe-sim)

set(discovery)
if(NOT CMAKE_VERSION VERSION_LESS 3.18)
    set(discovery DISCOVERY_MODE PRE_TEST)
endif()
gtest_discover_tests(dht11_tests ${discovery} PROPERTIES LABELS unit)
gtest_discover_tests(dht11_e2e_tests ${discovery} PROPERTIES LABELS e2e)

# The node exporter's writer on the board, and the retry loop as scripts
# use it: each outcome everywhere, publishing to a real Mosquitto with
# Home Assistant's discovery, the units' figures and the loop under
# set -e too; whole files under a reader, writers beside each other, one
# stopped, and the real exporter on the host; the installed tree where dht11
# reads the board (bats-core cases, tests/textfile*.bats and
# tests/retry_loop.bats). The alert rules and the README's Prometheus
# set-up, delays and queries with promtool (tests/alert_rules.bats). A
# missing tool skips. The units are checked as installed (checks.cmake).
# Those that run the writer over dht11-sim are also labelled sim-writer:
# a build whose dht11-sim is the dev build's (stand-in) need not run them
# again.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " textfile_emulator)
set(textfile_env "DHT11_TEST_PROGRAM=$<TARGET_FILE:dht11-sim>" "DHT11_TEST_EMULATOR=${textfile_emulator}")
dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/textfile.bats "e2e;sim-writer" ENVIRONMENT ${textfile_env})
dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/textfile_mqtt.bats "e2e;sim-writer" ENVIRONMENT ${textfile_env})
dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/textfile_units.bats e2e)
dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/retry_loop.bats "e2e;sim-writer" ENVIRONMENT ${textfile_env})
if(NOT CMAKE_CROSSCOMPILING)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/textfile_turns.bats "e2e;sim-writer" ENVIRONMENT ${textfile_env})
    if(DHT11_WIRINGPI_STAND_IN)
        dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/textfile_installed.bats e2e
            ENVIRONMENT "DHT11_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}")
    endif()

    # The scenarios' series, made by the writer once for the cases that
    # run them all (a few hundred runs of it), replaced whole; the planted
    # faults' case runs one of those on planted rules, so needs it too.
    set(rules_series ${CMAKE_BINARY_DIR}/alert_rules_series.yml)
    add_test(NAME alert_rules_series_from_the_writer COMMAND sh -c "rm -f \"$5\" && sh \"$1\" \"$2\" \"$3\" \"$4\" >\"$5.new\" && mv \"$5.new\" \"$5\""
        rules_series ${CMAKE_SOURCE_DIR}/tests/rules_series.sh ${CMAKE_SOURCE_DIR}/app/dht11-textfile $<TARGET_FILE:dht11-sim>
        ${CMAKE_SOURCE_DIR}/tests/rules_test.yml ${rules_series})
    set_tests_properties(alert_rules_series_from_the_writer PROPERTIES LABELS "e2e;sim-writer" FIXTURES_SETUP alert_rules_series)
    # The cases that read it say so in the file (# ctest: FIXTURES_REQUIRED).
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/alert_rules.bats "e2e;sim-writer" ENVIRONMENT
        DHT11_SIM=$<TARGET_FILE:dht11-sim> DHT11_TEST_RULES_SERIES=${rules_series})
endif()

# Every input the fuzzer kept, replayed through the same checks on every
# build with tests (the fuzzer itself needs clang: the fuzz preset).
add_executable(dht11_fuzz_replay tests/fuzz_read_cycle.cpp tests/fuzz_replay.cpp)
target_link_libraries(dht11_fuzz_replay PRIVATE dht11_core dht11_board dht11_warnings)
file(GLOB fuzz_corpus ${CMAKE_SOURCE_DIR}/tests/fuzz_corpus/*)
add_test(NAME fuzz_corpus_replays_without_a_fault COMMAND dht11_fuzz_replay ${fuzz_corpus})
set_tests_properties(fuzz_corpus_replays_without_a_fault PROPERTIES LABELS fuzz)
