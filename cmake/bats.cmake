# dht11_add_bats(FILE LABELS [ENVIRONMENT VAR=VALUE...] [PROPERTIES NAME
# VALUE...] [TESTS VAR]): each case
# (@test "NAME") of a bats-core file as a CTest test of its own, named
# STEM_NAME with every run of other characters than letters and digits as
# one _, so that `ctest -R` runs one case and its output shows each by its
# name. Its settings reach the case through the environment, and the
# PROPERTIES are every case's (a fixture it needs, say); TESTS names a
# variable the tests' names are put in. A case's own properties stand in
# the file, one a line just above it (comments between):
#   # ctest: FIXTURES_REQUIRED alert_rules_series
#   @test "..." {
# so that no CMake file names a case, and renaming one renames its test
# with its properties. A tag naming a property not in DHT11_BATS_TAGS, with
# no value, or above no case is refused when configuring. A case that
# calls bats's skip is a skipped test to CTest (CMake 3.16 on), which CI
# refuses as it refuses any skip. No bats: each case stays a test, skipped
# and naming the package.
find_program(DHT11_BATS bats)
set(DHT11_BATS_TAGS FIXTURES_REQUIRED FIXTURES_SETUP FIXTURES_CLEANUP RESOURCE_LOCK RUN_SERIAL COST TIMEOUT)

# dht11_bats_cases(FILE OUT): the cases of FILE, read as dht11_add_bats
# reads them, without adding a test (so cmake -P runs it too): OUT holds
# the tests' names, OUT_<name>_CASE each case's name and
# OUT_<name>_PROPERTIES its tags, each as NAME=VALUE (words: a list).
function(dht11_bats_cases file out)
    get_filename_component(stem "${file}" NAME_WE)
    # Every line, as a list: the characters a CMake list reads (\ [ ] ;)
    # stood in for, and put back where a case or tag is read.
    file(READ "${file}" text)
    string(REPLACE "\\" "<dht11-backslash>" text "${text}")
    string(REPLACE "[" "<dht11-open>" text "${text}")
    string(REPLACE "]" "<dht11-close>" text "${text}")
    string(REPLACE ";" "<dht11-semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(names)
    set(tags)
    # Only comments and blank lines may stand between a tag and its case.
    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR (line MATCHES "^#" AND NOT line MATCHES "^# ctest:"))
            continue()
        elseif(line MATCHES "^(# ctest:|@test )")
            string(REPLACE "<dht11-semicolon>" ";" line "${line}")
            string(REPLACE "<dht11-close>" "]" line "${line}")
            string(REPLACE "<dht11-open>" "[" line "${line}")
            string(REPLACE "<dht11-backslash>" "\\" line "${line}")
        endif()
        if(line MATCHES "^# ctest:")
            if(NOT line MATCHES "^# ctest: +([A-Z_]+) +([^ ].*)$")
                message(FATAL_ERROR "${file}: a ctest tag not of the form `# ctest: PROPERTY VALUE`: ${line}")
            endif()
            set(property "${CMAKE_MATCH_1}")
            set(value "${CMAKE_MATCH_2}")
            if(NOT property IN_LIST DHT11_BATS_TAGS)
                list(JOIN DHT11_BATS_TAGS ", " known)
                message(FATAL_ERROR "${file}: a ctest tag names ${property}, not a property a case sets here (${known}): ${line}")
            endif()
            list(APPEND tags "${property}=${value}")
            continue()
        elseif(NOT line MATCHES "^@test ")
            if(tags)
                message(FATAL_ERROR "${file}: a ctest tag stands above no case (the next line is not a @test): ${line}")
            endif()
            continue()
        endif()
        if(NOT line MATCHES "^@test \"([^\"]+)\" {$")
            message(FATAL_ERROR "${file}: a case not of the form @test \"NAME\" {: ${line}")
        endif()
        set(name "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "[^A-Za-z0-9]+" "_" id "${stem}_${name}")
        string(REGEX REPLACE "_$" "" id "${id}")
        if(id IN_LIST names)
            message(FATAL_ERROR "${file}: two cases are test ${id}")
        endif()
        list(APPEND names ${id})
        set(${out}_${id}_CASE "${name}" PARENT_SCOPE)
        set(${out}_${id}_PROPERTIES "${tags}" PARENT_SCOPE)
        set(tags)
    endforeach()
    if(tags)
        message(FATAL_ERROR "${file}: a ctest tag stands above no case (it ends the file)")
    endif()
    if(NOT names)
        message(FATAL_ERROR "${file} has no @test case")
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(dht11_add_bats file label)  # LABELS: one, or a ;-list
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TESTS" "ENVIRONMENT;PROPERTIES")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    dht11_bats_cases("${file}" cases)
    foreach(id IN LISTS cases)
        # bats picks the case by a regular expression: the name, quoted.
        string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" pattern "${cases_${id}_CASE}")
        if(DHT11_BATS)
            add_test(NAME ${id} COMMAND ${DHT11_BATS} --filter "^${pattern}$" "${file}")
            set_tests_properties(${id} PROPERTIES SKIP_REGULAR_EXPRESSION "\nok [0-9]+ [^\n]* # skip")
        else()
            add_test(NAME ${id} COMMAND sh -c
                "echo 'not installed: bats (package bats; bash cmake/setup.sh suite installs it): skipped' && exit 77")
            set_tests_properties(${id} PROPERTIES SKIP_RETURN_CODE 77)
        endif()
        set_tests_properties(${id} PROPERTIES LABELS "${label}"
            ENVIRONMENT "DHT11_SOURCE_DIR=${CMAKE_SOURCE_DIR};${arg_ENVIRONMENT}")
        if(arg_PROPERTIES)
            set_tests_properties(${id} PROPERTIES ${arg_PROPERTIES})
        endif()
        foreach(tag IN LISTS cases_${id}_PROPERTIES)
            string(REGEX MATCH "^([A-Z_]+)=(.*)$" tag "${tag}")
            set(property "${CMAKE_MATCH_1}")
            string(REGEX REPLACE " +" ";" value "${CMAKE_MATCH_2}")
            set_property(TEST ${id} PROPERTY ${property} ${value})
        endforeach()
    endforeach()
    if(arg_TESTS)
        set(${arg_TESTS} "${cases}" PARENT_SCOPE)
    endif()
endfunction()
