# The developer mode (DHT11_DEVELOPER_MODE, which every preset sets): its
# options, the simulated board and the programs on it, the board standing
# in for libwiringPi.so, the bench's and the fuzzer's programs, and the
# tests and checks. Included before dht11 is made, since the stand-in is
# what it links.
option(DHT11_WERROR "Treat compiler warnings as errors" OFF)
option(DHT11_SANITIZE "Build everything under AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(DHT11_FUZZ "Build the libFuzzer target (clang; implies DHT11_SANITIZE)" OFF)
option(DHT11_WIRINGPI_STAND_IN
    "Link dht11 against the simulated board built as libwiringPi.so, in place of the real library" OFF)
option(DHT11_TESTS "Build the unit and end-to-end tests (GoogleTest)" OFF)
set(DHT11_GTEST_SOURCE "" CACHE PATH
    "GoogleTest source tree to build from (for a cross build); empty: the installed package")
# The checks, a group an option (cmake/checks.cmake), each set by a small
# hidden preset that the presets which run it inherit (CMakePresets.json).
option(DHT11_CHECK_CLANG_TIDY "Register clang-tidy over each source the targets compile" OFF)
option(DHT11_CHECK_CPPCHECK "Register cppcheck over the sources the targets compile" OFF)
option(DHT11_CHECK_SOURCES "Register the checks of the manual pages and the shell files" OFF)
option(DHT11_CHECK_FIGURES "Register the checks of the simulated board's figures in the docs" OFF)
option(DHT11_CHECK_WITHOUT_WIRINGPI "Register the checks of a host build that found no libwiringPi.so" OFF)
option(DHT11_CHECK_STAND_IN "Register the checks of dht11 built against the board standing in for libwiringPi.so" OFF)
option(DHT11_CHECK_BENCH "Register the bench's tests, which measure build/dev beside the builds bench/run.sh makes" OFF)
option(DHT11_CHECK_ARM1176 "Register the checks of the test programs built for the ARM1176" OFF)
option(DHT11_CHECK_ARM1176_PACKAGE "Register the checks of dht11 built and packaged for the ARM1176" OFF)
option(DHT11_CHECK_FLEET_SHORT
    "Register the fleet's short run, containers as Pis under Prometheus and Alertmanager (with DHT11_WIRINGPI_STAND_IN)" OFF)
option(DHT11_CHECK_FLEET
    "Register all the fleet's tests: its short run, each thing planted, the full run (with DHT11_WIRINGPI_STAND_IN)" OFF)
set(DHT11_FLEET_PIS 50 CACHE STRING "How many Pis the fleet's full run boots")
set(DHT11_FLEET_FACTOR 1 CACHE STRING "What the fleet's full run divides the rules' windows by (1: as shipped)")

if(DHT11_WERROR)
    target_compile_options(dht11_warnings INTERFACE -Werror)
endif()
if(DHT11_SANITIZE OR DHT11_FUZZ)
    # Every target, GoogleTest's too, so that one report covers the whole
    # run: those made from here on through the folder, dht11_core (made
    # before) by name.
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all)
    add_compile_options(${sanitize} -fno-omit-frame-pointer)
    add_link_options(${sanitize})
    target_compile_options(dht11_core PRIVATE ${sanitize} -fno-omit-frame-pointer)
endif()
if(DHT11_FUZZ)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link>)
    target_compile_options(dht11_core PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fsanitize=fuzzer-no-link>)
endif()

# The simulated board: the same calls over a virtual clock and a DHT11.
add_library(dht11_board OBJECT sim/pins.cpp sim/clock.cpp sim/sensor.cpp sim/settings.cpp)
target_include_directories(dht11_board PUBLIC sim sensor)
target_link_libraries(dht11_board PRIVATE dht11_flags)
add_executable(dht11-sim app/main.cpp)
add_executable(dht11-any-sim app/any_main.cpp)
add_executable(dht11-probe-sim app/probe_main.cpp)
foreach(program dht11-sim dht11-any-sim dht11-probe-sim)
    target_link_libraries(${program} PRIVATE dht11_core dht11_board dht11_flags)
endforeach()

# Where wiringPi is not (this machine, a cross build), the board can stand
# in for it as a shared libwiringPi.so that exports only the calls the real
# one gives: dht11 is then linked and run here exactly as on a Raspberry
# Pi, and comes out the same file, since it only names the library and its
# calls.
if(DHT11_WIRINGPI_STAND_IN)
    add_library(dht11_board_shared SHARED $<TARGET_OBJECTS:dht11_board>)
    set_target_properties(dht11_board_shared PROPERTIES
        OUTPUT_NAME wiringPi
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/board-lib)
    target_link_libraries(dht11_board_shared PRIVATE dht11_flags)
    target_link_options(dht11_board_shared PRIVATE
        -Wl,--version-script=${CMAKE_SOURCE_DIR}/sim/libwiringPi.map)
    set_property(TARGET dht11_board_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/sim/libwiringPi.map)
    set(wiringpi dht11_board_shared)
    # The build tree finds it relative to the program, so that no folder's
    # name is written into what is packaged.
    set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
    message(STATUS "wiringPi: the simulated board stands in for it; building dht11")
endif()

# The docs' generator (its modes write the simulated board's blocks and
# plots' data, one of them the decode window's sweep), and the bench's
# yardstick programs.
add_executable(dht11_docs bench/docs.cpp)
target_link_libraries(dht11_docs PRIVATE dht11_core dht11_board dht11_flags)
# The same, holding the probe's windows a step off what the sweep finds,
# which it must refuse (bench/figures.bats).
add_executable(dht11_docs_planted bench/docs.cpp)
target_compile_definitions(dht11_docs_planted PRIVATE DHT11_PLANTED_WINDOWS)
target_link_libraries(dht11_docs_planted PRIVATE dht11_core dht11_board dht11_flags)
add_executable(bench_trivial bench/trivial.c)
add_executable(bench_trivial_print bench/trivial_print.c)
foreach(yardstick bench_trivial bench_trivial_print)
    target_link_libraries(${yardstick} PRIVATE dht11_flags)
endforeach()

# libFuzzer over the read cycle on a scripted line (clang, the fuzz preset).
if(DHT11_FUZZ)
    add_executable(dht11_fuzz tests/fuzz_read_cycle.cpp)
    target_link_libraries(dht11_fuzz PRIVATE dht11_core dht11_board dht11_warnings)
    target_link_options(dht11_fuzz PRIVATE -fsanitize=fuzzer)
endif()

include(CTest)
if(BUILD_TESTING)
    include(cmake/bats.cmake)
    if(DHT11_TESTS)
        include(cmake/tests.cmake)
    endif()
    include(cmake/checks.cmake)
endif()
