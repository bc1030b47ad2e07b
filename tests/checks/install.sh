#!/usr/bin/env bash
# The README's install commands, as a Pi owner runs them.
#   install.sh readme SOURCE_DIR LIBRARY   a plain configure (no preset: the
#                                 build type defaults to Release, and only the
#                                 installed programs are built), build, install
#                                 target and cpack, against a libwiringPi.so
#                                 outside the system's folders: the installed
#                                 dht11 finds it where configure found it,
#                                 the package (dpkg-shlibdeps for its
#                                 Depends) where the system looks
#   install.sh source BUILD_DIR   an install into a root, for a source
#                                 install's prefix and the package's:
#                                 systemd-analyze verify accepts its units
#                                 (with the pin's settings file and without),
#                                 whose ExecStart is the installed
#                                 dht11-textfile (and refuses them without
#                                 it); removing what install_manifest.txt
#                                 lists leaves nothing of it
#   install.sh refused BUILD_DIR  a build that found no wiringPi has no dht11:
#                                 its install target and cpack refuse plainly
#                                 and leave nothing behind
set -euo pipefail
checks=$(cd "$(dirname "$0")" && pwd)

fail() { echo "install: $*" >&2; exit 1; }

check_readme() {
    local source=$1 library=$2 outside
    outside=$(mktemp -d)
    trap 'rm -rf "$outside"' RETURN
    mkdir -p "$outside/wiringpi/lib"
    cp "$library" "$outside/wiringpi/lib/"
    cmake -S "$source" -B "$outside/build" -DWIRINGPI_ROOT="$outside/wiringpi" \
        >"$outside/configure.log" || { cat "$outside/configure.log"; fail "configure failed"; }
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$outside/build/CMakeCache.txt" || fail "a plain configure is not a Release build"
    cmake --build "$outside/build" -j 4 >/dev/null || fail "the build failed"
    # Only what is installed: on a Pi 1 every other target costs minutes.
    local built
    built=$(cd "$outside/build" && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort | tr '\n' ' ')
    [ "$built" = "dht11 dht11-probe " ] || fail "a plain build made more than the installed programs: $built"
    DESTDIR=$outside/staging cmake --build "$outside/build" --target install >/dev/null || fail "the install target failed"
    local read
    read=$(DHT11_SIM_SEED=1 "$outside/staging/usr/local/bin/dht11" 7) || fail "the installed dht11 failed: $read"
    [ "$read" = "Temp = 23.0 *C, Hum = 45.0 %" ] || fail "the installed dht11 printed: $read"
    echo "readme: installed dht11 reads through" \
        "$(readelf -d "$outside/staging/usr/local/bin/dht11" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')/libwiringPi.so"
    (cd "$outside/build" && cpack >/dev/null) || fail "cpack failed"
    "$checks/package.sh" package "$outside"/build/dht11_*_"$(dpkg --print-architecture)".deb
}

verify_units() {
    systemd-analyze verify --man=no --root="$1" dht11-textfile@7.service dht11-textfile@7.timer 2>&1
}

# For the prefix of a source install and for the package's: the system's
# own units (timers.target and the like) in a fresh root, then the install.
check_source() {
    local build=$1 prefix root said start units system
    command -v systemd-analyze >/dev/null || { echo "no systemd-analyze: skipped"; exit 77; }
    for prefix in /usr/local /usr; do
        root=$(mktemp -d)
        trap 'rm -rf "$root"' EXIT
        mkdir -p "$root/lib/systemd"
        cp -r /lib/systemd/system "$root/lib/systemd/"
        system=$(cd "$root" && find . -type f | sort)
        DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install $build failed"
        units=$prefix/lib/systemd/system
        [ "$prefix" != /usr ] || units=/lib/systemd/system
        [ -f "$root$units/dht11-textfile@.service" ] || fail "no unit in $units"
        said=$(verify_units "$root") && [ -z "$said" ] || fail "$prefix: systemd-analyze verify: $said"
        # And with the pin's settings file, as an owner writes it.
        mkdir -p "$root/etc/default"
        printf '%s\n' 'DHT11_ROOM="living room"' 'DHT11_TWICE=yes' >"$root/etc/default/dht11-textfile-7"
        said=$(verify_units "$root") && [ -z "$said" ] || fail "$prefix: systemd-analyze verify with the settings: $said"
        rm -r "$root/etc/default"
        start=$(grep -h ExecStart "$root$units/dht11-textfile@.service")
        mv "$root$prefix/bin/dht11-textfile" "$root/moved"
        ! said=$(verify_units "$root") || fail "$prefix: systemd-analyze verify accepts units whose ExecStart is missing"
        grep -q "$prefix/bin/dht11-textfile" <<<"$said" || fail "$prefix: systemd-analyze verify without the program said: $said"
        mv "$root/moved" "$root$prefix/bin/dht11-textfile"
        sed "s|^|$root|" "$build/install_manifest.txt" | xargs rm --
        [ "$(cd "$root" && find . -type f | sort)" = "$system" ] ||
            fail "$prefix: left after removing install_manifest.txt's files: $(cd "$root" && find . -type f | sort | comm -13 <(echo "$system") -)"
        rm -rf "$root"
        trap - EXIT
        echo "source: $prefix: systemd-analyze verify accepts the units in $units ($start), with and without" \
            "/etc/default/dht11-textfile-7, refuses them" \
            "without the program; removing install_manifest.txt's files leaves nothing of it"
    done
}

check_refused() {
    local build=$1 work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    if DESTDIR=$work/staging cmake --build "$build" --target install >"$work/install.log" 2>&1; then
        fail "the install target succeeded without dht11"
    fi
    grep -q 'dht11 was not built' "$work/install.log" || { cat "$work/install.log"; fail "the install target did not say why"; }
    [ -z "$(find "$work" -path "$work/staging/*" -type f)" ] || fail "the install target left files without dht11"
    if (cd "$build" && cpack -B "$work/cpack" >"$work/cpack.log" 2>&1); then
        fail "cpack made a package without dht11"
    fi
    grep -q 'dht11 was not built' "$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack did not say why"; }
    ! ls "$work"/cpack/*.deb >/dev/null 2>&1 || fail "cpack left a package without dht11"
    echo "refused: the install target and cpack say: $(grep -o 'dht11 was not built[^.]*' "$work/install.log" | head -n 1)"
}

what=$1
shift
"check_$what" "$@"
