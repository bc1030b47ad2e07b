# shellcheck shell=bash disable=SC2016,SC2154,SC2034 # CMake and sed scripts, quoted as they stand; installed_files, checks and top from package/common.bash; deb for the cases
# The install and package checks' fixture (load fake_tree): a fake of the
# tree, a CMake project without a compiler that installs and packages the
# package's files, its programs a small C program that prints nothing, its
# units and their installer the tree's own. A case plants one flaw in it,
# or in its package repacked, and the check must fail naming the flaw.
load package/common

# The parts every tree installs, in $work: the programs, plain text for
# the rest; $needs, the newest glibc the programs need.
setup() {
    work=$BATS_TEST_TMPDIR/work
    mkdir -p "$work"
    printf 'int main(void) { return 0; }\n' >"$work/program.c"
    gcc "$work/program.c" -o "$work/program"
    needs=$(readelf -V -W "$work/program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    echo 'plain text' >"$work/text"
    gzip -9n -c "$work/text" >"$work/text.gz"
}

# Every file the checks want, as install rules: the programs built (copied
# into the build folder), the units by the tree's own installer, the rest
# plain text.
install_rules() {
    local file name folder
    for file in $installed_files; do
        file=${file#./usr/} name=$(basename "$file") folder=$(dirname "$file")
        case $file in
            ./lib/systemd/*) ;;
            bin/dht11 | bin/dht11-any | bin/dht11-probe)
                printf 'configure_file(%s %s COPYONLY)\ninstall(PROGRAMS ${CMAKE_BINARY_DIR}/%s DESTINATION bin)\n' \
                    "$work/program" "$name" "$name" ;;
            bin/*) printf 'install(PROGRAMS %s DESTINATION bin RENAME %s)\n' "$work/text" "$name" ;;
            *.gz) printf 'install(FILES %s DESTINATION %s RENAME %s)\n' "$work/text.gz" "$folder" "$name" ;;
            *) printf 'install(FILES %s DESTINATION %s RENAME %s)\n' "$work/text" "$folder" "$name" ;;
        esac
    done
}

# The tree $work/NAME, configured and built: FLAW, lines of CMake planted
# before the units are installed and CPack is set up. The checks are
# copied in, for those that read the tree they lie in.
tree() {  # NAME FLAW
    local tree=$work/$1
    mkdir -p "$tree/tests/checks"
    cp -r "$checks/." "$tree/tests/checks/"
    cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.13)
project(dht11 VERSION 1.0.0 LANGUAGES NONE)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
$(install_rules)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Planted <planted@example.org>")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wiringpi, libc6 (>= $needs)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter, mosquitto-clients")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(units "$top/app/dht11-textfile@.service;$top/app/dht11-textfile@.timer")
$2
set(CMAKE_INSTALL_BINDIR bin)
include("$top/cmake/units.cmake")
dht11_install_units(\${units})
include(CPack)
CMAKE
    cat >"$tree/CMakePresets.json" <<'JSON'
{"version": 6, "configurePresets": [{"name": "planted", "binaryDir": "${sourceDir}/build/planted"}],
 "buildPresets": [{"name": "planted", "configurePreset": "planted"}]}
JSON
    cmake --preset planted -S "$tree" >/dev/null && cmake --build "$tree/build/planted" >/dev/null
}
built() { echo "$work/$1/build/planted"; }

# The right tree's package, dht11_1.0.0_armhf.deb.
right_package() {
    tree right ""
    (cd "$(built right)" && cpack >/dev/null)
    deb=$(built right)/dht11_1.0.0_armhf.deb
}

# DEB's files repacked as $work/NAME.deb after FIX, a command run in its
# unpacked folder (under fakeroot, so that it may change owners).
repack() {  # DEB NAME FIX
    rm -rf "$work/unpacked"
    dpkg-deb -R "$1" "$work/unpacked"
    fakeroot sh -c "cd '$work/unpacked' && $3 && cd .. && dpkg-deb -b unpacked '$work/$2.deb' >/dev/null"
}
