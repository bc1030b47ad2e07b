# The checks beside the tests, each a CTest test named for what it proves
# and labelled by kind:
#   lint      the sources, the manual pages and the simulated board's
#             figures in the docs (host builds)
#   build     the programs as linked, and a build without wiringPi refusing
#   self      the cases of the build checks, of the docs' one diff, of the
#             block reader, .ci/run, tests/run_all.sh and the fleet's
#             durations (the other checks' cases carry their check's kind)
#   package   what is installed and packaged
#   systemd   the package's units as systemd 252 runs them, in a container
#   arm1176   every file runs on the Pi 1's and Zero's core
#   fuzz      the libFuzzer run (the fuzz preset)
#   fleet     the whole chain across a fleet of containers, under
#             Prometheus and Alertmanager (short with the stand-in; whole,
#             the fleet preset)
#   bench     the program's committed figures against the bench (the bench
#             preset)
# A build registers the groups its DHT11_CHECK_* options name (one a
# group, each set by a small hidden preset in CMakePresets.json); a
# preset's test preset then picks the labels it runs.
set(checks ${CMAKE_SOURCE_DIR}/tests/checks)
function(dht11_check name label)
    add_test(NAME ${name} COMMAND ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT DHT11_GLIBC_FLOOR=${DHT11_GLIBC_FLOOR})
endfunction()

# A check whose tool is not installed stays a test, skipped and naming the
# package (a run with CI set fails on any skip: tests/run_all.sh).
function(dht11_check_needs name label package)
    dht11_check(${name} ${label} sh -c "echo 'not installed: ${package} (bash cmake/setup.sh suite installs it): skipped' && exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The fuzzer's run, where DHT11_FUZZ builds the fuzzer.
if(DHT11_FUZZ)
    dht11_check(fuzz_read_cycle_for_60_s fuzz ${checks}/fuzz.sh $<TARGET_FILE:dht11_fuzz> 60
        ${CMAKE_SOURCE_DIR}/tests/fuzz_corpus ${CMAKE_BINARY_DIR}/corpus)
endif()

# The linters read what the targets really compile, with the flags in
# compile_commands.json.
set(lint_sources)
foreach(target dht11_core dht11_board dht11_docs)
        get_target_property(sources ${target} SOURCES)
        list(APPEND lint_sources ${sources})
endforeach()
if(DHT11_CHECK_CLANG_TIDY)
    find_program(CLANG_TIDY clang-tidy)
    if(CLANG_TIDY AND CMAKE_EXPORT_COMPILE_COMMANDS)
        foreach(source ${lint_sources})
            string(MAKE_C_IDENTIFIER ${source} id)
            dht11_check(lint_clang_tidy_${id} lint ${CLANG_TIDY} -p ${CMAKE_BINARY_DIR} --quiet
                ${CMAKE_SOURCE_DIR}/${source})
        endforeach()
    elseif(NOT CLANG_TIDY)
        dht11_check_needs(lint_clang_tidy lint clang-tidy)
    endif()
endif()
if(DHT11_CHECK_CPPCHECK)
    find_program(CPPCHECK cppcheck)
    if(CPPCHECK)
        dht11_check(lint_cppcheck lint ${CPPCHECK} --enable=warning,style,performance,portability --std=c++17
            --error-exitcode=1 --inline-suppr --quiet -I app -I sensor -I sim ${lint_sources})
        set_tests_properties(lint_cppcheck PROPERTIES WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    else()
        dht11_check_needs(lint_cppcheck lint cppcheck)
    endif()
endif()

# The manual pages and the shell files, and the fuzz check's planted run.
if(DHT11_CHECK_SOURCES)
    dht11_check(lint_man_pages_render_cleanly lint ${checks}/man.sh
        ${CMAKE_BINARY_DIR}/man/dht11.1 ${CMAKE_BINARY_DIR}/man/dht11-any.1 ${CMAKE_BINARY_DIR}/man/dht11-probe.1
        ${CMAKE_BINARY_DIR}/man/dht11-textfile.1 ${CMAKE_BINARY_DIR}/man/dht11-mqtt.1)
    # Each check's own cases: planted inputs that must fail it (NAME.bats).
    dht11_add_bats(${checks}/man.bats lint)
    # Every shell file through shellcheck, and the planted trees it refuses.
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/shellcheck.bats lint)
    dht11_add_bats(${checks}/fuzz.bats fuzz)
endif()

# A host build that found no libwiringPi.so, and so made no dht11.
if(DHT11_CHECK_WITHOUT_WIRINGPI)
    dht11_check(build_without_wiringpi_install_and_cpack_refuse build ${checks}/install/refused.sh ${CMAKE_BINARY_DIR})
    # Their fixture needs no build: run once, in the build without dht11.
    dht11_add_bats(${checks}/package.bats package ENVIRONMENT DHT11_GLIBC_FLOOR=${DHT11_GLIBC_FLOOR})
    dht11_add_bats(${checks}/install.bats package ENVIRONMENT DHT11_GLIBC_FLOOR=${DHT11_GLIBC_FLOOR})
    # The maintainer scripts as shipped, with systemd's commands stubbed.
    dht11_add_bats(${checks}/maintainer_scripts.bats package)
    # The docs' block reader, and .ci/run and tests/run_all.sh on small
    # trees of their own; the bats files' cases and tags as CMake reads them.
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/block.bats self)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/bats_tags.bats self)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/ci.bats self)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/run_all.bats self)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/minroot.bats self)
endif()

# dht11 built on the host against the board standing in for
# libwiringPi.so: the programs as linked, what they install and package,
# and their units under systemd.
if(DHT11_CHECK_STAND_IN)
    foreach(program dht11 dht11-any dht11-probe)
        dht11_check(build_${program}_hardened build ${checks}/binary/hardened.sh $<TARGET_FILE:${program}>)
    endforeach()
    foreach(program dht11 dht11-any)
        dht11_check(build_${program}_imports_only_libc_and_wiringpi build
            ${checks}/binary/imports.sh $<TARGET_FILE:${program}> --not micros)
    endforeach()
    dht11_check(build_dht11-probe_imports_only_libc_wiringpi_and_micros build
        ${checks}/binary/imports.sh $<TARGET_FILE:dht11-probe>)
    dht11_add_bats(${checks}/binary.bats self)
    dht11_add_bats(${checks}/all_ran.bats self)
    dht11_check(package_install_puts_every_file_in_place package ${checks}/package/installed.sh ${CMAKE_BINARY_DIR})
    dht11_check(package_source_install_units_start_it_and_manifest_removes_it package
        ${checks}/install/source.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package_source_install_units_start_it_and_manifest_removes_it PROPERTIES
        SKIP_RETURN_CODE 77)
    dht11_check(build_stand_in_exports_only_wiringpi_calls build
        ${checks}/binary/exports.sh $<TARGET_FILE:dht11_board_shared>)
    dht11_check(package_readme_commands_build_install_and_package package
        ${checks}/install/readme.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:dht11_board_shared>)
    # One root for the boots, each of which leaves it as it was; each
    # thing the service must keep, taken away in turn, fails its check.
    set(systemd_test ${CMAKE_SOURCE_DIR}/tests/systemd_test.sh)
    set(systemd_root ${CMAKE_BINARY_DIR}/systemd-root)
    set(systemd_package ${CMAKE_BINARY_DIR} $<TARGET_FILE:dht11_board_shared>)
    dht11_check(systemd_root_made systemd ${systemd_test} root ${systemd_root})
    dht11_check(systemd_root_removed systemd ${systemd_test} remove ${systemd_root})
    dht11_check(systemd_units_run_as_the_package_says systemd
        ${systemd_test} units ${systemd_root} ${systemd_package} ${CMAKE_SOURCE_DIR}/README.md)
    set(systemd_tests systemd_units_run_as_the_package_says)
    foreach(lost pin device folder optional_folder capabilities timeout settings success_status read_timeout)
        dht11_check(systemd_units_check_fails_when_the_service_loses_its_${lost} systemd
            ${systemd_test} planted ${lost} ${systemd_root} ${systemd_package})
        list(APPEND systemd_tests systemd_units_check_fails_when_the_service_loses_its_${lost})
    endforeach()
    foreach(lost postrm prerm)
        dht11_check(systemd_units_check_fails_when_the_package_loses_its_${lost} systemd
            ${systemd_test} planted ${lost} ${systemd_root} ${systemd_package})
        list(APPEND systemd_tests systemd_units_check_fails_when_the_package_loses_its_${lost})
    endforeach()
    dht11_check(systemd_units_check_fails_when_the_network_drop_in_loses_its_families systemd
        ${systemd_test} planted mqtt ${systemd_root} ${systemd_package})
    list(APPEND systemd_tests systemd_units_check_fails_when_the_network_drop_in_loses_its_families)
    dht11_check(systemd_units_check_fails_when_the_network_drop_in_loses_its_local_socket systemd
        ${systemd_test} planted unix ${systemd_root} ${systemd_package})
    list(APPEND systemd_tests systemd_units_check_fails_when_the_network_drop_in_loses_its_local_socket)
    dht11_check(systemd_units_check_fails_when_the_readme_settings_line_loses_its_quoting systemd
        ${systemd_test} planted quoting ${systemd_root} ${systemd_package})
    list(APPEND systemd_tests systemd_units_check_fails_when_the_readme_settings_line_loses_its_quoting)
    dht11_check(systemd_units_check_fails_when_the_package_takes_the_files_on_upgrade systemd
        ${systemd_test} planted upgrade ${systemd_root} ${systemd_package})
    list(APPEND systemd_tests systemd_units_check_fails_when_the_package_takes_the_files_on_upgrade)
    # The prerm without its clearing of Home Assistant's devices, the
    # postrm without its removal of the drop-in links: WHAT:NAME.
    foreach(planted clear:removal_leaves_home_assistant_devices links:purge_leaves_the_drop_in_links)
        string(REGEX REPLACE ":.*" "" lost "${planted}")
        string(REGEX REPLACE "^[^:]*:" "" name "${planted}")
        dht11_check(systemd_units_check_fails_when_the_${name} systemd
            ${systemd_test} planted ${lost} ${systemd_root} ${systemd_package})
        list(APPEND systemd_tests systemd_units_check_fails_when_the_${name})
    endforeach()
    set_tests_properties(systemd_root_made PROPERTIES FIXTURES_SETUP systemd_root)
    set_tests_properties(systemd_root_removed PROPERTIES FIXTURES_CLEANUP systemd_root)
    set_tests_properties(systemd_root_made systemd_root_removed ${systemd_tests} PROPERTIES SKIP_RETURN_CODE 77)
    set_tests_properties(${systemd_tests} PROPERTIES FIXTURES_REQUIRED systemd_root)
    set_tests_properties(systemd_root_made PROPERTIES COST 1000)
    # As root, which a fresh root needs (CI is), with the network for
    # Debian's archive.
    dht11_check(package_readme_board_commands_in_a_minimal_root package
        ${checks}/install/board.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:dht11_board_shared>)
    set_tests_properties(package_readme_board_commands_in_a_minimal_root PROPERTIES
        TIMEOUT 1800 SKIP_RETURN_CODE 77 COST 1000)
endif()

# The fleet (tests/fleet.sh, as root), on dht11 built against the
# stand-in. With the stand-in's checks, in CI: its root made once; a short
# run (15 Pis: three healthy, one of them with two pins; the windows divided
# by 5); what a run makes gone however it ends, a README it cannot read
# and more Pis than the machine's inotify instances hold refused, and a
# Pi holding more of them than counted on failing the run
# (tests/fleet.bats). One fleet at a time (RESOURCE_LOCK):
# a fleet booting beside the short run slows its scrapes past their
# divided timeout. With the fleet preset also each thing
# planted in turn, which must fail it; then the full run, DHT11_FLEET_PIS
# Pis with the windows divided by DHT11_FLEET_FACTOR, its figures in
# fleet-figures.dat, each test alone on the machine (RUN_SERIAL), so that
# its figures are the machine's at rest. Each bounded by timeout, which
# ends it with a signal it takes its things away on, before CTest's own
# bound.
if(DHT11_CHECK_FLEET OR DHT11_CHECK_FLEET_SHORT)
    set(fleet ${CMAKE_SOURCE_DIR}/tests/fleet.sh)
    set(fleet_lab ${CMAKE_SOURCE_DIR}/tests/fleet_lab.sh)
    set(fleet_root ${CMAKE_BINARY_DIR}/fleet-root)
    # --foreground: timeout stays in CTest's process group, so that a signal
    # to that group (tests/run_all.sh ending a lane) reaches the run, whose
    # trap takes its things away.
    set(fleet_run timeout --foreground -k 60 2400 bash ${fleet} run ${fleet_root} ${CMAKE_SOURCE_DIR}/README.md)
    dht11_check(fleet_root_made fleet bash ${fleet_lab} rootfs ${fleet_root} ${CMAKE_BINARY_DIR}
        $<TARGET_FILE:dht11_board_shared>)
    dht11_check(fleet_root_removed fleet bash ${fleet_lab} remove ${fleet_root})
    dht11_check(fleet_short_alerts_fire_for_their_pi_and_pin_and_clear fleet
        ${fleet_run} 15 5 ${CMAKE_BINARY_DIR}/fleet-figures-short.dat)
    set(fleet_tests fleet_short_alerts_fire_for_their_pi_and_pin_and_clear)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/fleet.bats fleet ENVIRONMENT DHT11_FLEET_ROOTFS=${fleet_root}
        TESTS fleet_cases)
    list(APPEND fleet_tests ${fleet_cases})
    if(DHT11_CHECK_FLEET)
        foreach(planted never_fires fires_healthy ungated route writer removal)
            dht11_check(fleet_fails_with_planted_${planted} fleet ${fleet_run} 13 5
                ${CMAKE_BINARY_DIR}/fleet-figures-${planted}.dat planted ${planted})
            list(APPEND fleet_tests fleet_fails_with_planted_${planted})
        endforeach()
        dht11_check(fleet_full_run fleet ${fleet_run} ${DHT11_FLEET_PIS} ${DHT11_FLEET_FACTOR}
            ${CMAKE_BINARY_DIR}/fleet-figures.dat)
        set_tests_properties(fleet_full_run PROPERTIES DEPENDS "${fleet_tests}")
        list(APPEND fleet_tests fleet_full_run)
        set_tests_properties(fleet_root_made fleet_root_removed ${fleet_tests} PROPERTIES RUN_SERIAL ON)
    endif()
    set_tests_properties(fleet_root_made PROPERTIES FIXTURES_SETUP fleet_root)
    set_tests_properties(fleet_root_removed PROPERTIES FIXTURES_CLEANUP fleet_root)
    set_tests_properties(${fleet_tests} PROPERTIES FIXTURES_REQUIRED fleet_root TIMEOUT 2600 RESOURCE_LOCK fleet)
    # The short run started before the rest, which runs beside its waits.
    set_tests_properties(fleet_root_made fleet_short_alerts_fire_for_their_pi_and_pin_and_clear PROPERTIES COST 1000)
    set_tests_properties(fleet_root_made fleet_root_removed ${fleet_tests} PROPERTIES SKIP_RETURN_CODE 77)
endif()
# The fleet's self-tests that need no root file system and no fleet,
# within seconds (tests/fleet_durations.bats, tests/fleet_lab.bats): with
# the fleet, and with the other checks' self-tests that need no build.
if(DHT11_CHECK_FLEET OR DHT11_CHECK_WITHOUT_WIRINGPI)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/fleet_durations.bats self)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/tests/fleet_lab.bats self)
endif()

if(DHT11_CHECK_FIGURES)
    # The docs' blocks and plots' data of the simulated board: cheap and
    # exact, so every host build with the checks holds them, through the
    # docs' one diff; the committed plots, the ones that data draws (77: no
    # gnuplot, skipped); and that diff refusing planted drifts and passing
    # reworded prose.
    dht11_check(lint_docs_simulated_figures_hold lint bash ${CMAKE_SOURCE_DIR}/bench/figures.sh check
        ${CMAKE_SOURCE_DIR} $<TARGET_FILE:dht11_docs> ${CMAKE_BINARY_DIR}/figures)
    dht11_check(lint_docs_plots_draw_from_their_data lint bash ${CMAKE_SOURCE_DIR}/bench/figures.sh plot
        ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/plots)
    set_tests_properties(lint_docs_plots_draw_from_their_data PROPERTIES SKIP_RETURN_CODE 77)
    dht11_add_bats(${CMAKE_SOURCE_DIR}/bench/figures.bats self
        ENVIRONMENT DHT11_DOCS_PLANTED=$<TARGET_FILE:dht11_docs_planted>)
endif()

# The program's figures in docs/ as the bench measures them now, on the
# dev build and the stand-in and Pi builds it makes (bench/run.sh).
if(DHT11_CHECK_BENCH)
        dht11_check(bench_builds_what_it_measures bench bash ${CMAKE_SOURCE_DIR}/bench/run.sh --build)
        dht11_check(bench_figures_in_the_docs_hold bench bash ${CMAKE_SOURCE_DIR}/bench/run.sh --check)
        set_tests_properties(bench_builds_what_it_measures PROPERTIES FIXTURES_SETUP bench_builds)
        set_tests_properties(bench_figures_in_the_docs_hold PROPERTIES RUN_SERIAL ON FIXTURES_REQUIRED bench_builds)
endif()

# The cross builds for the Pi's core: static test programs under qemu.
if(DHT11_CHECK_ARM1176)
    dht11_add_bats(${checks}/arm1176.bats arm1176 ENVIRONMENT DHT11_GLIBC_FLOOR=${DHT11_GLIBC_FLOOR})
    dht11_check(arm1176_every_built_file_runs_on_the_core arm1176 ${checks}/arm1176.sh --test-program ${CMAKE_BINARY_DIR})
endif()

# dht11 as packaged, for the Pi's core.
if(DHT11_CHECK_ARM1176_PACKAGE)
    dht11_check(arm1176_packaged_build_runs_on_the_core arm1176 ${checks}/arm1176.sh ${CMAKE_BINARY_DIR})
    dht11_check(package_cpack_and_cpack_deb_agree package ${checks}/package/either_way.sh ${CMAKE_BINARY_DIR})
    dht11_check(package_deb_holds_its_files_and_passes_lintian package ${checks}/package/deb.sh
        ${CMAKE_BINARY_DIR}/dht11_${PROJECT_VERSION}_armhf.deb ${PROJECT_VERSION} ${CMAKE_BINARY_DIR})
    dht11_check(package_reproducible_from_any_folder_and_umask package ${checks}/package/reproducible.sh arm1176-package)
    dht11_check(package_readme_wiringpi_check_tells_armv6_from_armv7 package
        ${checks}/install/armv6.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:dht11_board_shared>)
    set_tests_properties(package_cpack_and_cpack_deb_agree PROPERTIES FIXTURES_SETUP deb)
    dht11_add_bats(${checks}/deb.bats package ENVIRONMENT DHT11_GLIBC_FLOOR=${DHT11_GLIBC_FLOOR}
        DHT11_DEB=${CMAKE_BINARY_DIR}/dht11_${PROJECT_VERSION}_armhf.deb DHT11_BUILD_DIR=${CMAKE_BINARY_DIR}
        PROPERTIES FIXTURES_REQUIRED deb)
    # After cpack, which moves the package about in the folder the ARM1176
    # check reads whole.
    set_tests_properties(package_deb_holds_its_files_and_passes_lintian
        arm1176_packaged_build_runs_on_the_core
        PROPERTIES FIXTURES_REQUIRED deb)
    # No ARMv6 glibc here: Debian's ARMv7 one shows that the dynamic
    # programs load and read through libwiringPi.so (qemu's default core).
    foreach(program dht11 dht11-any)
        dht11_check(package_${program}_reads_the_board_through_libwiringpi package
            qemu-arm -L /usr/arm-linux-gnueabihf $<TARGET_FILE:${program}> 7)
        set_tests_properties(package_${program}_reads_the_board_through_libwiringpi PROPERTIES
            PASS_REGULAR_EXPRESSION "^Temp = 23\\.0 \\*C, Hum = 45\\.0 %\n$")
    endforeach()
    dht11_check(package_dht11-probe_reads_the_board_through_libwiringpi package
        qemu-arm -L /usr/arm-linux-gnueabihf $<TARGET_FILE:dht11-probe> 7)
    set_tests_properties(package_dht11-probe_reads_the_board_through_libwiringpi PROPERTIES
        PASS_REGULAR_EXPRESSION "\nverdict: fits:")
    # Beside the environment dht11_check gives every check.
    set_property(TEST package_dht11_reads_the_board_through_libwiringpi
        package_dht11-any_reads_the_board_through_libwiringpi package_dht11-probe_reads_the_board_through_libwiringpi
        APPEND PROPERTY ENVIRONMENT DHT11_SIM_SEED=1)
endif()
