#!/usr/bin/env bash
# shellcheck disable=SC2016 # it writes shell and sed scripts, quoted as they stand
# The install as the README tells a Pi owner to run it, and as the build
# makes it: into a prefix, into a package, and refused without wiringPi.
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
#                                 it); removing what its install_manifest.txt
#                                 lists leaves nothing of it
#   install.sh board SOURCE_DIR LIBRARY   the README's on-board commands, read
#                                 from it, in a fresh minimal Debian 12 root
#                                 (minbase, no package lists), LIBRARY
#                                 standing in for wiringPi's package: its apt
#                                 lines install the tools; build, package,
#                                 install it from where it lies, which brings
#                                 no package but itself (one planted that
#                                 recommends another brings that too), the
#                                 crontab lines, remove it; install from
#                                 source, two pins' readings written by the
#                                 installed dht11-textfile, remove it all as
#                                 the README says: the root's files and
#                                 folders are as before (a reading or a
#                                 folder planted after it is seen)
#   install.sh armv6 SOURCE_DIR LIBRARY   the README's check of a wiringPi
#                                 package, run on one that holds LIBRARY (an
#                                 ARM1176 build) says v6, and on one that
#                                 holds an ARMv7 library says v7, once (the
#                                 same line with a glob, which reads the link
#                                 and the file, refused)
#   install.sh refused BUILD_DIR  a build that found no wiringPi has no dht11:
#                                 its install target and cpack refuse plainly
#                                 and leave nothing behind
set -euo pipefail
checks=$(cd "$(dirname "$0")" && pwd)

fail() { echo "install: $*" >&2; exit 1; }

# One work folder for everything this run makes, gone however it ends (fail
# exits); the board's root, mounts and all, goes first.
work=$(mktemp -d) board_root=
finish() {
    [ -z "$board_root" ] || "$checks/../minroot.sh" remove "$board_root"
    rm -rf --one-file-system "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

check_readme() {
    local source=$1 library=$2 outside=$work/readme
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

# BUILD installed into ROOT for PREFIX by a copy of its install script in
# OWN, which writes its install_manifest.txt there: the build's own is
# rewritten by every install and cpack run from the build (other tests, at
# once). The script names the build's files by absolute paths, the
# manifest's too, so a copy of the script is a copy of the install.
own_install() {  # BUILD PREFIX ROOT OWN
    mkdir -p "$4"
    sed 's|^file(WRITE "[^"]*/${CMAKE_INSTALL_MANIFEST}"|file(WRITE "'"$4"'/${CMAKE_INSTALL_MANIFEST}"|' \
        "$1/cmake_install.cmake" >"$4/cmake_install.cmake"
    grep -qF "file(WRITE \"$4/" "$4/cmake_install.cmake" || fail "$1/cmake_install.cmake writes no install_manifest.txt here"
    DESTDIR=$3 cmake --install "$4" --prefix "$2" >/dev/null || fail "cmake --install $1 failed"
}

# For the prefix of a source install and for the package's: the system's
# own units (timers.target and the like) in a fresh root, then the install.
check_source() {
    local build=$1 prefix root own said start units system
    command -v systemd-analyze >/dev/null || { echo "not installed: systemd-analyze (package systemd): skipped"; exit 77; }
    for prefix in /usr/local /usr; do
        root=$(mktemp -d -p "$work") own=$(mktemp -d -p "$work")
        mkdir -p "$root/lib/systemd"
        cp -r /lib/systemd/system "$root/lib/systemd/"
        system=$(cd "$root" && find . -type f | sort)
        own_install "$build" "$prefix" "$root" "$own"
        units=$prefix/lib/systemd/system
        [ "$prefix" != /usr ] || units=/lib/systemd/system
        [ -f "$root$units/dht11-textfile@.service" ] || fail "no unit in $units"
        { said=$(verify_units "$root") && [ -z "$said" ]; } || fail "$prefix: systemd-analyze verify: $said"
        # And with the pin's settings file, as an owner writes it.
        mkdir -p "$root/etc/default"
        printf '%s\n' 'DHT11_ROOM="living room"' 'DHT11_TWICE=yes' >"$root/etc/default/dht11-textfile-7"
        { said=$(verify_units "$root") && [ -z "$said" ]; } || fail "$prefix: systemd-analyze verify with the settings: $said"
        rm -r "$root/etc/default"
        start=$(grep -h ExecStart "$root$units/dht11-textfile@.service")
        mv "$root$prefix/bin/dht11-textfile" "$root/moved"
        ! said=$(verify_units "$root") || fail "$prefix: systemd-analyze verify accepts units whose ExecStart is missing"
        grep -q "$prefix/bin/dht11-textfile" <<<"$said" || fail "$prefix: systemd-analyze verify without the program said: $said"
        mv "$root/moved" "$root$prefix/bin/dht11-textfile"
        sed "s|^|$root|" "$own/install_manifest.txt" | xargs rm --
        [ "$(cd "$root" && find . -type f | sort)" = "$system" ] ||
            fail "$prefix: left after removing install_manifest.txt's files: $(cd "$root" && find . -type f | sort | comm -13 <(echo "$system") -)"
        echo "source: $prefix: systemd-analyze verify accepts the units in $units ($start), with and without" \
            "/etc/default/dht11-textfile-7, refuses them" \
            "without the program; removing install_manifest.txt's files leaves nothing of it"
    done
}

# The lines of the README's blocks that follow MARKER, in order.
readme_blocks() { sh "$checks/../block.sh" "$1/README.md" "$2"; }

check_board() {
    local source=$1 library=$2 arch line command cron_path cron_line package
    [ "$(id -u)" = 0 ] || { echo "not root, as a fresh root needs: skipped"; exit 77; }
    command -v mmdebstrap >/dev/null || { echo "not installed: mmdebstrap (package mmdebstrap): skipped"; exit 77; }
    root=$work/root board_root=$work/root
    arch=$(dpkg --print-architecture)
    readme_blocks "$source" 'on the board: run in a fresh root by tests/checks/install.sh' >"$root.commands"
    readme_blocks "$source" 'crontab lines: run by tests/checks/install.sh' >"$root.crontab"
    # Nothing beyond minbase, and no package lists, as on a system just
    # made: what the README's apt lines install, they must find.
    "$checks/../minroot.sh" create "$root" >/dev/null || fail "cannot make a minimal root"
    # apt's yes given in advance.
    echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"
    # wiringPi's package, the board standing in for its library in /usr/lib.
    mkdir -p "$root.wiringpi/DEBIAN" "$root.wiringpi/usr/lib"
    cp "$library" "$root.wiringpi/usr/lib/libwiringPi.so"
    printf 'Package: wiringpi\nVersion: 3.20\nArchitecture: %s\nMaintainer: none <none@none.invalid>\nDescription: the simulated board as libwiringPi.so\n' \
        "$arch" >"$root.wiringpi/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$root.wiringpi" "$root/srv/wiringpi_3.20_$arch.deb" >/dev/null
    # The source as cloned: the tree as it is, committed in a repository.
    mkdir -p "$root/srv/source"
    (cd "$source" && "$checks/source-files.sh" | xargs -0 cp --parents -t "$root/srv/source")
    cron_path=$(sed -n 's/^PATH=//p' "$root.crontab")
    cron_line=$(sed -n 's/^\*\/5 \* \* \* \* //p' "$root.crontab")
    { [ -n "$cron_path" ] && [ -n "$cron_line" ]; } || fail "the README's crontab lines are not PATH= and */5 * * * *: $(cat "$root.crontab")"
    {
        cat <<'CHECKS'
set -eu
fail() { echo "install: in the root: $*" >&2; exit 1; }
reads() {  # PROGRAM: reads the board through /usr/lib/libwiringPi.so
    said=$("$1" 7) && [ "$said" = "Temp = 23.0 *C, Hum = 45.0 %" ] || fail "$1 7 printed: $said"
}
units() {  # UNIT_DIR BINDIR
    grep -qx "ExecStart=$2/dht11-textfile %i" "$1/dht11-textfile@.service" || fail "no unit in $1 starting $2/dht11-textfile"
}
cron() {  # LOOP: the crontab line as cron runs it, its PATH only
    rm -f /root/dht11.log
    env -i HOME=/root PATH="$CRON_PATH" /bin/sh -c "$(echo "$CRON_LINE" | sed "s|/usr/share/dht11/read_dht11.sh|$1|")"
    [ "$(tail -n 1 /root/dht11.log)" = "Temp = 23.0 *C, Hum = 45.0 %" ] || fail "the crontab line logged: $(cat /root/dht11.log)"
}
packages() {  # the installed packages, one a line
    dpkg-query -W -f '${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort
}
only_dht11_since() {  # LIST: only dht11 installed since the packages LIST; $brought is what was
    brought=$(packages | comm -13 "$1" - | tr '\n' ' ')
    [ "$brought" = "dht11 " ]
}
exporter=/var/lib/prometheus/node-exporter
files() {  # every file and folder of the root but the kernel's, /run's (a tmpfs on a Pi), the build's and the test's
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root -o -path /srv \) \
        -prune -o -print | sort
}
changed_since() {  # LIST: the root's files and folders differ from LIST; $left is what is new, $taken what is gone
    files >/srv/files.now
    left=$(comm -13 "$1" /srv/files.now | tr '\n' ' ') taken=$(comm -23 "$1" /srv/files.now | tr '\n' ' ')
    [ -n "$left$taken" ]
}
CHECKS
        printf 'CRON_PATH=%q CRON_LINE=%q\n' "$cron_path" "$cron_line"
        echo 'cd /root'
        while IFS= read -r line; do
            command=$(sed -e 's/   *# .*$//' -e 's/^sudo //' -e 's/ && sudo / \&\& /g' \
                -e 's|REPOSITORY|/srv/source|' -e "s|\./FILE\.deb|/srv/wiringpi_3.20_$arch.deb|" \
                -e "s|_armhf\.deb|_$arch.deb|g" <<<"$line")
            case $command in
                "dpkg-deb -x "*) continue ;;  # the ARMv6 check: an ARM library's attributes, checked in arm1176-package
                "git clone "*)  # with the git the README's apt line installed
                    echo 'git -C /srv/source init -q && git -C /srv/source add -A &&'
                    echo '    git -C /srv/source -c user.name=test -c user.email=test@test.invalid commit -qm source' ;;
                "apt install ./build/dht11_"*)
                    # The check that follows refuses a package that brings more
                    # than itself: one that recommends a package not installed.
                    echo 'rm -rf /srv/planted && dpkg-deb -R build/dht11_*.deb /srv/planted'
                    echo 'sed -i -e "/^Recommends:/d" -e "/^Depends:/a Recommends: hello" /srv/planted/DEBIAN/control'
                    echo 'dpkg-deb -b /srv/planted /srv/planted.deb >/dev/null'
                    echo 'packages >/srv/packages.before && apt install /srv/planted.deb >/srv/planted.log 2>&1'
                    echo '! only_dht11_since /srv/packages.before || fail "a package that recommends hello brought only dht11"'
                    echo '[ "$brought" = "dht11 hello " ] || fail "a package that recommends hello brought: $brought"'
                    echo 'apt purge dht11 hello >/srv/planted.log 2>&1 && [ "$(packages)" = "$(cat /srv/packages.before)" ] ||'
                    echo '    fail "the planted package left: $(packages | diff /srv/packages.before -)"' ;;
                *"--target install")
                    # What the root holds before, the exporter's folder made as its package makes it.
                    echo 'LOCAL=$(find /usr/local -type f | sort) && mkdir -p "$exporter" && files >/srv/files.before' ;;
            esac
            printf 'echo %q\n' "+ $line"
            echo "$command"
            case $command in
                "apt install ./build/dht11_"*)
                    echo 'only_dht11_since /srv/packages.before || fail "installing the package brought $brought, not dht11 alone"'
                    echo 'reads dht11; units /lib/systemd/system /usr/bin; cron /usr/share/dht11/read_dht11.sh'
                    echo 'cp build/dht11_*.deb /srv/' ;;
                "cmake -B build && "*"cpack)")
                    # Without file, which the apt line names for it, cpack stops.
                    echo 'mv /usr/bin/file /srv/file'
                    echo 'if (cd build && cpack) >/srv/no-file.log 2>&1; then fail "cpack made a package without file"; fi'
                    echo 'grep -q "file utility is not available" /srv/no-file.log || fail "cpack without file said: $(cat /srv/no-file.log)"'
                    echo 'mv /srv/file /usr/bin/file' ;;
                "apt remove dht11") echo '! [ -e /usr/bin/dht11 ] || fail "apt remove left /usr/bin/dht11"' ;;
                *"--target install")
                    echo 'reads /usr/local/bin/dht11; units /usr/local/lib/systemd/system /usr/local/bin'
                    echo 'cron /usr/local/share/dht11/read_dht11.sh'
                    # Two pins' readings in the exporter's folder, as their timers leave them.
                    echo 'for pin in 7 0; do dht11-textfile "$pin" || [ $? = 1 ] || fail "dht11-textfile $pin failed"; done'
                    echo '[ -f "$exporter/dht11-7.prom" ] && [ -f "$exporter/dht11-0.prom" ] || fail "no readings in $exporter: $(ls -A "$exporter")"' ;;
            esac
        done <"$root.commands"
        # After the last of the README's lines, its source removal: the root
        # as it was before the install. What the check must refuse, planted
        # after it: a reading, or a folder the install made, left behind.
        cat <<'CHECKS'
[ "$(find /usr/local -type f | sort)" = "$LOCAL" ] || fail "left in /usr/local: $(find /usr/local -type f | grep -vxF "$LOCAL")"
[ -z "$(find /usr/local -name "*dht11*")" ] || fail "left in /usr/local: $(find /usr/local -name "*dht11*")"
! changed_since /srv/files.before || fail "the source removal left: $left; took away: $taken"
for planted in "$exporter/dht11-7.prom" /usr/local/lib/systemd; do
    case $planted in *.prom) : >"$planted" ;; *) mkdir "$planted" ;; esac
    changed_since /srv/files.before && [ "$left" = "$planted " ] || fail "$planted left behind passes the check (left: $left)"
    rm -d "$planted"
done
CHECKS
    } >"$root/srv/commands.sh"
    "$checks/../minroot.sh" run "$root" sh /srv/commands.sh >"$root.log" 2>&1 ||
        { tail -n 40 "$root.log"; fail "the README's on-board commands failed in a fresh minimal root"; }
    grep '^+ ' "$root.log"
    package=$(ls "$root"/srv/dht11_*_"$arch".deb)
    "$checks/package.sh" package "$package"
    echo "board: the README's on-board commands pass in a fresh minimal root, with only what its apt lines install" \
        "and a libwiringPi.so; the package brings nothing but itself; the source removal leaves the root as it was"
}

# A wiringPi package, as the project's release packages lay it out.
wiringpi_deb() {  # LIBRARY ARCH DEB
    local tree
    tree=$(mktemp -d -p "$work")
    mkdir -p "$tree/DEBIAN" "$tree/usr/lib"
    cp "$1" "$tree/usr/lib/libwiringPi.so.3.20"
    ln -s libwiringPi.so.3.20 "$tree/usr/lib/libwiringPi.so"
    printf 'Package: wiringpi\nVersion: 3.20\nArchitecture: %s\nMaintainer: none <none@none.invalid>\nDescription: libwiringPi.so\n' \
        "$2" >"$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "$3" >/dev/null
}

check_armv6() {
    local source=$1 library=$2 debs=$work/armv6 line said case
    mkdir "$debs"
    line=$(readme_blocks "$source" 'on the board: run in a fresh root by tests/checks/install.sh' |
        sed -n 's/   *# .*$//; /^dpkg-deb -x /p')
    [ -n "$line" ] || fail "the README has no dpkg-deb -x check of wiringPi"
    # Its tag once: a line that reads the link and the file (a glob) says it twice.
    says() {  # LINE LIBRARY ARCH
        rm -rf "${debs:?}"/*
        wiringpi_deb "$2" armhf "$debs/FILE.deb"
        said=$(cd "$debs" && sh -c "$1") || { echo "failed on $(basename "$2"): $said"; return 1; }
        [ "$(tr -d ' ' <<<"$said")" = "Tag_CPU_arch:$3" ] || { echo "said of an ARM$3 library: $said"; return 1; }
    }
    for case in "$library:v6" "/usr/arm-linux-gnueabihf/lib/libc.so.6:v7"; do
        said=$(says "$line" "${case%:*}" "${case##*:}") || fail "the README's check $said"
    done
    local globbed=${line/libwiringPi.so /libwiringPi.so* }
    [ "$globbed" != "$line" ] || fail "the README's check names no libwiringPi.so to plant a glob on: $line"
    ! said=$(says "$globbed" "$library" v6) || fail "a check that reads the link and the file passes: $globbed"
    echo "armv6: the README's check says Tag_CPU_arch: v6 of the ARM1176 build, v7 of an ARMv7 library, once;" \
        "read through a glob, it $said"
}

check_refused() {
    local build=$1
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
    echo "refused: the install target and cpack say: $(grep -o -m 1 'dht11 was not built[^.]*' "$work/install.log")"
}

what=$1
shift
"check_$what" "$@"
