#!/usr/bin/env bash
# shellcheck disable=SC2016 # CMake and sed scripts, quoted as they stand
# The install and package checks must refuse what a wrong build makes. The
# fixture is a fake of the tree: a CMake project without a compiler
# that installs and packages the package's files, its programs a small C
# program that prints nothing; each case plants one flaw in it, or in its
# package repacked, and the check must fail naming the flaw.
#   package_test.sh                      every part of install.sh and
#                                        package.sh but the armhf package's
#   package_test.sh lintian DEB BUILD_DIR   the armhf package as built, with
#                                        a lintian warning planted
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks/planted.sh
. "$here/planted.sh"
check=$here/package.sh

# A package's own files, repacked after FIX, a command run in its unpacked
# folder (under fakeroot, so that it may change owners).
repack() {  # DEB NAME FIX
    rm -rf "$work/unpacked"
    dpkg-deb -R "$1" "$work/unpacked"
    fakeroot sh -c "cd '$work/unpacked' && $3 && cd .. && dpkg-deb -b unpacked '$work/$2.deb' >/dev/null"
}

if [ "${1:-}" = lintian ]; then
    deb=$2 build=$3
    version=$(dpkg-deb -f "$deb" Version)
    plant() {  # NAME FIELD VALUE REASON: the field set to VALUE in the control file
        repack "$deb" "$1" "sed -i 's/^$2: .*/$2: $3/' DEBIAN/control"
        refused "$2: $3" "$4" -- "$check" deb "$work/$1.deb" "$version" "$build"
    }
    plant other-name Package dht12 "wrong package name"
    plant other-version Version 0.9 "version is not $version"
    plant other-architecture Architecture amd64 "architecture is not armhf"
    plant priority-extra Priority extra "lintian: W: dht11: priority-extra-is-replaced-by-priority-optional"
    planted_summary "package.sh deb"
    exit
fi

# The fake tree: TREE FLAW, FLAW lines of CMake planted before the
# units are installed and CPack is set up.
printf 'int main(void) { return 0; }\n' >"$work/program.c"
gcc "$work/program.c" -o "$work/program"
gcc "$work/program.c" -Wl,-rpath,/opt/wiringpi/lib -o "$work/program-with-runpath"
top=$(cd "$here/../.." && pwd)  # the units and their installer are the tree's own
needs=$(readelf -V -W "$work/program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
echo 'plain text' >"$work/text"
gzip -9n -c "$work/text" >"$work/text.gz"
# Every file the checks want, as install rules: the programs built (copied
# into the build folder), the units by the tree's own installer, the rest
# plain text.
files=$(for file in $("$check" files); do
    file=${file#./usr/} name=$(basename "$file") folder=$(dirname "$file")
    case $file in
        ./lib/systemd/*) ;;
        bin/dht11 | bin/dht11-probe)
            printf 'configure_file(%s %s COPYONLY)\ninstall(PROGRAMS ${CMAKE_BINARY_DIR}/%s DESTINATION bin)\n' \
                "$work/program" "$name" "$name" ;;
        bin/*) printf 'install(PROGRAMS %s DESTINATION bin RENAME %s)\n' "$work/text" "$name" ;;
        *.gz) printf 'install(FILES %s DESTINATION %s RENAME %s)\n' "$work/text.gz" "$folder" "$name" ;;
        *) printf 'install(FILES %s DESTINATION %s RENAME %s)\n' "$work/text" "$folder" "$name" ;;
    esac
done)
tree() {
    local tree=$work/$1
    mkdir -p "$tree/tests/checks"
    cp "$here"/*.sh "$tree/tests/checks/"
    cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.13)
project(dht11 VERSION 1.0.0 LANGUAGES NONE)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
$files
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Planted <planted@example.org>")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wiringpi, libc6 (>= $needs)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS prometheus-node-exporter)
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

tree right ""
tree extra-file "install(FILES $work/text DESTINATION share/dht11 RENAME extra)"
tree failing-install "install(CODE \"message(FATAL_ERROR planted)\")"
tree not-built-but-installed "install(CODE \"message(FATAL_ERROR \\\"dht11 was not built: planted\\\")\")"
tree debug-build "set(CMAKE_BUILD_TYPE Debug CACHE STRING \"\" FORCE)"
tree builds-more "configure_file($work/program dht11-sim COPYONLY)"
# The units: one starting another program, one systemd refuses; a file the manifest misses.
mkdir "$work/other-start" "$work/bad-type"
sed 's|^\(ExecStart=.*/dht11\)-textfile|\1|' "$top/app/dht11-textfile@.service" >"$work/other-start/dht11-textfile@.service"
sed 's|^Type=.*|Type=sometimes|' "$top/app/dht11-textfile@.service" >"$work/bad-type/dht11-textfile@.service"
tree other-start "set(units $work/other-start/dht11-textfile@.service $top/app/dht11-textfile@.timer)"
tree bad-type "set(units $work/bad-type/dht11-textfile@.service $top/app/dht11-textfile@.timer)"
tree unlisted-file 'install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dht11/cache\" x)")'
# These two rewrite the retry loop's file as it is installed: a new random
# text each time, or the folder of the tree.
tree random-package 'install(CODE [[string(RANDOM random)
    file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dht11/read_dht11.sh" "${random}")]])'
tree source-folder 'install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dht11/read_dht11.sh\"
    \"${CMAKE_SOURCE_DIR}\")")'
tree builder-umask "unset(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)"

accepted "every file in place" "$check" installed "$(built right)"
refused "a file too many" "cmake --install installed:" "./usr/share/dht11/extra" -- "$check" installed "$(built extra-file)"
refused "an install that fails" "cmake --install $(built failing-install) failed" -- "$check" installed "$(built failing-install)"
accepted "cpack and cpack -G DEB alike" "$check" either-way "$(built right)"
refused "a package that differs from run to run" "cpack and cpack -G DEB made two packages" -- \
    "$check" either-way "$(built random-package)"
refused "a package that holds its source folder" "two builds of dht11_1.0.0_armhf.deb from two folders differ" -- \
    "$work/source-folder/tests/checks/package.sh" reproducible planted
refused "a folder made group-writable by the builder's umask" "drwxrwxr-x root/root ./usr/share/dht11/ (want drwxr-xr-x root/root)" -- \
    "$work/builder-umask/tests/checks/package.sh" reproducible planted

# The cases' own check of what a check leaves behind: one that fails, as
# planted, and leaves its scratch folder in TMPDIR is a wrong case.
# shellcheck disable=SC2030 # this case's own tally, in its subshell
leaky=$(failures=0; refused "a check that leaves its folder" planted -- sh -c 'mktemp -d >/dev/null; echo planted; exit 1'
    echo "$failures wrong")
cases=$((cases + 1))
# shellcheck disable=SC2031 # the tally of this shell, not the case's
case $leaky in
    "FAIL: a check that leaves its folder: left in TMPDIR: tmp."*$'\n1 wrong') ;;
    *) echo "FAIL: a check that leaves a folder in TMPDIR is not a wrong case: $leaky"; failures=$((failures + 1)) ;;
esac

# install.sh: the README's commands, and the refusal without wiringPi.
install=$here/install.sh
refused "a dht11 that prints no reading" "the installed dht11 printed: " -- "$install" readme "$work/right" "$work/program"
refused "a plain configure not a Release build" "a plain configure is not a Release build" -- \
    "$install" readme "$work/debug-build" "$work/program"
refused "a plain build of more than what is installed" \
    "a plain build made more than the installed programs: dht11 dht11-probe dht11-sim" -- \
    "$install" readme "$work/builds-more" "$work/program"
if command -v systemd-analyze >/dev/null; then
    accepted "a source install" "$install" source "$(built right)"
    refused "a unit that starts another program than dht11-textfile" \
        "/usr/local: systemd-analyze verify accepts units whose ExecStart is missing" -- "$install" source "$(built other-start)"
    refused "a unit systemd refuses" "/usr/local: systemd-analyze verify: " "Failed to parse service type, ignoring: sometimes" -- \
        "$install" source "$(built bad-type)"
    refused "a file the manifest does not list" \
        "/usr/local: left after removing install_manifest.txt's files: ./usr/local/share/dht11/cache" -- \
        "$install" source "$(built unlisted-file)"
    # A CMake whose install script writes its manifest otherwise: the check
    # says so, never reads the build's own.
    mkdir "$work/other-manifest"
    sed 's|^file(WRITE "[^"]*/${CMAKE_INSTALL_MANIFEST}"|file(WRITE "${CMAKE_INSTALL_MANIFEST}"|' \
        "$(built right)/cmake_install.cmake" >"$work/other-manifest/cmake_install.cmake"
    refused "an install script that writes its manifest elsewhere" \
        "other-manifest/cmake_install.cmake writes no install_manifest.txt here" -- "$install" source "$work/other-manifest"
fi
refused "an install without dht11 that succeeds" "the install target succeeded without dht11" -- \
    "$install" refused "$(built right)"
refused "an install without dht11 that does not say why" "the install target did not say why" -- \
    "$install" refused "$(built failing-install)"
refused "an install without dht11 that leaves files" "the install target left files without dht11" -- \
    "$install" refused "$(built not-built-but-installed)"

deb=$(built right)/dht11_1.0.0_armhf.deb
accepted "the fake tree's package" "$check" package "$deb"
repack "$deb" wrong-owner "chown 4242:4242 usr/share/dht11/read_dht11.sh"
refused "a wrong owner" "-rw-r--r-- 4242/4242 ./usr/share/dht11/read_dht11.sh (want -rw-r--r-- root/root)" -- \
    "$check" package "$work/wrong-owner.deb"
repack "$deb" group-writable "chmod g+w usr/share/dht11"
refused "a group-writable folder" "drwxrwxr-x root/root ./usr/share/dht11/ (want drwxr-xr-x root/root)" -- \
    "$check" package "$work/group-writable.deb"
repack "$deb" runpath "cp '$work/program-with-runpath' usr/bin/dht11-probe"
refused "a RUNPATH" "dht11-probe keeps a library path" "[/opt/wiringpi/lib]" -- "$check" package "$work/runpath.deb"
floor=${DHT11_GLIBC_FLOOR:?set DHT11_GLIBC_FLOOR, as CTest does}  # buster's, below what the programs here need
repack "$deb" low-floor "sed -i 's/libc6 (>= [0-9.]*)/libc6 (>= $floor)/' DEBIAN/control"
refused "a Depends floor below what the programs need" "depends on libc6 (>= $floor), its programs need $needs" -- \
    "$check" package "$work/low-floor.deb"
repack "$deb" no-wiringpi "sed -i 's/^Depends: wiringpi, /Depends: /' DEBIAN/control"
refused "no wiringpi in Depends" "depends on libc6 (>= $needs)" -- "$check" package "$work/no-wiringpi.deb"
repack "$deb" no-suggests "sed -i '/^Suggests:/d' DEBIAN/control"
refused "no node exporter suggested" "suggests '', not the node exporter" -- "$check" package "$work/no-suggests.deb"
repack "$deb" recommends "sed -i '/^Suggests:/a Recommends: prometheus-node-exporter' DEBIAN/control"
refused "the node exporter recommended too" "recommends 'prometheus-node-exporter', which apt would install with it" -- \
    "$check" package "$work/recommends.deb"
planted_summary package.sh
