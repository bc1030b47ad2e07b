#!/bin/sh
# rules_series.sh WRITER DHT11_SIM SCENARIOS [NAME]: SCENARIOS
# (tests/rules_test.yml) as a promtool test file, each group's timeline
# replaced by the input_series that WRITER (app/dht11-textfile, or a
# planted copy) leaves minute by minute on the simulated board, through
# tests/fakes. Only the group NAME, if given. The job is left as @JOB@,
# for the caller to fill in, once for each job name.
#
# A timeline line is INSTANCE PIN ROOM LETTERS (ROOM - for none) or
# INSTANCE up LETTERS, one letter a minute from minute 0:
#   pins:  r reads   i invalid data (the sensor answers, checksums wrong)
#          n no sensor on the pin   h dht11 hangs (ended after 0.3 s)
#          b busy (the lock held)   . no attempt (the writer stopped)
#          x the file removed (the package removed: '.' after it)
#   up:    u up (the default)       d down: up 0, the Pi's series stale,
#                                     its pins' letters going on unscraped
# Each minute the pins of a Pi are read at once, sharing its lock; then its
# exporter is scraped. A minute k's scrape lands 10 s after the evaluation
# at k minutes (the series' interval is 10 s), its file's values as
# written, with job and instance added.
#
# A group's "fault: ALERT MINUTE" line (consumed here) becomes a check that
# ALERT fires by its stated delay after the fault, which came before the
# scrape of MINUTE: its time left as @FIRES_BY:ALERT:MINUTE@ for the caller,
# who knows the delays.
set -eu
writer=$1 sim=$2 scenarios=$3 only=${4:-}
fakes=$(cd "$(dirname "$0")" && pwd)/fakes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP  # the EXIT trap then runs, as for any exit
say() { echo "rules_series.sh: $*" >&2; }
# The caller's own DHT11_ names (a test's DHT11_SIM, DHT11_SOURCE_DIR) are
# no settings: none reaches the writer, which would refuse them.
callers=$(env | sed -n 's/^\(DHT11_[A-Za-z0-9_]*\)=.*/-u \1/p' | tr '\n' ' ')

# One minute of one pin: LETTER INSTANCE_DIR PIN ROOM MINUTE.
attempt() {
    letter=$1 dir=$2 pin=$3 room=$4 minute=$5
    # shellcheck disable=SC2086 # $callers, words for env
    set -- env $callers PATH="$fakes:/usr/bin:/bin" FAKE_PROGRAM="$sim" FAKE_RUNS="$dir/runs-$pin" \
        DHT11_LOCK="$dir/lock" FAKE_NOW=$((1000 + 60 * minute)) DHT11_SIM_PIN="$pin"
    [ "$room" = - ] || set -- "$@" DHT11_ROOM="$room"
    case $letter in
        r) ;;
        i) set -- "$@" FAKE_INVALID_FIRST=99 ;;
        n) set -- "$@" DHT11_SIM_PIN=none ;;
        h) set -- "$@" FAKE_HANGS=1 DHT11_READ_TIMEOUT=0.3 ;;
        b) set -- "$@" DHT11_LOCK_WAIT=0 ;;
        .) return 0 ;;
        x) rm -f "$dir/metrics/dht11-$pin.prom"; return 0 ;;
        *) say "unknown letter '$letter'"; return 1 ;;
    esac
    rm -f "$dir/runs-$pin"
    status=0
    if [ "$letter" = b ]; then
        # Held on a descriptor of its own, which the writer inherits but
        # cannot take over: its own flock finds the lock taken.
        (flock 8 && "$@" "$writer" "$pin" "$dir/metrics") 8>>"$dir/lock" 2>>"$dir/err" || status=$?
    else
        "$@" "$writer" "$pin" "$dir/metrics" 2>>"$dir/err" || status=$?
    fi
    case $letter:$status in
        r:0 | [inhb]:1) ;;
        *) say "minute $minute, pin $pin ($letter): the writer's status $status"; cat "$dir/err" >&2; return 1 ;;
    esac
}

# The group's timeline ($work/timeline) run for MINUTES: lines MINUTE SERIES VALUE.
run_timeline() {  # MINUTES
    rm -rf "$work/pis"
    minutes=$1 minute=0
    while [ "$minute" -lt "$minutes" ]; do
        n=0
        while read -r instance pin room letters; do
            n=$((n + 1))
            [ "$pin" != up ] || continue
            dir=$work/pis/$(printf '%s' "$instance" | tr -c 'A-Za-z0-9' _)
            mkdir -p "$dir/metrics"
            letter=$(printf '%s' "$letters" | cut -c $((minute + 1)))
            (attempt "${letter:-.}" "$dir" "$pin" "$room" "$minute" || echo "$n" >>"$work/failed") </dev/null &
        done <"$work/timeline"
        wait
        [ ! -s "$work/failed" ] || exit 1
        awk '{ print $1 }' "$work/timeline" | sort -u >"$work/instances"
        while read -r instance; do
            dir=$work/pis/$(printf '%s' "$instance" | tr -c 'A-Za-z0-9' _)
            state=$(awk -v i="$instance" -v k="$minute" '$1 == i && $2 == "up" { print substr($3, k + 1, 1) }' "$work/timeline")
            if [ "${state:-u}" = d ]; then
                printf '%s\tup{job="@JOB@",instance="%s"}\t0\n' "$minute" "$instance"
                continue
            fi
            printf '%s\tup{job="@JOB@",instance="%s"}\t1\n' "$minute" "$instance"
            for file in "$dir"/metrics/dht11-*.prom; do
                [ -f "$file" ] || continue
                awk -v k="$minute" -v i="$instance" '/^#/ || !NF { next } {
                    value = $NF; series = substr($0, 1, length($0) - length(value) - 1)
                    sub(/\{/, "{job=\"@JOB@\",instance=\"" i "\",", series)
                    printf "%s\t%s\t%s\n", k, series, value }' "$file"
            done
        done <"$work/instances"
        minute=$((minute + 1))
    done
}

# The samples as input_series: each minute six 10 s steps, its value on the
# second; a series that a scrape no longer finds goes stale there.
input_series() {
    awk -F '\t' -v minutes="$1" '
        !($2 in seen) { seen[$2] = 1; order[++n] = $2 }
        { value[$1, $2] = $3 }
        END {
            print "    interval: 10s"
            print "    input_series:"
            for (s = 1; s <= n; s++) {
                series = order[s]; live = 0; values = ""
                for (k = 0; k < minutes; k++) {
                    if ((k, series) in value) { v = value[k, series]; live = 1 }
                    else if (live) { v = "stale"; live = 0 }
                    else v = "_"
                    values = values (k ? " " : "") "_ " v " _ _ _ _"
                }
                gsub(/\x27/, "\x27\x27", series)
                printf "      - series: \x27%s\x27\n        values: \x27%s\x27\n", series, values
            }
        }' "$work/samples"
}

# The stated delay's check for the group's fault, if it has one.
fault_check() {
    [ -n "$fault" ] || return 0
    [ -n "$checks" ] || echo "    promql_expr_test:"
    alert=${fault%% *}
    cat <<CHECK
      - expr: 'max by (alertname) (ALERTS{alertname="$alert",alertstate="firing"})'
        eval_time: @FIRES_BY:$alert:${fault#* }@
        exp_samples: [{labels: '{alertname="$alert"}', value: 1}]
CHECK
}

group='' keep=yes fault='' checks='' in_timeline=''
while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$in_timeline" ]; then
        case $line in
            "      - '"*)
                printf '%s\n' "$line" | sed "s/^      - '//; s/'\$//" >>"$work/timeline"
                continue ;;
        esac
        in_timeline=''
        minutes=$(awk '{ n = length($NF); if (n > m) m = n } END { print m + 0 }' "$work/timeline")
        run_timeline "$minutes" >"$work/samples"
        input_series "$minutes"
    fi
    case $line in
        "  - name: "*)
            [ -z "$keep" ] || fault_check
            group=${line#  - name: } fault='' checks=''
            keep=yes
            [ -z "$only" ] || [ "$group" = "$only" ] || keep=''
            ;;
    esac
    case $line in
        "    timeline:"*)
            [ -n "$keep" ] || continue
            : >"$work/timeline"
            in_timeline=yes
            continue ;;
        "    fault: "*) fault=${line#    fault: }; continue ;;
        "    promql_expr_test:"*) checks=yes ;;
    esac
    [ -z "$group" ] || [ -n "$keep" ] || continue
    printf '%s\n' "$line"
done <"$scenarios"
[ -z "$keep" ] || fault_check
[ -n "$group" ] || { say "no group in $scenarios"; exit 1; }
