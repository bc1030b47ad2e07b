#!/usr/bin/env bash
# The stand-in libwiringPi.so gives wiringPi's calls and nothing else.
#   exports.sh LIBRARY
set -euo pipefail
# shellcheck source=tests/checks/binary/common.bash
. "$(dirname "$0")/common.bash"

exported=$(readelf --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort)
expected=$(words "$gpio_calls" | tr ' ' '\n' | sort)
[ "$exported" = "$expected" ] || refuse "$1 exports $(words "$exported")"
echo "exports: $1 gives only $(words "$exported")"
