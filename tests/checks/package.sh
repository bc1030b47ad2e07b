#!/usr/bin/env bash
# Checks of what is installed and packaged.
#   package.sh installed BUILD_DIR      cmake --install puts every file in place
#                                       and nothing else
#   package.sh package PACKAGE [UNPACKED]  any build's package: files, modes,
#                                       owners, Depends, no library path
#   package.sh deb PACKAGE VERSION BUILD_DIR   the armhf package: the above,
#                                       metadata, manual pages, lintian, and
#                                       its programs checked as built
#   package.sh either-way BUILD_DIR     cpack and cpack -G DEB make the same
#                                       bytes (SOURCE_DATE_EPOCH set)
#   package.sh files                    prints every file they hold
#   package.sh reproducible PRESET      two builds of the package from copies
#                                       of the tree in two folders: the same
#                                       bytes; a third under umask 002: the
#                                       same files, modes and owners
set -euo pipefail
checks=$(cd "$(dirname "$0")" && pwd)

fail() { echo "package: $*" >&2; exit 1; }

# One work folder for everything this run makes, gone however it ends (fail
# exits).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Every file that an install or a package holds.
installed_files="./lib/systemd/system/dht11-textfile@.service ./lib/systemd/system/dht11-textfile@.timer \
./usr/bin/dht11 ./usr/bin/dht11-probe ./usr/bin/dht11-textfile ./usr/share/dht11/dht11.rules.yml ./usr/share/dht11/read_dht11.sh \
./usr/share/doc/dht11/changelog.gz ./usr/share/doc/dht11/copyright \
./usr/share/man/man1/dht11-probe.1.gz ./usr/share/man/man1/dht11-textfile.1.gz ./usr/share/man/man1/dht11.1.gz"

check_installed() {
    local staging=$work/staging files
    DESTDIR=$staging cmake --install "$1" --prefix /usr >/dev/null || fail "cmake --install $1 failed"
    files=$(cd "$staging" && find . -type f | sort | tr '\n' ' ')
    [ "$files" = "$installed_files " ] || fail "cmake --install installed: $files"
    echo "installed: every file in place under /usr, nothing else"
}

source_date_epoch() {
    git -C "$checks" log -1 --format=%ct 2>/dev/null || date +%s
}

check_either_way() {
    local build=$1 first second
    local epoch
    epoch=$(source_date_epoch)
    # shellcheck disable=SC2030 # the subshell's own, for its two cpack runs
    (cd "$build" && rm -f ./*.deb && export SOURCE_DATE_EPOCH=$epoch && cpack -G DEB >cpack.log &&
        for deb in ./*.deb; do mv "$deb" "${deb%.deb}.by-name"; done && cpack >>cpack.log) || fail "cpack failed: see $build/cpack.log"
    first=$(ls "$build"/*.by-name) second=${first%.by-name}.deb
    cmp "$first" "$second" || fail "cpack and cpack -G DEB made two packages"
    rm "$first"
    echo "either-way: cpack and cpack -G DEB make the same $(basename "$second")"
}

check_deb() {
    local deb=$1 version=$2 build=$3
    [ "$(dpkg-deb -f "$deb" Package)" = dht11 ] || fail "$deb: wrong package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
    [ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb: architecture is not armhf"
    local unpacked=$work/unpacked
    dpkg-deb -x "$deb" "$unpacked"
    check_package "$deb" "$unpacked"
    # No error, no warning; the info tags are told in docs/figures.md.
    local findings
    # Its scratch under our work folder: lintian leaves some of it behind.
    findings=$(TMPDIR=$work lintian --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$findings" ] || fail "$deb: lintian: $findings"
    gzip -t "$unpacked"/usr/share/man/man1/*.gz "$unpacked/usr/share/doc/dht11/changelog.gz"
    for page in dht11 dht11-probe dht11-textfile; do
        gunzip -c "$unpacked/usr/share/man/man1/$page.1.gz" >"$unpacked/$page.1"
        grep -qF "\"dht11 $version\"" <<<"$(grep '^\.TH ' "$unpacked/$page.1")" || fail "$deb: $page(1) is not of dht11 $version"
        "$checks/man.sh" "$unpacked/$page.1"
    done
    local program
    for program in dht11 dht11-probe; do
        "$checks/binary.sh" hardened "$unpacked/usr/bin/$program"
        "$checks/arm1176.sh" "$unpacked/usr/bin/$program" "$build/$program"
    done
    "$checks/binary.sh" imports "$unpacked/usr/bin/dht11" --not micros
    "$checks/binary.sh" imports "$unpacked/usr/bin/dht11-probe"
    echo "deb: $deb"
}

# What every package holds, however it was built: the files, each program
# 0755 and every other file 0644, folders 0755, all root's; Depends on
# wiringpi and on a libc6 no older than the newest GLIBC_ version either
# program needs, nor than buster's, DHT11_GLIBC_FLOOR (CTest sets it from
# cmake/glibc-floor.cmake); the node exporter suggested, nothing
# recommended; no program with a library path.
check_package() {
    local deb=$1 listing files wrong
    listing=$(dpkg-deb -c "$deb")
    files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort | tr '\n' ' ')
    [ "$files" = "$installed_files " ] || fail "$deb: files are $files"
    wrong=$(awk '{
        want = $6 ~ /\/$/ ? "drwxr-xr-x" : $6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--"
        if ($1 != want || $2 != "root/root") print $1, $2, $6, "(want " want " root/root)"
    }' <<<"$listing")
    [ -z "$wrong" ] || fail "$deb: modes or owners: $wrong"

    # Its files, unpacked here unless the caller has them unpacked already.
    local unpacked=${2:-} depends floor needed
    : "${DHT11_GLIBC_FLOOR:?set DHT11_GLIBC_FLOOR, as CTest does, to the oldest glibc the package is for}"
    [ -n "$unpacked" ] || { unpacked=$(mktemp -d -p "$work"); dpkg-deb -x "$deb" "$unpacked"; }
    depends=$(dpkg-deb -f "$deb" Depends)
    floor=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
    { [ -n "$floor" ] && grep -qw wiringpi <<<"$depends"; } || fail "$deb: depends on $depends"
    # The node exporter only suggested: apt installs what is recommended,
    # and the exporter's own recommends with it.
    [ "$(dpkg-deb -f "$deb" Suggests)" = prometheus-node-exporter ] ||
        fail "$deb: suggests '$(dpkg-deb -f "$deb" Suggests)', not the node exporter that serves the writer's files"
    [ -z "$(dpkg-deb -f "$deb" Recommends)" ] ||
        fail "$deb: recommends '$(dpkg-deb -f "$deb" Recommends)', which apt would install with it"
    needed=$( (echo "$DHT11_GLIBC_FLOOR"; readelf --version-info -W "$unpacked"/usr/bin/dht11 "$unpacked"/usr/bin/dht11-probe | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p') |
        sort -V | tail -n 1)
    [ "$(printf '%s\n' "$needed" "$floor" | sort -V | tail -n 1)" = "$floor" ] ||
        fail "$deb: depends on libc6 (>= $floor), its programs need $needed"
    local program
    for program in "$unpacked"/usr/bin/dht11 "$unpacked"/usr/bin/dht11-probe; do
        ! grep -qE 'RPATH|RUNPATH' <<<"$(readelf -d "$program")" ||
            fail "$deb: $(basename "$program") keeps a library path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
    done
    echo "package: $(basename "$deb"): files, modes and owners right; Depends: $depends (programs need glibc $needed)"
}

# The package built from two copies of the tree in two folders of different
# names, with SOURCE_DATE_EPOCH set, must be the same bytes. A third copy
# is built under umask 002, as in a shared group folder: its files must
# still be root's with Debian's modes, and its control and data archives
# the same bytes (only the modes of the .deb's own ar members follow the
# umask; dpkg reads none of them). The copies share the Zig install and its
# caches, which hold nothing of ours.
check_reproducible() {
    local preset=$1 top copies=$work/copies epoch copy mask
    top=$(cd "$checks/../.." && pwd)
    epoch=$(source_date_epoch)
    for copy in one:022 another-folder:022 group-folder:002; do
        mask=${copy#*:} copy=${copy%:*}
        mkdir -p "$copies/$copy/build"
        (umask "$mask" && cd "$top" && "$checks/source-files.sh" | xargs -0 cp --parents -t "$copies/$copy")
        ln -s "$top/build/tools" "$copies/$copy/build/tools"
        # shellcheck disable=SC2031 # each copy's build sets its own
        (umask "$mask" && cd "$copies/$copy" && export SOURCE_DATE_EPOCH=$epoch ZIG_GLOBAL_CACHE_DIR=$top/build/zig-cache \
            ZIG_LOCAL_CACHE_DIR=$top/build/zig-cache &&
            cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null &&
            cd "build/$preset" && cpack >/dev/null)
    done
    local debs=("$copies"/one/build/"$preset"/*.deb)
    [ -f "${debs[0]}" ] || fail "no package was built"
    cmp "${debs[0]}" "$copies/another-folder/build/$preset/$(basename "${debs[0]}")" ||
        fail "two builds of $(basename "${debs[0]}") from two folders differ"
    local grouped member
    grouped=$copies/group-folder/build/$preset/$(basename "${debs[0]}")
    check_package "$grouped" >/dev/null
    for member in control.tar.gz data.tar.xz; do
        cmp <(ar p "${debs[0]}" "$member") <(ar p "$grouped" "$member") ||
            fail "$member differs in the package built under umask 002"
    done
    echo "reproducible: $(basename "${debs[0]}") built in two folders is the same, $(sha256sum <"${debs[0]}" | cut -c1-16); under umask 002, the same files"
}

check_files() {  # the files an install or a package holds, for the checks' own cases and the README's list
    # shellcheck disable=SC2086 # the list, a word a file
    printf '%s\n' $installed_files
}

what=$1
shift
"check_${what//-/_}" "$@"
