#!/usr/bin/env bash
# Checks on built files that no compiler flag proves by itself.
#   check_build.sh arm1176 BUILD_DIR [--test-program]
#                                        every executable and shared library
#                                        there runs on the Pi 1's and Zero's core
#   check_build.sh hardened BINARY       PIE, RELRO, BIND_NOW, NX stack, canaries,
#                                        fortify, and only libc (+ wiringPi) needed
#   check_build.sh imports BINARY [CALL...]  every symbol it takes from a
#                                        library is the C library's own, one of
#                                        wiringPi's six calls, or a CALL named
#   check_build.sh exports LIBRARY       the stand-in libwiringPi.so gives the
#                                        programs' wiringPi calls and nothing else
#   check_build.sh package PACKAGE [UNPACKED]  any build's package: files, modes,
#                                        owners, Depends, no library path
#   check_build.sh deb PACKAGE VERSION BUILD_DIR   the armhf package: the
#                                        above, metadata, manual pages, lintian
#   check_build.sh reproducible PRESET   two builds of the package from copies
#                                        of the tree in two folders: the same
#                                        bytes; a third under umask 002: the
#                                        same files, modes and owners
#   check_build.sh man PAGE...           renders without a warning (groff, man,
#                                        mandoc -Tlint)
set -euo pipefail

# wiringPi's calls: dht11 makes these six, dht11-probe micros as well.
gpio_calls="wiringPiSetup pinMode digitalWrite digitalRead delay delayMicroseconds"

fail() { echo "check_build: $*" >&2; exit 1; }

check_arm1176() {
    local files
    files=$(find "$1" -type f \( -perm -u+x -o -name '*.so' \) -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*' \
        -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print | sort)
    [ -n "$files" ] || fail "no executables under $1"
    for file in $files; do
        "$(dirname "$0")/check_arm1176.sh" ${2:+"$2"} "$file"
    done
}

check_hardened() {
    local binary=$1 dynamic
    dynamic=$(readelf -d "$binary")
    readelf -h "$binary" | grep -q 'Type: *DYN' || fail "$binary is not position independent"
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$binary is not a PIE"
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$binary does not bind at once"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$binary has no RELRO"
    readelf -lW "$binary" | grep GNU_STACK | grep -q ' RW ' || fail "$binary has an executable stack"
    # Canaries go only where a function keeps an array, so the flag is checked
    # in what the compiler recorded of each unit (unstripped builds only).
    local producers
    # Units that recorded no flags (assembler, Zig's C runtime) are not ours.
    producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | grep DW_AT_producer | grep -v 'GNU AS' |
        grep -E 'GNU C|clang.* -' || true)
    if [ -n "$producers" ]; then
        ! grep -v -- '-fstack-protector-strong' <<<"$producers" | grep -q . ||
            fail "$binary has a unit built without -fstack-protector-strong"
    elif ! readelf -S "$binary" | grep -q '\.symtab'; then
        echo "hardened: $binary is stripped; its stack protector is checked on the unstripped build"
    else
        fail "$binary has no record of its compiler flags"
    fi
    # Fortified: gcc routes printf through __printf_chk. Clang's C++ has no
    # such path, so there the imports themselves are checked: nothing that
    # writes into a caller's buffer (sprintf, strcpy, memcpy, read, ...).
    local imports unexpected
    imports=$(readelf --dyn-syms -W "$binary" | awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u)
    if grep -q 'GNU C' <<<"$producers"; then
        grep -qx '__printf_chk' <<<"$imports" || fail "$binary is not fortified"
    fi
    unexpected=$(grep -xE '(__)?(v?sn?printf|str(n)?(cpy|cat)|stpcpy|mem(cpy|move|set)|read|gets|fgets|v?f?scanf|sscanf)(_chk)?' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "$binary imports what writes into a caller's buffer: $(echo $unexpected)"
    local needed
    needed=$(grep NEEDED <<<"$dynamic" | sed 's/.*\[\(.*\)\]/\1/')
    for library in $needed; do
        case $library in
            libc.so.6 | ld-linux*.so.* | libwiringPi.so) ;;
            *) fail "$binary needs $library" ;;
        esac
    done
    echo "hardened: $binary; needs $(echo $needed)"
}

# What the program takes from shared libraries: the C library's symbols
# (those bound to a GLIBC_ version, and the weak hooks its start files
# name), and the GPIO library's calls it names, nothing else: no compiler
# runtime that only a stand-in would give.
check_imports() {
    local binary=$1 unexpected calls
    shift
    calls="$gpio_calls${*:+ $*}"
    unexpected=$(readelf --dyn-syms -W "$binary" | awk -v calls=" $calls " '
        $7 == "UND" && $8 != "" {
            if ($8 ~ /@GLIBC_[0-9.]+/) next
            if ($5 == "WEAK" && $8 ~ /^(__gmon_start__|__cxa_finalize|_ITM_(de)?registerTMCloneTable)$/) next
            if (index(calls, " " $8 " ")) next
            print $8
        }')
    [ -z "$unexpected" ] || fail "$binary imports $(echo $unexpected)"
    echo "imports: $binary takes only libc's symbols and $calls"
}

check_exports() {
    local exported expected
    exported=$(readelf --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort)
    expected=$(printf '%s\n' $gpio_calls micros | sort)
    [ "$exported" = "$expected" ] || fail "$1 exports $(echo $exported)"
    echo "exports: $1 gives only $(echo $exported)"
}

check_man() {
    local page warnings
    for page in "$@"; do
        warnings=$( { groff -ww -z -man "$page"; MANWIDTH=80 man --warnings -l "$page" >/dev/null;
            mandoc -Tlint "$page"; } 2>&1 || true)
        [ -z "$warnings" ] || fail "$page: $warnings"
        echo "man: $page renders cleanly"
    done
}

check_deb() {
    local deb=$1 version=$2 build=$3
    [ "$(dpkg-deb -f "$deb" Package)" = dht11 ] || fail "$deb: wrong package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb: architecture is not armhf"
    local unpacked
    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked"
    check_package "$deb" "$unpacked"
    # No error, no warning; the info tags are told in docs/figures.md.
    local findings
    findings=$(lintian --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$findings" ] || fail "$deb: lintian: $findings"
    gzip -t "$unpacked"/usr/share/man/man1/*.gz "$unpacked/usr/share/doc/dht11/changelog.gz"
    for page in dht11 dht11-probe dht11-textfile; do
        gunzip -c "$unpacked/usr/share/man/man1/$page.1.gz" >"$unpacked/$page.1"
        check_man "$unpacked/$page.1"
    done
    local program
    for program in dht11 dht11-probe; do
        check_hardened "$unpacked/usr/bin/$program"
        "$(dirname "$0")/check_arm1176.sh" "$unpacked/usr/bin/$program" "$build/$program"
    done
    check_imports "$unpacked/usr/bin/dht11"
    check_imports "$unpacked/usr/bin/dht11-probe" micros
    rm -rf "$unpacked"
    echo "deb: $deb"
}

# What every package holds, however it was built: the files, each program
# 0755 and every other file 0644, folders 0755, all root's; Depends on
# wiringpi and on a libc6 no older than the newest GLIBC_ version either
# program needs, nor than buster's 2.28; no program with a library path.
check_package() {
    local deb=$1 listing files expected wrong
    listing=$(dpkg-deb -c "$deb")
    files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort | tr '\n' ' ')
    expected="./lib/systemd/system/dht11-textfile@.service ./lib/systemd/system/dht11-textfile@.timer "
    expected+="./usr/bin/dht11 ./usr/bin/dht11-probe ./usr/bin/dht11-textfile ./usr/share/dht11/read_dht11.sh "
    expected+="./usr/share/doc/dht11/changelog.gz ./usr/share/doc/dht11/copyright "
    expected+="./usr/share/man/man1/dht11-probe.1.gz ./usr/share/man/man1/dht11-textfile.1.gz ./usr/share/man/man1/dht11.1.gz "
    [ "$files" = "$expected" ] || fail "$deb: files are $files"
    wrong=$(awk '{
        want = $6 ~ /\/$/ ? "drwxr-xr-x" : $6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--"
        if ($1 != want || $2 != "root/root") print $1, $2, $6, "(want " want " root/root)"
    }' <<<"$listing")
    [ -z "$wrong" ] || fail "$deb: modes or owners: $wrong"

    # Its files, unpacked here unless the caller has them unpacked already.
    local unpacked=${2:-} depends floor needed
    [ -n "$unpacked" ] || { unpacked=$(mktemp -d); dpkg-deb -x "$deb" "$unpacked"; }
    depends=$(dpkg-deb -f "$deb" Depends)
    floor=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
    [ -n "$floor" ] && grep -qw wiringpi <<<"$depends" || fail "$deb: depends on $depends"
    needed=$( (echo 2.28; readelf --version-info -W "$unpacked"/usr/bin/dht11 "$unpacked"/usr/bin/dht11-probe | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p') |
        sort -V | tail -n 1)
    [ "$(printf '%s\n' "$needed" "$floor" | sort -V | tail -n 1)" = "$floor" ] ||
        fail "$deb: depends on libc6 (>= $floor), its programs need $needed"
    local program
    for program in "$unpacked"/usr/bin/dht11 "$unpacked"/usr/bin/dht11-probe; do
        ! readelf -d "$program" | grep -qE 'RPATH|RUNPATH' ||
            fail "$deb: $(basename "$program") keeps a library path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
    done
    [ -n "${2:-}" ] || rm -rf "$unpacked"
    echo "package: $(basename "$deb"): files, modes and owners right; Depends: $depends (programs need glibc $needed)"
}

# The tree's files, NUL-separated: git's list in a checkout, else all but
# the build folder (a tree copied in without git).
source_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -co --exclude-standard -z
    else
        find . \( -path ./build -o -path ./.git \) -prune -o -type f -print0
    fi
}

# The package built from two copies of the tree in two folders of different
# names, with SOURCE_DATE_EPOCH set, must be the same bytes. A third copy
# is built under umask 002, as in a shared group folder: its files must
# still be root's with Debian's modes, and its control and data archives
# the same bytes (only the modes of the .deb's own ar members follow the
# umask; dpkg reads none of them). The copies share the Zig install and its
# caches, which hold nothing of ours.
check_reproducible() {
    local preset=$1 top copies epoch copy mask
    top=$(cd "$(dirname "$0")/.." && pwd)
    copies=$(mktemp -d)
    epoch=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)
    for copy in one:022 another-folder:022 group-folder:002; do
        mask=${copy#*:} copy=${copy%:*}
        mkdir -p "$copies/$copy/build"
        (umask "$mask" && cd "$top" && source_files | xargs -0 cp --parents -t "$copies/$copy")
        ln -s "$top/build/tools" "$copies/$copy/build/tools"
        (umask "$mask" && cd "$copies/$copy" && export SOURCE_DATE_EPOCH=$epoch ZIG_GLOBAL_CACHE_DIR=$top/build/zig-cache \
            ZIG_LOCAL_CACHE_DIR=$top/build/zig-cache &&
            cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null &&
            cd "build/$preset" && cpack >/dev/null)
    done
    local debs=("$copies"/one/build/"$preset"/*.deb)
    [ -f "${debs[0]}" ] || fail "no package was built"
    cmp "${debs[0]}" "$copies/another-folder/build/$preset/$(basename "${debs[0]}")" ||
        fail "two builds of $(basename "${debs[0]}") from two folders differ"
    local grouped=$copies/group-folder/build/$preset/$(basename "${debs[0]}") member
    check_package "$grouped" >/dev/null
    for member in control.tar.gz data.tar.xz; do
        cmp <(ar p "${debs[0]}" "$member") <(ar p "$grouped" "$member") ||
            fail "$member differs in the package built under umask 002"
    done
    echo "reproducible: $(basename "${debs[0]}") built in two folders is the same, $(sha256sum <"${debs[0]}" | cut -c1-16); under umask 002, the same files"
    rm -rf "$copies"
}

what=$1
shift
"check_$what" "$@"
