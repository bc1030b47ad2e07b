# shellcheck disable=SC2154,SC2016 # checks, work, top: set in planted.bash and fake_tree.bash; CMake and sed scripts, quoted as they stand
# The install checks (tests/checks/install) refuse what a wrong tree
# makes: each case plants one flaw in the fake tree (fake_tree.bash), and
# the check must fail naming it.
load planted
load fake_tree

@test "readme: a dht11 that prints no reading fails" {
    tree right ""
    check "$checks/install/readme.sh" "$work/right" "$work/program"
    assert_failure
    assert_output --partial "install: the installed dht11 printed: "
}

@test "readme: a dht11-any that prints no reading fails" {
    printf '#!/bin/sh\necho "Temp = 23.0 *C, Hum = 45.0 %%"\n' >"$work/reads"
    chmod +x "$work/reads"
    tree dht11-reads "configure_file($work/reads \${CMAKE_BINARY_DIR}/dht11 COPYONLY)"
    check "$checks/install/readme.sh" "$work/dht11-reads" "$work/program"
    assert_failure
    assert_output --partial "install: the installed dht11-any printed: "
}

@test "readme: a plain configure not a Release build fails" {
    tree debug-build 'set(CMAKE_BUILD_TYPE Debug CACHE STRING "" FORCE)'
    check "$checks/install/readme.sh" "$work/debug-build" "$work/program"
    assert_failure
    assert_output --partial "install: a plain configure is not a Release build"
}

@test "readme: a plain build of more than what is installed fails" {
    tree builds-more "configure_file($work/program dht11-sim COPYONLY)"
    check "$checks/install/readme.sh" "$work/builds-more" "$work/program"
    assert_failure
    assert_output --partial "install: a plain build made more than the installed programs: dht11 dht11-any dht11-probe dht11-sim"
}

# The units: one starting another program, one systemd refuses; a file
# the manifest misses; a manifest written elsewhere.
needs_systemd_analyze() {
    command -v systemd-analyze >/dev/null || skip "not installed: systemd-analyze (package systemd)"
}

@test "source: a source install passes" {
    needs_systemd_analyze
    tree right ""
    check "$checks/install/source.sh" "$(built right)"
    assert_success
}

@test "source: a unit that starts another program than dht11-textfile fails" {
    needs_systemd_analyze
    mkdir "$work/other-start"
    sed 's|^\(ExecStart=.*/dht11\)-textfile|\1|' "$top/app/dht11-textfile@.service" >"$work/other-start/dht11-textfile@.service"
    tree other-start "set(units $work/other-start/dht11-textfile@.service $top/app/dht11-textfile@.timer)"
    check "$checks/install/source.sh" "$(built other-start)"
    assert_failure
    assert_output --partial "install: /usr/local: systemd-analyze verify accepts units whose ExecStart is missing"
}

@test "source: a unit systemd refuses fails" {
    needs_systemd_analyze
    mkdir "$work/bad-type"
    sed 's|^Type=.*|Type=sometimes|' "$top/app/dht11-textfile@.service" >"$work/bad-type/dht11-textfile@.service"
    tree bad-type "set(units $work/bad-type/dht11-textfile@.service $top/app/dht11-textfile@.timer)"
    check "$checks/install/source.sh" "$(built bad-type)"
    assert_failure
    assert_output --partial "install: /usr/local: systemd-analyze verify: "
    assert_output --partial "Failed to parse service type, ignoring: sometimes"
}

@test "source: a file the manifest does not list fails" {
    needs_systemd_analyze
    tree unlisted-file 'install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dht11/cache\" x)")'
    check "$checks/install/source.sh" "$(built unlisted-file)"
    assert_failure
    assert_output --partial "install: /usr/local: left after removing install_manifest.txt's files: ./usr/local/share/dht11/cache"
}

# A CMake whose install script writes its manifest otherwise: the check
# says so, never reads the build's own.
@test "source: an install script that writes its manifest elsewhere fails" {
    needs_systemd_analyze
    tree right ""
    mkdir "$work/other-manifest"
    sed 's|^file(WRITE "[^"]*/${CMAKE_INSTALL_MANIFEST}"|file(WRITE "${CMAKE_INSTALL_MANIFEST}"|' \
        "$(built right)/cmake_install.cmake" >"$work/other-manifest/cmake_install.cmake"
    check "$checks/install/source.sh" "$work/other-manifest"
    assert_failure
    assert_output --partial "other-manifest/cmake_install.cmake writes no install_manifest.txt here"
}

@test "refused: an install without dht11 that succeeds fails" {
    tree right ""
    check "$checks/install/refused.sh" "$(built right)"
    assert_failure
    assert_output --partial "install: the install target succeeded without dht11"
}

@test "refused: an install without dht11 that does not say why fails" {
    tree failing-install 'install(CODE "message(FATAL_ERROR planted)")'
    check "$checks/install/refused.sh" "$(built failing-install)"
    assert_failure
    assert_output --partial "install: the install target did not say why"
}

@test "refused: an install without dht11 that leaves files fails" {
    tree not-built-but-installed 'install(CODE "message(FATAL_ERROR \"dht11 was not built: planted\")")'
    check "$checks/install/refused.sh" "$(built not-built-but-installed)"
    assert_failure
    assert_output --partial "install: the install target left files without dht11"
}

# The board check reads the README before it makes a root: one that lacks
# a line the check runs after, or the crontab's PATH, fails at once.
board_on_readme() {  # SED: the board check on the tree's README with SED applied
    mkdir "$work/board"
    sed "$1" "$top/README.md" >"$work/board/README.md"
    check "$checks/install/board.sh" "$work/board" "$work/program"
}

@test "board: a README without its remove line fails" {
    board_on_readme '/^sudo apt remove dht11$/d'
    assert_failure
    assert_output --partial "install: the README's on-board commands lack a step the check runs after: found wiringpi build package source,"
}

@test "board: a README without the crontab's PATH fails" {
    board_on_readme '/^PATH=/d'
    assert_failure
    assert_output --partial "install: the README's crontab lines are not PATH= and */5 * * * *: */5"
}
