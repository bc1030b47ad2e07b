#!/usr/bin/env bash
# The fleet's text, read and written alike by the fleet (tests/fleet.sh),
# the rules' tests (tests/alert_rules.bash) and the docs' generator
# (bench/figures.sh): the one reader of durations, files with their
# durations divided, the README's delays and group_wait, a fault's
# deadline, and the docs' tables of the fleet runs' figures.
#   fleet_text.sh seconds DURATION        DURATION (1m30s, 50s, 1min, 2h,
#                                         500ms...) in seconds
#   fleet_text.sh scale FACTOR FILE       FILE with its durations divided
#   fleet_text.sh scaled FACTOR FILE COPY whether COPY is FILE with its
#                                         durations alone divided by FACTOR
#   fleet_text.sh delays README FACTOR [ALERT...]
#                                         the README's delay of each alert,
#                                         in seconds and divided by FACTOR;
#                                         each ALERT must have one
#   fleet_text.sh deadline FROM DELAY GROUP_WAIT FACTOR
#                                         when an alert must have come
#   fleet_text.sh table README DATA       the docs' tables of the runs'
#                                         figures in DATA
# Sourced, it only defines these.
fleet_text=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The one reading of a duration, as Prometheus or systemd write one: a
# number and a unit (ms, s, m or min, h, d, w, y), or several run together
# (1m30s); ms_of gives its milliseconds, -1 for what is none.
duration_awk='function ms_of(d,   t, n, u) {
    if (d !~ /^([0-9]+(ms|min|s|m|h|d|w|y))+$/) return -1
    t = 0
    while (match(d, /^[0-9]+(ms|min|s|m|h|d|w|y)/)) {
        n = substr(d, 1, RLENGTH); u = n; sub(/^[0-9]+/, "", u); n += 0
        t += n * (u == "ms" ? 1 : u == "s" ? 1000 : u == "m" || u == "min" ? 60000 : u == "h" ? 3600000 : u == "d" ? 86400000 : u == "w" ? 604800000 : 31536000000)
        d = substr(d, RLENGTH + 1)
    }
    return t
}'
# DURATION in seconds; fails on what reads as none.
seconds() {  # DURATION
    awk -v d="$1" "$duration_awk"'BEGIN { ms = ms_of(d); if (ms < 0) exit 1; print ms / 1000 }'
}

# FILE's durations (a number and one unit, standing alone), as WHAT says:
# list, each a line, its line number and milliseconds; skeleton, the file
# with each replaced by DURATION; scale, the file with each divided by
# FACTOR, written in seconds (or milliseconds where seconds are not whole).
durations() {  # list|skeleton|scale FILE [FACTOR]
    awk -v what="$1" -v factor="${3:-1}" "$duration_awk"'
        {
            line = $0; out = ""
            while (match(line, /(^|[^A-Za-z0-9_.])[0-9]+(ms|s|m|h|d|w|y)([^A-Za-z0-9_]|$)/)) {
                start = RSTART; len = RLENGTH; token = substr(line, start, len)
                lead = token ~ /^[0-9]/ ? "" : substr(token, 1, 1)
                trail = substr(token, len) ~ /[^A-Za-z0-9_]/ ? substr(token, len) : ""
                d = substr(token, length(lead) + 1, len - length(lead) - length(trail))
                v = ms_of(d)
                if (what == "list") print NR, v
                if (what == "scale") {
                    v /= factor
                    if (v != int(v)) { printf "fleet: %s divided by %s is no whole millisecond\n", d, factor > "/dev/stderr"; exit 1 }
                    d = v % 1000 == 0 ? (v / 1000) "s" : v "ms"
                } else d = "DURATION"
                out = out substr(line, 1, start - 1) lead d trail
                line = substr(line, start + len)
            }
            if (what != "list") print out line
        }' "$2"
}
scale() { durations scale "$2" "$1"; }  # FACTOR FILE
# Whether COPY is FILE with its durations alone divided by FACTOR, and
# every one of them divided; says where not.
scaled() {  # FACTOR FILE COPY
    local diff
    if ! diff=$(diff <(durations skeleton "$2") <(durations skeleton "$3")); then
        echo "fleet: $3 differs from $2 in more than its durations:" >&2
        printf '%s\n' "$diff" >&2
        return 1
    fi
    diff=$(join -j 1 <(durations list "$2" | awk '{ print NR, $0 }') <(durations list "$3" | awk '{ print NR, $0 }') |
        awk -v factor="$1" '$3 != $5 * factor { printf "line %s: %s ms, in the copy %s ms, not divided by %s\n", $2, $3, $5, factor }')
    [ -z "$diff" ] || { printf 'fleet: %s\n' "$diff" >&2; return 1; }
    [ "$(durations list "$2" | wc -l)" -gt 0 ] || { echo "fleet: $2 has no duration" >&2; return 1; }
}

# The README's table of when each alert fires at the latest, a line an
# alert: its name, the delay in seconds and that divided by FACTOR; 0 where
# it does not read as "N min N s", "N min" or "N s" (written otherwise it
# would read as none, or as less). Each ALERT must have one: says which not.
stated_delays() {  # README FACTOR [ALERT...]
    local table got alert
    table=$(sh "$fleet_text/../tests/block.sh" "$1" 'alerts: tests/alert_rules.bats') || return 1
    got=$(awk -F '|' -v f="$2" "$duration_awk"'NR > 2 {
        alert = $2; gsub(/[ `]/, "", alert); t = $4; gsub(/^ +| +$/, "", t); s = 0
        if (t ~ /^[0-9]+ min( [0-9]+ s)?$|^[0-9]+ s$/) { gsub(/ /, "", t); s = ms_of(t) / 1000 }
        print alert, s, s / f }' <<<"$table")
    shift 2
    for alert; do
        awk -v a="$alert" '$1 == a && $2 > 0 { found = 1 } END { exit !found }' <<<"$got" ||
            { echo "fleet: the README states no delay for $alert that reads as N min N s: $(grep "\`$alert\`" <<<"$table")" >&2; return 1; }
    done
    printf '%s\n' "$got"
}

# The README's route's group_wait, in seconds (Alertmanager's 30 s where
# the route sets none).
group_wait() {  # README
    local wait
    wait=$(sh "$fleet_text/../tests/block.sh" "$1" 'alertmanager.yml: tests/fleet.sh' | sed -n 's/^ *group_wait: *//p')
    seconds "${wait:-30s}"
}
# When an alert must have reached the receiver: FROM (when its delay
# starts), its DELAY (the README's, already divided), and GROUP_WAIT (the
# README's, undivided) divided by FACTOR like every other window.
deadline() {  # FROM DELAY GROUP_WAIT FACTOR
    awk -v t="$1" -v d="$2" -v g="$3" -v f="$4" 'BEGIN { printf "%.3f", t + d + g / f }'
}

# A run's FIGURES, a line a figure (tests/fleet.sh writes them at its end):
#   fleet PIS FACTOR BOOT_S PSS_MIB CGROUP_MIB CPU_PCT INOTIFY PROMETHEUS_CPU_PCT PROMETHEUS_RSS_MIB SCRAPE_MS SAMPLES
#   delay PIS FACTOR ALERT FAULT MEASURED_S   (- where never delivered)
# The tables of DATA's runs (bench/figures.sh writes them into the docs):
# each fleet's figures, then each alert's measured delay in the runs with
# the shipped windows against the README's, with Alertmanager's group_wait.
table() {  # README DATA
    local wait
    wait=$(group_wait "$1")
    echo '| Pis | windows | fleet boot | memory a Pi (PSS / cgroup) | CPU at rest a Pi | inotify instances a Pi | Prometheus CPU, RSS | scrape, avg | samples a Pi |'
    echo '|---|---|---|---|---|---|---|---|---|'
    awk '$1 == "fleet" { printf "| %d | %s | %s s | %s / %s MiB | %s %% of a core | %s | %s %%, %s MiB | %s ms | %s |\n",
        $2, $3 == 1 ? "as shipped" : "divided by " $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' "$2"
    awk '$1 == "delay" && $3 == 1 { found = 1 } END { exit !found }' "$2" || return 0
    echo
    printf '| alert | fault |'; awk '$1 == "fleet" && $3 == 1 { printf " measured, %d Pis |", $2 }' "$2"; echo " the README's, and group_wait |"
    printf '|---|---|'; awk '$1 == "fleet" && $3 == 1 { printf "---|" }' "$2"; echo '---|'
    stated_delays "$1" 1 | awk -v wait="$wait" 'FILENAME == "-" { stated[$1] = $2; next }
        $1 == "fleet" && $3 == 1 { runs[++n] = $2 }
        $1 == "delay" && $3 == 1 { key = $4 " " $5; if (!(key in seen)) { seen[key] = 1; keys[++k] = key } got[key, $2] = $6 }
        END { for (j = 1; j <= k; j++) { split(keys[j], a, " "); printf "| `%s` | %s |", a[1], a[2]
                  for (r = 1; r <= n; r++) printf " %s |", (keys[j], runs[r]) in got ? (got[keys[j], runs[r]] == "-" ? "not delivered" : got[keys[j], runs[r]] " s") : "-"
                  printf " %d s |\n", stated[a[1]] + wait } }' - "$2"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
set -euo pipefail
usage() {
    echo "usage: fleet_text.sh seconds DURATION | scale FACTOR FILE | scaled FACTOR FILE COPY |" \
        "delays README FACTOR [ALERT...] | deadline FROM DELAY GROUP_WAIT FACTOR | table README DATA" >&2
    exit 2
}
case ${1:-} in
    seconds) [ $# -eq 2 ] || usage; seconds "$2" || { echo "fleet: '$2' reads as no duration" >&2; exit 1; } ;;
    scale) [ $# -eq 3 ] || usage; scale "$2" "$3" ;;
    scaled) [ $# -eq 4 ] || usage; scaled "$2" "$3" "$4" ;;
    delays) [ $# -ge 3 ] || usage; shift; stated_delays "$@" ;;
    deadline) [ $# -eq 5 ] || usage; deadline "$2" "$3" "$4" "$5" ;;
    table) [ $# -eq 3 ] || usage; table "$2" "$3" ;;
    *) usage ;;
esac
