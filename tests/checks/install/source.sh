#!/usr/bin/env bash
# shellcheck disable=SC2016 # a sed script, quoted as it stands
# The build installed into a root, for a source install's prefix and the
# package's: systemd-analyze verify accepts its units (with the pin's
# settings file and without), whose ExecStart is the installed
# dht11-textfile (and refuses them without it); removing what its
# install_manifest.txt lists leaves nothing of it.
#   source.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/install/common.bash
. "$(dirname "$0")/common.bash"

verify_units() {
    systemd-analyze verify --man=no --root="$1" dht11-textfile@7.service dht11-textfile@7.timer 2>&1
}

# BUILD installed into ROOT for PREFIX by a copy of its install script in
# OWN, which writes its install_manifest.txt there: the build's own is
# rewritten by every install and cpack run from the build (other tests, at
# once). The script names the build's files by absolute paths, the
# manifest's too, so a copy of the script is a copy of the install.
own_install() {  # BUILD PREFIX ROOT OWN
    mkdir -p "$4"
    sed 's|^file(WRITE "[^"]*/${CMAKE_INSTALL_MANIFEST}"|file(WRITE "'"$4"'/${CMAKE_INSTALL_MANIFEST}"|' \
        "$1/cmake_install.cmake" >"$4/cmake_install.cmake"
    grep -qF "file(WRITE \"$4/" "$4/cmake_install.cmake" || refuse "$1/cmake_install.cmake writes no install_manifest.txt here"
    DESTDIR=$3 cmake --install "$4" --prefix "$2" >/dev/null || refuse "cmake --install $1 failed"
}

# For each prefix: the system's own units (timers.target and the like) in
# a fresh root, then the install.
build=$1
command -v systemd-analyze >/dev/null || { echo "not installed: systemd-analyze (package systemd): skipped"; exit 77; }
for prefix in /usr/local /usr; do
    root=$(mktemp -d -p "$work") own=$(mktemp -d -p "$work")
    mkdir -p "$root/lib/systemd"
    cp -r /lib/systemd/system "$root/lib/systemd/"
    system=$(cd "$root" && find . -type f | sort)
    own_install "$build" "$prefix" "$root" "$own"
    units=$prefix/lib/systemd/system
    [ "$prefix" != /usr ] || units=/lib/systemd/system
    [ -f "$root$units/dht11-textfile@.service" ] || refuse "no unit in $units"
    { said=$(verify_units "$root") && [ -z "$said" ]; } || refuse "$prefix: systemd-analyze verify: $said"
    # And with the pin's settings file, as an owner writes it.
    mkdir -p "$root/etc/default"
    printf '%s\n' 'DHT11_ROOM="living room"' 'DHT11_TWICE=yes' >"$root/etc/default/dht11-textfile-7"
    { said=$(verify_units "$root") && [ -z "$said" ]; } || refuse "$prefix: systemd-analyze verify with the settings: $said"
    rm -r "$root/etc/default"
    start=$(grep -h ExecStart "$root$units/dht11-textfile@.service")
    mv "$root$prefix/bin/dht11-textfile" "$root/moved"
    ! said=$(verify_units "$root") || refuse "$prefix: systemd-analyze verify accepts units whose ExecStart is missing"
    grep -q "$prefix/bin/dht11-textfile" <<<"$said" || refuse "$prefix: systemd-analyze verify without the program said: $said"
    mv "$root/moved" "$root$prefix/bin/dht11-textfile"
    sed "s|^|$root|" "$own/install_manifest.txt" | xargs rm --
    [ "$(cd "$root" && find . -type f | sort)" = "$system" ] ||
        refuse "$prefix: left after removing install_manifest.txt's files: $(cd "$root" && find . -type f | sort | comm -13 <(echo "$system") -)"
    echo "source: $prefix: systemd-analyze verify accepts the units in $units ($start), with and without" \
        "/etc/default/dht11-textfile-7, refuses them" \
        "without the program; removing install_manifest.txt's files leaves nothing of it"
done
