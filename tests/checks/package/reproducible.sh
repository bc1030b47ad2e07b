#!/usr/bin/env bash
# The package built from two copies of the tree in two folders of different
# names, with SOURCE_DATE_EPOCH set, must be the same bytes. A third copy
# is built under umask 002, as in a shared group folder: its files must
# still be root's with Debian's modes, and its control and data archives
# the same bytes (only the modes of the .deb's own ar members follow the
# umask; dpkg reads none of them). The copies share the Zig install and its
# caches, which hold nothing of ours.
#   reproducible.sh PRESET
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
work_folder

preset=$1 copies=$work/copies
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
debs=("$copies"/one/build/"$preset"/*.deb)
[ -f "${debs[0]}" ] || refuse "no package was built"
cmp "${debs[0]}" "$copies/another-folder/build/$preset/$(basename "${debs[0]}")" ||
    refuse "two builds of $(basename "${debs[0]}") from two folders differ"
grouped=$copies/group-folder/build/$preset/$(basename "${debs[0]}")
"$checks/package/contents.sh" "$grouped" >/dev/null
for member in control.tar.gz data.tar.xz; do
    cmp <(ar p "${debs[0]}" "$member") <(ar p "$grouped" "$member") ||
        refuse "$member differs in the package built under umask 002"
done
echo "reproducible: $(basename "${debs[0]}") built in two folders is the same, $(sha256sum <"${debs[0]}" | cut -c1-16); under umask 002, the same files"
