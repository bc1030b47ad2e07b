#!/usr/bin/env bash
# A build that found no wiringPi has no dht11: its install target and
# cpack refuse plainly and leave nothing behind.
#   refused.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/install/common.bash
. "$(dirname "$0")/common.bash"

build=$1
if DESTDIR=$work/staging cmake --build "$build" --target install >"$work/install.log" 2>&1; then
    refuse "the install target succeeded without dht11"
fi
grep -q 'dht11 was not built' "$work/install.log" || { cat "$work/install.log"; refuse "the install target did not say why"; }
[ -z "$(find "$work" -path "$work/staging/*" -type f)" ] || refuse "the install target left files without dht11"
if (cd "$build" && cpack -B "$work/cpack" >"$work/cpack.log" 2>&1); then
    refuse "cpack made a package without dht11"
fi
grep -q 'dht11 was not built' "$work/cpack.log" || { cat "$work/cpack.log"; refuse "cpack did not say why"; }
! ls "$work"/cpack/*.deb >/dev/null 2>&1 || refuse "cpack left a package without dht11"
echo "refused: the install target and cpack say: $(grep -o -m 1 'dht11 was not built[^.]*' "$work/install.log")"
