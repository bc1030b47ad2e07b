# shellcheck disable=SC2154,SC2016 # checks, work, top, deb, needs, scratch: set in planted.bash and fake_tree.bash; CMake and sed scripts, quoted as they stand
# The package checks (tests/checks/package) refuse what a wrong build
# makes: each case plants one flaw in the fake tree (fake_tree.bash), or
# in its package repacked, and the check must fail naming it.
load planted
load fake_tree

@test "installed: every file in place passes" {
    tree right ""
    check "$checks/package/installed.sh" "$(built right)"
    assert_success
}

@test "installed: a file too many fails" {
    tree extra-file "install(FILES $work/text DESTINATION share/dht11 RENAME extra)"
    check "$checks/package/installed.sh" "$(built extra-file)"
    assert_failure
    assert_output --partial "package: cmake --install installed:"
    assert_output --partial "./usr/share/dht11/extra"
}

@test "installed: an install that fails fails" {
    tree failing-install 'install(CODE "message(FATAL_ERROR planted)")'
    check "$checks/package/installed.sh" "$(built failing-install)"
    assert_failure
    assert_output --partial "package: cmake --install $(built failing-install) failed"
}

@test "either-way: cpack and cpack -G DEB alike pass" {
    tree right ""
    check "$checks/package/either_way.sh" "$(built right)"
    assert_success
}

# The retry loop's file rewritten as it is installed: a new random text
# each time, or the folder of the tree.
@test "either-way: a package that differs from run to run fails" {
    tree random-package 'install(CODE [[string(RANDOM random)
    file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dht11/read_dht11.sh" "${random}")]])'
    check "$checks/package/either_way.sh" "$(built random-package)"
    assert_failure
    assert_output --partial "package: cpack and cpack -G DEB made two packages"
}

@test "reproducible: a package that holds its source folder fails" {
    tree source-folder 'install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dht11/read_dht11.sh\"
    \"${CMAKE_SOURCE_DIR}\")")'
    check "$work/source-folder/tests/checks/package/reproducible.sh" planted
    assert_failure
    assert_output --partial "package: two builds of dht11_1.0.0_armhf.deb from two folders differ"
}

@test "reproducible: a folder made group-writable by the builder's umask fails" {
    tree builder-umask "unset(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)"
    check "$work/builder-umask/tests/checks/package/reproducible.sh" planted
    assert_failure
    assert_output --partial "drwxrwxr-x root/root ./usr/share/dht11/ (want drwxr-xr-x root/root)"
}

@test "contents: the fake tree's package passes" {
    right_package
    check "$checks/package/contents.sh" "$deb"
    assert_success
}

@test "contents: a wrong owner fails" {
    right_package
    repack "$deb" wrong-owner "chown 4242:4242 usr/share/dht11/read_dht11.sh"
    check "$checks/package/contents.sh" "$work/wrong-owner.deb"
    assert_failure
    assert_output --partial "-rw-r--r-- 4242/4242 ./usr/share/dht11/read_dht11.sh (want -rw-r--r-- root/root)"
}

@test "contents: a group-writable folder fails" {
    right_package
    repack "$deb" group-writable "chmod g+w usr/share/dht11"
    check "$checks/package/contents.sh" "$work/group-writable.deb"
    assert_failure
    assert_output --partial "drwxrwxr-x root/root ./usr/share/dht11/ (want drwxr-xr-x root/root)"
}

@test "contents: a RUNPATH fails" {
    right_package
    gcc "$work/program.c" -Wl,-rpath,/opt/wiringpi/lib -o "$work/program-with-runpath"
    repack "$deb" runpath "cp '$work/program-with-runpath' usr/bin/dht11-probe"
    check "$checks/package/contents.sh" "$work/runpath.deb"
    assert_failure
    assert_output --partial "dht11-probe keeps a library path"
    assert_output --partial "[/opt/wiringpi/lib]"
}

@test "contents: a RUNPATH in dht11-any fails" {
    right_package
    gcc "$work/program.c" -Wl,-rpath,/opt/wiringpi/lib -o "$work/program-with-runpath"
    repack "$deb" runpath-any "cp '$work/program-with-runpath' usr/bin/dht11-any"
    check "$checks/package/contents.sh" "$work/runpath-any.deb"
    assert_failure
    assert_output --partial "dht11-any keeps a library path"
}

@test "contents: a Depends floor below what the programs need fails" {
    local floor=${DHT11_GLIBC_FLOOR:?set DHT11_GLIBC_FLOOR, as CTest does}  # buster's, below what the programs here need
    right_package
    repack "$deb" low-floor "sed -i 's/libc6 (>= [0-9.]*)/libc6 (>= $floor)/' DEBIAN/control"
    check "$checks/package/contents.sh" "$work/low-floor.deb"
    assert_failure
    assert_output --partial "depends on libc6 (>= $floor), its programs need $needs"
}

@test "contents: no wiringpi in Depends fails" {
    right_package
    repack "$deb" no-wiringpi "sed -i 's/^Depends: wiringpi, /Depends: /' DEBIAN/control"
    check "$checks/package/contents.sh" "$work/no-wiringpi.deb"
    assert_failure
    assert_output --partial "depends on libc6 (>= $needs)"
}

@test "contents: no node exporter suggested fails" {
    right_package
    repack "$deb" no-suggests "sed -i '/^Suggests:/d' DEBIAN/control"
    check "$checks/package/contents.sh" "$work/no-suggests.deb"
    assert_failure
    assert_output --partial "suggests '', not the node exporter"
}

@test "contents: no MQTT client suggested fails" {
    right_package
    repack "$deb" no-mqtt "sed -i 's/^Suggests: prometheus-node-exporter, mosquitto-clients$/Suggests: prometheus-node-exporter/' DEBIAN/control"
    check "$checks/package/contents.sh" "$work/no-mqtt.deb"
    assert_failure
    assert_output --partial "suggests 'prometheus-node-exporter', not the node exporter"
}

@test "contents: the node exporter recommended too fails" {
    right_package
    repack "$deb" recommends "sed -i '/^Suggests:/a Recommends: prometheus-node-exporter' DEBIAN/control"
    check "$checks/package/contents.sh" "$work/recommends.deb"
    assert_failure
    assert_output --partial "recommends 'prometheus-node-exporter', which apt would install with it"
}

# The cases' own rule, planted: a check that fails as planted but leaves
# its scratch folder in TMPDIR is a wrong case.
@test "a check that leaves a folder in its TMPDIR fails its case" {
    check sh -c 'mktemp -d >/dev/null; echo planted; exit 1'
    assert_failure
    run assert_left_nothing
    assert_failure
    assert_output --partial "left in TMPDIR: tmp."
    rm -rf "${scratch:?}"/*
}
