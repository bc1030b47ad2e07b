#!/usr/bin/env bash
# cpack and cpack -G DEB make the same bytes (SOURCE_DATE_EPOCH set).
#   either_way.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"

build=$1 epoch=$(source_date_epoch)
# shellcheck disable=SC2030 # the subshell's own, for its two cpack runs
(cd "$build" && rm -f ./*.deb && export SOURCE_DATE_EPOCH=$epoch && cpack -G DEB >cpack.log &&
    for deb in ./*.deb; do mv "$deb" "${deb%.deb}.by-name"; done && cpack >>cpack.log) ||
    refuse "cpack failed: see $build/cpack.log"
first=$(ls "$build"/*.by-name) second=${first%.by-name}.deb
cmp "$first" "$second" || refuse "cpack and cpack -G DEB made two packages"
rm "$first"
echo "either-way: cpack and cpack -G DEB make the same $(basename "$second")"
