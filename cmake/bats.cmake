# dht11_add_bats(FILE LABELS [ENVIRONMENT VAR=VALUE...] [PROPERTIES NAME
# VALUE...]): each case
# (@test "NAME") of a bats-core file as a CTest test of its own, named
# STEM_NAME with every run of other characters than letters and digits as
# one _, so that `ctest -R` runs one case and its output shows each by its
# name. Its settings reach the case through the environment, and the
# PROPERTIES are every case's (a fixture it needs, say). A case that
# calls bats's skip is a skipped test to CTest (CMake 3.16 on), which CI
# refuses as it refuses any skip. No bats: each case stays a test, skipped
# and naming the package.
find_program(DHT11_BATS bats)
function(dht11_add_bats file label)  # LABELS: one, or a ;-list
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENVIRONMENT;PROPERTIES")
    get_filename_component(stem "${file}" NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(STRINGS "${file}" cases REGEX "^@test ")
    if(NOT cases)
        message(FATAL_ERROR "${file} has no @test case")
    endif()
    set(names)
    foreach(case IN LISTS cases)
        if(NOT case MATCHES "^@test \"([^\"]+)\" {$")
            message(FATAL_ERROR "${file}: a case not of the form @test \"NAME\" {: ${case}")
        endif()
        set(name "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "[^A-Za-z0-9]+" "_" id "${stem}_${name}")
        string(REGEX REPLACE "_$" "" id "${id}")
        if(id IN_LIST names)
            message(FATAL_ERROR "${file}: two cases are test ${id}")
        endif()
        list(APPEND names ${id})
        # bats picks the case by a regular expression: the name, quoted.
        string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" pattern "${name}")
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
    endforeach()
endfunction()
