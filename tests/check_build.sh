#!/usr/bin/env bash
# Checks on built files that no compiler flag proves by itself.
#   check_build.sh arch BUILD_DIR        own objects are ARMv6 with VFPv2
#   check_build.sh hardened BINARY       PIE, RELRO, BIND_NOW, NX stack, canaries,
#                                        fortify, and only libc (+ wiringPi) needed
#   check_build.sh deb PACKAGE VERSION ARCH   metadata, files and manual page
#   check_build.sh man PAGE              renders without a warning
set -euo pipefail

fail() { echo "check_build: $*" >&2; exit 1; }

check_arch() {
    local objects
    objects=$(find "$1/CMakeFiles" -name '*.o' -not -path '*/CMakeFiles/3.*')
    [ -n "$objects" ] || fail "no object files under $1"
    for object in $objects; do
        local attributes
        attributes=$(readelf -A "$object")
        grep -qx '  Tag_CPU_arch: v6' <<<"$attributes" || fail "$object is not ARMv6"
        grep -qx '  Tag_FP_arch: VFPv2' <<<"$attributes" || fail "$object is not VFPv2"
    done
    echo "arch: $(wc -w <<<"$objects") objects ARMv6, VFPv2"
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
    producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | grep DW_AT_producer | grep -v 'GNU AS' || true)
    if [ -n "$producers" ]; then
        ! grep -v -- '-fstack-protector-strong' <<<"$producers" | grep -q . ||
            fail "$binary has a unit built without -fstack-protector-strong"
    elif ! readelf -S "$binary" | grep -q '\.symtab'; then
        echo "hardened: $binary is stripped; its stack protector is checked on the unstripped build"
    else
        fail "$binary has no record of its compiler flags"
    fi
    readelf --dyn-syms -W "$binary" | grep -q '__printf_chk' || fail "$binary is not fortified"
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
    local deb=$1 version=$2 arch=$3
    [ "$(dpkg-deb -f "$deb" Package)" = dht11 ] || fail "$deb: wrong package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture is not $arch"
    dpkg-deb -f "$deb" Depends | grep -qw wiringpi || fail "$deb: does not depend on wiringpi"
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
    check_hardened "$unpacked/usr/bin/dht11"
    rm -rf "$unpacked"
    echo "deb: $deb"
}

what=$1
shift
"check_$what" "$@"
