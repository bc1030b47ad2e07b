#!/usr/bin/env bash
# What every package holds, however it was built: the files, each program
# 0755 and every other file 0644, folders 0755, all root's; Depends on
# wiringpi and on a libc6 no older than the newest GLIBC_ version any
# program built needs, nor than buster's, DHT11_GLIBC_FLOOR (CTest sets it
# from cmake/glibc-floor.cmake); the node exporter suggested, nothing
# recommended; no program with a library path.
#   contents.sh PACKAGE [UNPACKED]   UNPACKED: its files, unpacked already
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
work_folder

deb=$1
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort | tr '\n' ' ')
[ "$files" = "$installed_files " ] || refuse "$deb: files are $files"
wrong=$(awk '{
    want = $6 ~ /\/$/ ? "drwxr-xr-x" : $6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--"
    if ($1 != want || $2 != "root/root") print $1, $2, $6, "(want " want " root/root)"
}' <<<"$listing")
[ -z "$wrong" ] || refuse "$deb: modes or owners: $wrong"

# Its files, unpacked here unless the caller has them unpacked already.
unpacked=${2:-}
: "${DHT11_GLIBC_FLOOR:?set DHT11_GLIBC_FLOOR, as CTest does, to the oldest glibc the package is for}"
[ -n "$unpacked" ] || { unpacked=$(mktemp -d -p "$work"); dpkg-deb -x "$deb" "$unpacked"; }
depends=$(dpkg-deb -f "$deb" Depends)
floor=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
{ [ -n "$floor" ] && grep -qw wiringpi <<<"$depends"; } || refuse "$deb: depends on $depends"
# The node exporter and the MQTT client only suggested: apt installs what
# is recommended, and the exporter's own recommends with it.
[ "$(dpkg-deb -f "$deb" Suggests)" = "prometheus-node-exporter, mosquitto-clients" ] ||
    refuse "$deb: suggests '$(dpkg-deb -f "$deb" Suggests)', not the node exporter that serves the writer's files and the client it publishes with"
[ -z "$(dpkg-deb -f "$deb" Recommends)" ] ||
    refuse "$deb: recommends '$(dpkg-deb -f "$deb" Recommends)', which apt would install with it"
programs=()
for program in $built_programs; do
    programs+=("$unpacked/usr/bin/$program")
done
needed=$( (echo "$DHT11_GLIBC_FLOOR"; readelf --version-info -W "${programs[@]}" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p') |
    sort -V | tail -n 1)
[ "$(printf '%s\n' "$needed" "$floor" | sort -V | tail -n 1)" = "$floor" ] ||
    refuse "$deb: depends on libc6 (>= $floor), its programs need $needed"
for program in "${programs[@]}"; do
    ! grep -qE 'RPATH|RUNPATH' <<<"$(readelf -d "$program")" ||
        refuse "$deb: $(basename "$program") keeps a library path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
done
echo "package: $(basename "$deb"): files, modes and owners right; Depends: $depends (programs need glibc $needed)"
