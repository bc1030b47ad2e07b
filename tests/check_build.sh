#!/usr/bin/env bash
# Checks on built files that no compiler flag proves by itself.
#   check_build.sh arm1176 BUILD_DIR [--test-program]
#                                        every executable and shared library
#                                        there runs on the Pi 1's and Zero's core
#   check_build.sh hardened BINARY       PIE, RELRO, BIND_NOW, NX stack, canaries,
#                                        fortify, and only libc (+ wiringPi) needed
#   check_build.sh deb PACKAGE VERSION UNSTRIPPED   the armhf package: metadata,
#                                        files, manual page, and its dht11
#   check_build.sh man PAGE              renders without a warning
set -euo pipefail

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
    unexpected=$(grep -vxE '__libc_start_main|__cxa_finalize|__gmon_start__|_ITM_(de)?registerTMCloneTable|abort|__aeabi_unwind_cpp_pr[0-2]|__stack_chk_fail|__stack_chk_guard|strtoll|__isoc23_strtoll|printf|__printf_chk|puts|fputs|fwrite|fprintf|__fprintf_chk|fflush|perror|stdout|stderr|wiringPiSetup|pinMode|digitalWrite|digitalRead|delay|delayMicroseconds' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "$binary imports $(echo $unexpected)"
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

check_man() {
    local warnings
    warnings=$( { groff -ww -z -man "$1"; MANWIDTH=80 man --warnings -l "$1" >/dev/null; } 2>&1)
    [ -z "$warnings" ] || fail "$1: $warnings"
    echo "man: $1 renders cleanly"
}

check_deb() {
    local deb=$1 version=$2 unstripped=$3
    [ "$(dpkg-deb -f "$deb" Package)" = dht11 ] || fail "$deb: wrong package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb: architecture is not armhf"
    [ "$(dpkg-deb -f "$deb" Depends)" = "libc6 (>= 2.28), wiringpi" ] ||
        fail "$deb: depends on $(dpkg-deb -f "$deb" Depends)"
    [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "$deb: no section"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$deb: no description"
    local files
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
    [ "$files" = "./usr/bin/dht11 ./usr/share/man/man1/dht11.1.gz " ] || fail "$deb: files are $files"
    local unpacked
    unpacked=$(mktemp -d)
    dpkg-deb -x "$deb" "$unpacked"
    gzip -t "$unpacked/usr/share/man/man1/dht11.1.gz"
    gunzip -c "$unpacked/usr/share/man/man1/dht11.1.gz" >"$unpacked/dht11.1"
    check_man "$unpacked/dht11.1"
    local program=$unpacked/usr/bin/dht11
    check_hardened "$program"
    ! readelf -d "$program" | grep -qE 'RPATH|RUNPATH' || fail "$deb: dht11 keeps a build tree's library path"
    "$(dirname "$0")/check_arm1176.sh" "$program" "$unstripped"
    rm -rf "$unpacked"
    echo "deb: $deb"
}

what=$1
shift
"check_$what" "$@"
