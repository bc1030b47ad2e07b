#!/bin/sh
# The seconds between the elapses of a systemd timer's OnCalendar=, one a
# line (four gaps), as systemd-analyze calendar works them out, in UTC so
# that no change of summer time shows: the timer's period where they agree.
#   timer_period.sh TIMER_FILE
# Fails where the file has not one OnCalendar= line.
set -eu
[ $# -eq 1 ] || { echo "usage: timer_period.sh TIMER_FILE" >&2; exit 2; }
calendar=$(sed -n 's/^OnCalendar=//p' "$1")
if [ -z "$calendar" ] || [ "$(printf '%s\n' "$calendar" | wc -l)" != 1 ]; then
    echo "timer_period: not one OnCalendar= in $1" >&2
    exit 1
fi
TZ=UTC systemd-analyze calendar --iterations=5 "$calendar" | sed -n 's/^ *\(Next elapse\|Iter\. #[0-9]*\): //p' |
    while read -r when; do TZ=UTC date -d "$when" +%s; done | awk 'NR > 1 { print $1 - last } { last = $1 }'
