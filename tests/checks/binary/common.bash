# shellcheck shell=bash
# Sourced by the binary checks and their cases: wiringPi's calls that the
# programs make (those the stand-in exports, read from its version script),
# a list on one line, and the checks' refusal (not bats's fail).
gpio_calls=$(sed -n 's/^ *global: *//p' "$(dirname "${BASH_SOURCE[0]}")/../../../sim/libwiringPi.map" | tr -d ';')
words() { tr -s '[:space:]' ' ' <<<"$1" | sed 's/ $//'; }
refuse() { echo "binary: $*" >&2; exit 1; }
[ -n "$gpio_calls" ] || refuse "no calls in sim/libwiringPi.map"
