#!/usr/bin/env bash
# The whole chain across a fleet: N simulated Pis, each a booted systemd 252
# (tests/nspawn.bash) from one minimal Debian 12 root with the package
# installed, each in a network namespace of its own joined to a bridge in a
# lab namespace the test makes; in the lab, one Prometheus with the
# README's scrape config and the shipped rules, Alertmanager with the
# README's route, and a receiver that records what it gets
# (tests/fleet_receiver.py). Each Pi set up as the README's "Watching a
# room" says, with its own room, pins and board; faults one a Pi (the
# table below), the others healthy. Each fault's alert must reach the
# receiver for exactly that Pi and pin within the README's delay, and
# clear after recovery; no alert may fire, or be pending, anywhere else.
#   fleet.sh root ROOT BUILD_DIR STAND_IN   make ROOT, the packages installed
#   fleet.sh run ROOT README PIS FACTOR FIGURES [planted WHAT]
#       the fleet of PIS Pis (at least one a fault, and one healthy), the
#       rules' and the route's durations, the timer's period and
#       Prometheus's intervals divided by FACTOR (1: as shipped; 60 must
#       be a multiple of it); its figures written to FIGURES. planted
#       WHAT: the fleet with one thing broken, which must fail it
#       (never_fires, fires_healthy, ungated: the pins' alerts judging
#       a pin no longer served, route, writer, removal, teardown,
#       inotify: fewer instances a Pi counted on than a Pi holds)
#   fleet.sh scale FACTOR FILE      FILE with its durations divided
#   fleet.sh scaled FACTOR FILE COPY   whether COPY is FILE with its
#                                      durations alone divided by FACTOR
#   fleet.sh delays README FACTOR   the README's delay of each alert, in
#                                   seconds and divided by FACTOR
#   fleet.sh table README DATA      the docs' tables of the runs' figures
#                                   in DATA (their FIGURES, gathered)
#   fleet.sh left ID                what of run ID is still on the machine
#   fleet.sh clean ID               take it away
#   fleet.sh remove ROOT
# A run's id (DHT11_FLEET_ID, the shell's pid by default) names all it
# makes: namespaces dhtfID-*, control groups and its folder dhtfID.
# Skipped (77) unless root, or where a tool is missing (naming its package).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/nspawn.bash
. "$top/tests/nspawn.bash"

# The faults, one a Pi in this order (the Pis after them healthy):
#   NAME  ALERT (- for none)  ON (pin, or - for the Pi)  PINS  WHAT
# On a failing_ Pi the sensor dies first, and the fault comes once
# Prometheus has seen it fail, its DHT11SensorFailing pending: while the
# exporter is silent, or after the removal, no alert but
# DHT11ExporterDown may start.
faults='
partition     DHT11ExporterDown   -  7    a network partition
cable         DHT11ExporterDown   -  7    a pulled cable
dead_sensor   DHT11SensorFailing  7  7    a dead sensor
dead_first    DHT11NeverRead      0  0    a sensor dead from the first attempt
hung          DHT11SensorFailing  2  2    a hung read
hung_one      DHT11SensorFailing  8  7,8  a hung read on one of two pins
timer         DHT11ReadingStale   7  7    the timer stopped
ahead         -                   -  7    the clock an hour ahead
behind        -                   -  2    the clock a day behind
removed       -                   -  7,8  the package removed
failing_down  DHT11ExporterDown   -  7    a sensor failing, then a network partition
failing_gone  -                   -  7    a sensor failing, then the package removed
'
planted_cases=' never_fires fires_healthy ungated route writer removal teardown inotify '

usage() {
    echo "usage: fleet.sh root ROOT BUILD_DIR STAND_IN | run ROOT README PIS FACTOR FIGURES [planted WHAT] |" \
        "scale FACTOR FILE | scaled FACTOR FILE COPY | delays README FACTOR | table README DATA | left ID | clean ID | remove ROOT" >&2
    exit 2
}

# --- Durations divided -------------------------------------------------
# FILE's durations (a number and ms, s, m, h, d, w or y, standing alone),
# as WHAT says: list, each a line, its line number and milliseconds;
# skeleton, the file with each replaced by DURATION; scale, the file with
# each divided by FACTOR, written in seconds (or milliseconds where
# seconds are not whole).
durations() {  # list|skeleton|scale FILE [FACTOR]
    awk -v what="$1" -v factor="${3:-1}" '
        BEGIN { ms["ms"] = 1; ms["s"] = 1000; ms["m"] = 60000; ms["h"] = 3600000; ms["d"] = 86400000
                ms["w"] = 604800000; ms["y"] = 31536000000 }
        {
            line = $0; out = ""
            while (match(line, /(^|[^A-Za-z0-9_.])[0-9]+(ms|s|m|h|d|w|y)([^A-Za-z0-9_]|$)/)) {
                start = RSTART; len = RLENGTH; token = substr(line, start, len)
                lead = token ~ /^[0-9]/ ? "" : substr(token, 1, 1)
                trail = substr(token, len) ~ /[^A-Za-z0-9_]/ ? substr(token, len) : ""
                d = substr(token, length(lead) + 1, len - length(lead) - length(trail))
                match(d, /[a-z]+$/); unit = substr(d, RSTART); n = substr(d, 1, RSTART - 1)
                v = n * ms[unit]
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

# --- The README's delays ----------------------------------------------
# The README's table of when each alert fires at the latest, a line an
# alert: its name, the delay in seconds and that divided by FACTOR. Each
# fault's alert must have one that reads as "N min N s", "N min" or "N s"
# (written otherwise it would read as none, or as less): says which not.
delays() {  # README FACTOR
    local table got alert
    table=$(sh "$top/tests/block.sh" "$1" 'alerts: tests/alert_rules.bats') || return 1
    got=$(awk -F '|' -v f="$2" 'NR > 2 {
        alert = $2; gsub(/[ `]/, "", alert); t = $4; gsub(/^ +| +$/, "", t); s = 0
        if (t ~ /^[0-9]+ min( [0-9]+ s)?$|^[0-9]+ s$/) {
            if (match(t, /[0-9]+ min/)) s += 60 * substr(t, RSTART, RLENGTH - 4)
            if (match(t, /[0-9]+ s/)) s += substr(t, RSTART, RLENGTH - 2)
        }
        print alert, s, s / f }' <<<"$table")
    while read -r alert; do
        awk -v a="$alert" '$1 == a && $2 > 0 { found = 1 } END { exit !found }' <<<"$got" ||
            { echo "fleet: the README states no delay for $alert that reads as N min N s: $(grep "\`$alert\`" <<<"$table")" >&2; return 1; }
    done < <(awk 'NF && $2 != "-" { print $2 }' <<<"$faults" | sort -u)
    printf '%s\n' "$got"
}

# A duration as Prometheus writes it (1m, 10s, 500ms, 1h), in seconds.
seconds_of() { awk -v d="$1" 'BEGIN { n = d + 0; u = substr(d, length(n "") + 1)
    print n * (u == "m" ? 60 : u == "h" ? 3600 : u == "ms" ? 0.001 : 1) }'; }

# --- The figures, as the docs show them ---------------------------------
# A run's FIGURES, a line a figure (written at its end):
#   fleet PIS FACTOR BOOT_S PSS_MIB CGROUP_MIB CPU_PCT INOTIFY PROMETHEUS_CPU_PCT PROMETHEUS_RSS_MIB SCRAPE_MS SAMPLES
#   delay PIS FACTOR ALERT FAULT MEASURED_S   (- where never delivered)
# The tables of DATA's runs (bench/figures.sh writes them into the docs):
# each fleet's figures, then each alert's measured delay in the runs with
# the shipped windows against the README's, with Alertmanager's group_wait.
# The README's route's group_wait, in seconds (Alertmanager's 30 s where
# the route sets none).
group_wait_of() {  # README
    local wait
    wait=$(sh "$top/tests/block.sh" "$1" 'alertmanager.yml: tests/fleet.sh' | sed -n 's/^ *group_wait: *//p')
    seconds_of "${wait:-30s}"
}
table() {  # README DATA
    local wait
    wait=$(group_wait_of "$1")
    echo '| Pis | windows | fleet boot | memory a Pi (PSS / cgroup) | CPU at rest a Pi | inotify instances a Pi | Prometheus CPU, RSS | scrape, avg | samples a Pi |'
    echo '|---|---|---|---|---|---|---|---|---|'
    awk '$1 == "fleet" { printf "| %d | %s | %s s | %s / %s MiB | %s %% of a core | %s | %s %%, %s MiB | %s ms | %s |\n",
        $2, $3 == 1 ? "as shipped" : "divided by " $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' "$2"
    awk '$1 == "delay" && $3 == 1 { found = 1 } END { exit !found }' "$2" || return 0
    echo
    printf '| alert | fault |'; awk '$1 == "fleet" && $3 == 1 { printf " measured, %d Pis |", $2 }' "$2"; echo " the README's, and group_wait |"
    printf '|---|---|'; awk '$1 == "fleet" && $3 == 1 { printf "---|" }' "$2"; echo '---|'
    delays "$1" 1 | awk -v wait="$wait" 'FILENAME == "-" { stated[$1] = $2; next }
        $1 == "fleet" && $3 == 1 { runs[++n] = $2 }
        $1 == "delay" && $3 == 1 { key = $4 " " $5; if (!(key in seen)) { seen[key] = 1; keys[++k] = key } got[key, $2] = $6 }
        END { for (j = 1; j <= k; j++) { split(keys[j], a, " "); printf "| `%s` | %s |", a[1], a[2]
                  for (r = 1; r <= n; r++) printf " %s |", (keys[j], runs[r]) in got ? (got[keys[j], runs[r]] == "-" ? "not delivered" : got[keys[j], runs[r]] " s") : "-"
                  printf " %d s |\n", stated[a[1]] + wait } }' - "$2"
}

# --- What a run leaves ------------------------------------------------
memory_cgroup() {  # ID: the run's own under this process's (cgroup v1), if there is that hierarchy
    local at
    at=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
    [ -d /sys/fs/cgroup/memory ] && [ -n "$at" ] && printf '%s\n' "/sys/fs/cgroup/memory${at%/}/dhtf$1"
}
run_pids() {  # ID: what runs with the run's name on its command line
    local process
    for process in /proc/[0-9]*; do
        case ${process#/proc/} in "$$" | "$BASHPID") continue ;; esac
        tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -q "dhtf$1[-/ ]" && echo "${process#/proc/}"
    done
    return 0
}
left() {  # ID
    local id=$1 cgroup memory pids
    cgroup=$(own_cgroup "dhtf$id")
    memory=$(memory_cgroup "$id") || true
    pids=$(run_pids "$id" | tr '\n' ' ')
    [ -z "$pids" ] || echo "processes: $pids"
    ip netns list | awk -v prefix="dhtf$id-" 'index($1, prefix) == 1 { print "network namespace:", $1 }'
    [ ! -d "$cgroup" ] || echo "control group: $cgroup ($(find "$cgroup" -name cgroup.procs -exec cat {} + | wc -l) processes)"
    [ -z "$memory" ] || [ ! -d "$memory" ] || echo "control group: $memory"
    [ ! -e "${TMPDIR:-/tmp}/dhtf$id" ] || echo "folder: ${TMPDIR:-/tmp}/dhtf$id"
}
# Takes away what run ID made, found by its name: the containers asked to
# power off (then killed with their control group), the servers ended,
# the namespaces (and with the lab's, its bridge and the Pis' veths), the
# control groups and the folder.
clean() {  # ID
    local id=$1 cgroup memory pids pid netns
    cgroup=$(own_cgroup "dhtf$id")
    memory=$(memory_cgroup "$id") || true
    pids=$(run_pids "$id")
    # shellcheck disable=SC2086 # one pid a word
    [ -z "$pids" ] || nspawn_stop "$cgroup" $pids
    pids=$(run_pids "$id")
    # shellcheck disable=SC2086 # one pid a word
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    [ ! -e "$cgroup/cgroup.kill" ] || echo 1 >"$cgroup/cgroup.kill" 2>/dev/null || true
    within 10 cgroup_removed "$cgroup" || true
    if [ -n "$memory" ] && [ -d "$memory" ]; then
        within 10 cgroup_removed "$memory" || true
    fi
    for netns in $(ip netns list | awk -v prefix="dhtf$id-" 'index($1, prefix) == 1 { print $1 }'); do
        ip netns delete "$netns" 2>/dev/null || true
    done
    rm -rf --one-file-system "${TMPDIR:-/tmp}/dhtf$id"
}

mode=${1:-}
case $mode in
    root) [ $# -eq 4 ] || usage ;;
    run)
        [ $# -eq 6 ] || [ $# -eq 8 ] || usage
        if [ $# -eq 8 ]; then
            case $7:$planted_cases in planted:*" $8 "*) ;; *) echo "fleet: nothing to plant called '$8'" >&2; exit 2 ;; esac
        fi
        ;;
    scale) [ $# -eq 3 ] || usage; scale "$2" "$3"; exit ;;
    scaled) [ $# -eq 4 ] || usage; scaled "$2" "$3" "$4"; exit ;;
    delays) [ $# -eq 3 ] || usage; delays "$2" "$3"; exit ;;
    table) [ $# -eq 3 ] || usage; table "$2" "$3"; exit ;;
    left | clean | remove) [ $# -eq 2 ] || usage ;;
    *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fleet: needs root (containers, namespaces): skipped"; exit 77; }
case $mode in
    left) left "$2"; exit ;;
    clean) clean "$2"; exit ;;
    remove) exec bash "$top/tests/minroot.sh" remove "$2" ;;
    root)
        root=$2
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
        make_debs "$work" "$3" "$4" || exit 1
        bash "$top/tests/minroot.sh" remove "$root"
        bash "$top/tests/minroot.sh" create "$root" systemd prometheus-node-exporter
        cp "$work/debs/wiringpi.deb" "$work/debs/dht11.deb" "$root/root/"
        bash "$top/tests/minroot.sh" run "$root" sh -c 'dpkg -i /root/wiringpi.deb /root/dht11.deb && rm /root/*.deb' >"$work/dpkg.log" 2>&1 ||
            { cat "$work/dpkg.log"; echo "fleet: the packages do not install in $root" >&2; exit 1; }
        echo "fleet: $root holds $(bash "$top/tests/minroot.sh" run "$root" dpkg-query -W -f '${Package} ${Version}, ' dht11 wiringpi prometheus-node-exporter systemd)"
        exit 0
        ;;
esac

root=$2 readme=$3 pis=$4 factor=$5 figures=$6 planted=${8:-}
for tool in prometheus:prometheus prometheus-alertmanager:prometheus-alertmanager nft:nftables \
    jq:jq curl:curl /usr/bin/python3:python3 systemd-nspawn:systemd-container ip:iproute2; do
    command -v "${tool%%:*}" >/dev/null || { echo "not installed: ${tool%%:*} (package ${tool#*:}): skipped"; exit 77; }
done
{ [ -x "$root/lib/systemd/systemd" ] && [ -x "$root/usr/bin/dht11-textfile" ]; } ||
    { echo "fleet: no root at $root (fleet.sh root $root BUILD_DIR STAND_IN)" >&2; exit 1; }
nfaults=$(grep -c . <<<"$faults")
case $pis in '' | *[!0-9]*) echo "fleet: PIS is a number, not '$pis'" >&2; exit 2 ;; esac
{ [ "$pis" -gt "$nfaults" ] && [ "$pis" -le 1023 ]; } ||
    { echo "fleet: PIS is more than the $nfaults faults (a healthy Pi at least) and at most the 1023 ports of a bridge, not $pis" >&2; exit 2; }
case $factor in '' | *[!0-9]* | 0) echo "fleet: FACTOR is a whole number, not '$factor'" >&2; exit 2 ;; esac
[ $((60 % factor)) -eq 0 ] || { echo "fleet: FACTOR must divide the timer's minute, not $factor" >&2; exit 2; }
# The first limit a fleet meets: every Pi's systemd runs as the machine's
# root, whose inotify instances (fs.inotify.max_user_instances, the
# kernel's default 128) all its Pis share. A Pi past them does not boot ("Failed to
# allocate manager object"): refused here, before the lab, saying how many
# fit and how to allow more.
inotify_a_pi=6  # counted in a booted Pi of systemd 252: PID 1, journald, logind, the node exporter's
[ "$planted" != inotify ] || { inotify_a_pi=1; echo "planted: 1 inotify instance a Pi counted on"; }
# (find fails on the processes that end while it looks: their count stands.)
inotify_in_use() { find /proc/[0-9]*/fd -user 0 -lname 'anon_inode:inotify' 2>/dev/null | wc -l || true; }
inotify_fit() {
    local allowed in_use
    allowed=$(cat /proc/sys/fs/inotify/max_user_instances) in_use=$(inotify_in_use)
    [ $((in_use + pis * inotify_a_pi)) -gt "$allowed" ] || return 0
    echo "fleet: $pis Pis need about $((pis * inotify_a_pi)) inotify instances ($inotify_a_pi a Pi), and" \
        "fs.inotify.max_user_instances allows $allowed, $in_use in use: at most $(((allowed - in_use) / inotify_a_pi)) Pis here;" \
        "more with sysctl -w fs.inotify.max_user_instances=$((in_use + pis * inotify_a_pi + 128))" >&2
    return 1
}
inotify_fit || exit 1

id=${DHT11_FLEET_ID:-$$}
work=${TMPDIR:-/tmp}/dhtf$id
lab=dhtf$id-lab
cgroup=$(own_cgroup "dhtf$id")
memory=$(memory_cgroup "$id") || true
[ -z "$(left "$id")" ] || { echo "fleet: run $id's things are on the machine already:" >&2; left "$id" >&2; exit 1; }
finish() {
    local status=$?
    trap '' INT TERM HUP
    if [ "$planted" = teardown ]; then
        echo "planted: run $id ended without taking anything away"
        exit "$status"
    fi
    clean "$id"
    exit "$status"
}
trap finish EXIT
trap 'echo "fleet: interrupted" >&2; exit 130' INT TERM HUP
mkdir "$work"
step() { printf 'fleet %s: %s\n' "$(date +%T)" "$*"; }
step "run $id: $pis Pis, windows divided by $factor${planted:+, planted: $planted}"

# --- The README's configs -------------------------------------------
readme_block() { sh "$top/tests/block.sh" "$readme" "$1"; }
rules=$root/usr/share/dht11/dht11.rules.yml
if [ "$factor" -ne 1 ]; then
    scale "$factor" "$rules" >"$work/rules.yml"
    scaled "$factor" "$rules" "$work/rules.yml" || exit 1
    rules=$work/rules.yml
fi
# Prometheus's defaults (a minute's scrape and evaluation, a 10 s
# timeout), which the README's config keeps, divided as the rest.
divided() { awk -v s="$(seconds_of "$1")" -v f="$factor" 'BEGIN { print s / f }'; }
scrape=$(divided 1m) timeout_s=$(divided 10s)
case $planted in
    never_fires)  # DHT11SensorFailing's expression never true
        sed -i '/alert: DHT11SensorFailing/,/for:/s/^\( *\)(last_over_time(/\1vector(0) == 1 and (last_over_time(/' "$rules" ;;
    fires_healthy)  # DHT11ReadingStale true wherever there are attempts
        sed -i '/alert: DHT11ReadingStale/,/annotations:/s/^\( *\)changes(dht11.*$/\1dht11_last_attempt_timestamp_seconds/' "$rules" ;;
    ungated)  # attempts going on while a pin's window holds them, served or not
        sed -i 's/ > 0 and dht11_last_attempt_timestamp_seconds$/ > 0/' "$rules" ;;
esac
if [ "$planted" = never_fires ] || [ "$planted" = fires_healthy ] || [ "$planted" = ungated ]; then
    ! cmp -s "$rules" "$root/usr/share/dht11/dht11.rules.yml" || { echo "fleet: planting $planted changed no rule" >&2; exit 1; }
    [ "$factor" -eq 1 ] || ! scaled "$factor" "$root/usr/share/dht11/dht11.rules.yml" "$rules" 2>/dev/null ||
        { echo "fleet: planting $planted changed no rule" >&2; exit 1; }
    echo "planted: the rules with $planted"
fi

# The addresses: the lab's bridge 10.77.0.1, Pi I 10.77.(I / 200 + 1).(I % 200 + 10).
lab_ip=10.77.0.1
pi_ip() { echo "10.77.$(($1 / 200 + 1)).$(($1 % 200 + 10))"; }
width=${#pis}
name_of() { printf 'p%0*d' "$width" "$1"; }

targets=$(for i in $(seq "$pis"); do printf '"%s:9100", ' "$(pi_ip "$i")"; done)
targets="[${targets%, }]"
{
    [ "$factor" -eq 1 ] || printf 'global:\n  scrape_interval: %ss\n  evaluation_interval: %ss\n  scrape_timeout: %ss\n' \
        "$scrape" "$scrape" "$timeout_s"
    readme_block 'prometheus.yml: tests/alert_rules.bats' |
        sed "s|/usr/share/dht11/dht11.rules.yml|$rules|; /^ *- targets: \[/s|\[.*\]|$targets|"
    readme_block 'prometheus.yml alerting: tests/fleet.sh' | sed "/^ *- targets: \[/s|\[.*\]|[\"$lab_ip:9093\"]|"
} >"$work/prometheus.yml"
{ grep -qF "$rules" "$work/prometheus.yml" && grep -qF "$targets" "$work/prometheus.yml" && grep -qF "$lab_ip:9093" "$work/prometheus.yml"; } ||
    { echo "fleet: the README's prometheus.yml has no rule file, targets or Alertmanager to set" >&2; cat "$work/prometheus.yml" >&2; exit 1; }
readme_block 'alertmanager.yml: tests/fleet.sh' >"$work/route.yml"
scale "$factor" "$work/route.yml" | sed "s|url: http://[^ ]*|url: http://$lab_ip:9095/|" >"$work/alertmanager.yml"
[ "$planted" != route ] || { sed -i "s|url: http://$lab_ip:9095/|url: http://$lab_ip:9096/|" "$work/alertmanager.yml"; echo "planted: the route to no receiver"; }
grep -qF "url: http://$lab_ip:9095/" "$work/alertmanager.yml" || [ "$planted" = route ] ||
    { echo "fleet: the README's alertmanager.yml has no webhook's url to set" >&2; exit 1; }
# The README's, undivided: divided where it is added.
group_wait=$(group_wait_of "$readme")
promtool check config "$work/prometheus.yml" >"$work/promtool.log" 2>&1 || { cat "$work/promtool.log"; exit 1; }

# The README's delays, each divided, in seconds.
delays "$readme" "$factor" >"$work/delays" || exit 1
delay_of() { awk -v a="$1" '$1 == a { print $3 }' "$work/delays"; }
stated_of() { awk -v a="$1" '$1 == a { print $2 }' "$work/delays"; }

# --- The lab ------------------------------------------------------------
in_lab() { nsenter --net="/run/netns/$lab" "$@"; }
ip netns add "$lab"
ip -n "$lab" link set lo up
ip -n "$lab" link add br0 type bridge
ip -n "$lab" addr add "$lab_ip/16" dev br0
ip -n "$lab" link set br0 up
for i in $(seq "$pis"); do
    pi=$(name_of "$i")
    ip netns add "dhtf$id-$pi"
    ip -n "$lab" link add "$pi" type veth peer name eth0 netns "dhtf$id-$pi"
    ip -n "$lab" link set "$pi" master br0 up
    ip -n "dhtf$id-$pi" link set lo up
    ip -n "dhtf$id-$pi" addr add "$(pi_ip "$i")/16" dev eth0
    ip -n "dhtf$id-$pi" link set eth0 up
done
# Each started as nsenter, which becomes the server: $! is its pid.
nsenter --net="/run/netns/$lab" /usr/bin/python3 "$top/tests/fleet_receiver.py" "$lab_ip" 9095 "$work/received" >"$work/receiver.log" 2>&1 &
receiver=$!
nsenter --net="/run/netns/$lab" prometheus-alertmanager --config.file="$work/alertmanager.yml" --storage.path="$work/alertmanager" \
    --web.listen-address="$lab_ip:9093" --cluster.listen-address= >"$work/alertmanager.log" 2>&1 &
nsenter --net="/run/netns/$lab" prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="$lab_ip:9090" >"$work/prometheus.log" 2>&1 &
prometheus=$!
: >"$work/received"
api() { in_lab curl -fsS --max-time 10 "http://$lab_ip:9090/api/v1/$1" 2>/dev/null; }
ready() { in_lab curl -fsS --max-time 5 -o /dev/null "http://$lab_ip:$1/-/ready" 2>/dev/null; }
within 60 ready 9090 || { cat "$work/prometheus.log"; echo "fleet: Prometheus did not start" >&2; exit 1; }
within 60 ready 9093 || { cat "$work/alertmanager.log"; echo "fleet: Alertmanager did not start" >&2; exit 1; }
kill -0 "$receiver" || { cat "$work/receiver.log"; echo "fleet: the receiver did not start" >&2; exit 1; }
step "the lab: Prometheus $(prometheus --version 2>&1 | sed -n '1s/^prometheus, version \([^ ]*\).*/\1/p'), Alertmanager $(prometheus-alertmanager --version 2>&1 | sed -n '1s/^alertmanager, version \([^ ]*\).*/\1/p') and the receiver at $lab_ip"

# --- The Pis ------------------------------------------------------------
declare -a nspawn leader
mkdir -p "$cgroup"
[ -z "$memory" ] || mkdir -p "$memory"
booted_at=$EPOCHREALTIME
for i in $(seq "$pis"); do
    pi=$(name_of "$i")
    # In the memory hierarchy too, where there is one of its own.
    nspawn_join=
    [ -z "$memory" ] || { mkdir -p "$memory/$pi" && nspawn_join=$memory/$pi/cgroup.procs; }
    nspawn_start "$cgroup/$pi" "$root" "dhtf$id-$pi" "$work/$pi.log" --network-namespace-path="/run/netns/dhtf$id-$pi"
    nspawn[i]=$nspawn_pid
done
all_booted() {
    local i
    for i in $(seq "$pis"); do
        [ -n "${leader[i]:-}" ] && continue
        nspawn_booted "${nspawn[i]}" || return 1
        case $state in running | degraded) leader[i]=$(nspawn_leader "${nspawn[i]}") ;;
            *) echo "fleet: $(name_of "$i") did not boot (${state:-no PID 1})" >&2; cat "$work/$(name_of "$i").log" >&2; exit 1 ;;
        esac
    done
}
within $((120 + pis)) all_booted || { echo "fleet: not every Pi booted within $((120 + pis)) s" >&2; exit 1; }
boot_s=$(awk -v a="$booted_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
# The Pis' own, counted in their control groups (the machine's other
# work holds some too).
inotify_pi=$({ find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null || true; } | while read -r pid; do
    find "/proc/$pid/fd" -lname 'anon_inode:inotify' 2>/dev/null || true; done |
    wc -l | awk -v n="$pis" '{ printf "%.1f", $1 / n }')
step "$pis Pis booted in $boot_s s, $inotify_pi inotify instances a Pi"
if ! awk -v m="$inotify_pi" -v c="$inotify_a_pi" 'BEGIN { exit !(m <= c) }'; then
    echo "fleet: a Pi holds $inotify_pi inotify instances, more than the $inotify_a_pi this test counts on" >&2
    [ "$planted" != inotify ] || { echo "planted: with inotify the fleet fails (inotify)"; exit 0; }
    exit 1
fi
[ "$planted" != teardown ] || { step "planted: waiting to be interrupted"; within 600 false || exit 1; }

# A command inside Pi I, as its PID 1 sees the machine.
inside() {  # I COMMAND...
    local i=$1
    shift
    nsenter --target "${leader[i]}" --all --root --wd "$@"
}
# Pi I's fault (its line of the table), or nothing for a healthy one.
fault_of() { [ "$1" -gt "$nfaults" ] || sed -n "$1p" <<<"$(grep . <<<"$faults")"; }
field() { fault_of "$1" | awk -v n="$2" '{ print $n }'; }
# Pi I's pins: the fault's, or for a healthy Pi 7, 2, or 7 and 8 in turn.
pins_of() {
    if [ "$1" -le "$nfaults" ]; then field "$1" 4 | tr , ' '
    else case $(($1 % 3)) in 0) echo 7 8 ;; 1) echo 7 ;; 2) echo 2 ;; esac
    fi
}
instance_of() { echo "$(pi_ip "$1"):9100"; }
# The board under pin PIN of Pi I: its sensor on that pin, or none.
board() {  # I PIN [none]
    printf '[Service]\nEnvironment=DHT11_SIM_PIN=%s DHT11_SIM_SEED=%s\n' "${3:-$2}" "$1" |
        inside "$1" sh -c "mkdir -p /etc/systemd/system/dht11-textfile@$2.service.d &&
            cat >/etc/systemd/system/dht11-textfile@$2.service.d/board.conf && systemctl daemon-reload"
}
failures=0
declare -A failed_once
# A failure of kind KIND: said once. In a planted run, the failure its
# plant must cause ends it, passed.
expected_kind=
case $planted in
    never_fires | route) expected_kind=missing ;;
    fires_healthy | ungated) expected_kind=unexpected ;;
    writer) expected_kind=readme ;;
    removal) expected_kind=removal ;;
esac
fail() {  # KIND MESSAGE
    [ -z "${failed_once[$2]:-}" ] || return 0
    failed_once[$2]=1
    echo "fleet $(date +%T): $2" >&2
    failures=$((failures + 1))
    if [ -n "$planted" ] && [ "$1" = "$expected_kind" ]; then
        echo "planted: with $planted the fleet fails ($1)"
        exit 0
    fi
}
at() { date -d "@${1%.*}" +%T; }

# Each Pi as the README's "Watching a room" says, for each of its pins: its
# commands with the room's name and the pin in place of the kitchen's and
# 7. Before them the Pi's board (a drop-in, the hardware: the sensor on
# that pin, or none), and where the windows are divided, the timer's
# period.
readme_block 'units: run in a booted container by tests/systemd_test.sh' >"$work/watch.sh"
{ grep -q kitchen "$work/watch.sh" && grep -q 'dht11-textfile@7\.timer' "$work/watch.sh"; } ||
    { echo "fleet: the README's commands name no kitchen and pin 7 to set" >&2; exit 1; }
declare -a fault_at
setup() {  # I
    local i=$1 pin none='' room
    room=room$i
    # shellcheck disable=SC2016 # the shim's own "$@"
    inside "$i" sh -ec 'printf "#!/bin/sh\nexec \"\$@\"\n" >/usr/local/bin/sudo && chmod +x /usr/local/bin/sudo
        [ -e /dev/gpiomem ] || mknod -m 0660 /dev/gpiomem c 10 200'
    [ "$factor" -eq 1 ] || printf '[Timer]\nOnCalendar=\nOnCalendar=*:*:0/%s\n' $((60 / factor)) |
        inside "$i" sh -c 'mkdir -p /etc/systemd/system/dht11-textfile@.timer.d && cat >/etc/systemd/system/dht11-textfile@.timer.d/period.conf'
    [ "$planted" != writer ] || printf '#!/bin/sh\nexit 0\n' | inside "$i" sh -c 'cat >/usr/bin/dht11-textfile'
    [ "$(field "$i" 1)" != dead_first ] || none=none
    for pin in $(pins_of "$i"); do
        board "$i" "$pin" $none
        sed "s/kitchen/$room/g; s/dht11-textfile-7/dht11-textfile-$pin/g; s/dht11-textfile@7\./dht11-textfile@$pin./g;
            s/dht11-7\.prom/dht11-$pin.prom/g" "$work/watch.sh" | inside "$i" sh -e >"$work/$(name_of "$i")-$pin.watch" 2>&1 ||
            { echo "the README's commands failed for pin $pin"; return 1; }
        grep -qF "dht11_last_attempt_timestamp_seconds{pin=\"$pin\",room=\"$room\"}" "$work/$(name_of "$i")-$pin.watch" ||
            { echo "the README's commands printed no attempt of pin $pin in $room"; return 1; }
    done
}
setup_at=$EPOCHREALTIME
setups=
# Two setups a core at once: a setup (apt, the first reading) computes,
# and 500 at once on 15 cores outlasted the unit's start timeout. The
# wait expands no command substitution: bash 5.2 parses one as it expands
# it, and an interrupt that came then failed to parse its trap.
most_setups=$((2 * $(nproc))) running=0
setting_up() { local pid; running=0; for pid in $setups; do ! kill -0 "$pid" 2>/dev/null || running=$((running + 1)); done; }
for i in $(seq "$pis"); do
    while setting_up && [ "$running" -ge "$most_setups" ]; do sleep 0.1; done
    { said=$(setup "$i" 2>&1) || echo "$said" >"$work/$(name_of "$i").setup-failed"; } &
    setups="$setups $!"
    [ "$(field "$i" 1)" != dead_first ] || fault_at[i]=$EPOCHREALTIME
done
# Each by itself: bash forgets some statuses of so many children, and a
# set-up's own failure is its file anyway.
for pid in $setups; do wait "$pid" 2>/dev/null || true; done
for i in $(seq "$pis"); do
    [ ! -e "$work/$(name_of "$i").setup-failed" ] ||
        fail readme "$(name_of "$i") ($(instance_of "$i")): $(cat "$work/$(name_of "$i").setup-failed")"
done
[ "$failures" -eq 0 ] || exit 1
step "each Pi watches its rooms as the README says ($(awk -v a="$setup_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s)"

# Every pin of every Pi served and scraped before the faults.
query() { api "query?query=$(jq -rn --arg q "$1" '$q | @uri')" | jq -r '.data.result[] | "\(.metric.instance) \(.metric.pin // "-") \(.value[1])"'; }
expected_pins=$(for i in $(seq "$pis"); do for pin in $(pins_of "$i"); do echo "$(instance_of "$i") $pin"; done; done | sort)
all_scraped() { [ "$(query 'dht11_last_attempt_timestamp_seconds' | cut -d ' ' -f 1,2 | sort)" = "$expected_pins" ]; }
within $((30 + 3 * 60 / factor)) all_scraped ||
    { echo "fleet: Prometheus does not scrape every pin; missing:" >&2
      comm -23 <(echo "$expected_pins") <(query 'dht11_last_attempt_timestamp_seconds' | cut -d ' ' -f 1,2 | sort) >&2; exit 1; }
step "Prometheus scrapes all $(grep -c . <<<"$expected_pins") pins"

# --- The faults ---------------------------------------------------------
# A program earlier on the writer's PATH (systemd's, /usr/local/bin first).
earlier() {  # I PROGRAM TEXT
    printf '#!/bin/sh\n%s\n' "$3" | inside "$1" sh -c "cat >/usr/local/bin/$2 && chmod 0755 /usr/local/bin/$2"
}
hang() {  # I PIN...: dht11-any, the writer's default, ends never on those pins
    local i=$1
    shift
    # shellcheck disable=SC2016 # the script's own $1, "$@"
    earlier "$i" dht11-any "case \" $* \" in *\" \$1 \"*) exec sleep 100000 ;; esac"'
exec /usr/bin/dht11-any "$@"'
}
nft_partition() {  # I
    printf '%s\n' 'table inet dht11_fleet {' '  chain input { type filter hook input priority 0; policy accept; iifname "eth0" drop; }' '}' |
        nsenter --net="/run/netns/dhtf$id-$(name_of "$1")" nft -f -
}
# Nothing of the writer's left on Pi I once its package is gone.
removed_files() {  # I
    local files
    files=$(inside "$1" sh -c 'ls -A /var/lib/prometheus/node-exporter /run/lock' | grep dht11 | tr '\n' ' ') || true
    [ -z "$files" ] || fail removal "$(where "$(instance_of "$1")") left the writer's files after dpkg -r dht11: $files"
}
inject() {  # I
    local i=$1
    case $(field "$i" 1) in
        partition | failing_down) nft_partition "$i" ;;
        cable) ip -n "$lab" link set "$(name_of "$i")" down ;;
        dead_sensor) board "$i" 7 none ;;
        dead_first) ;;  # from the start
        hung) hang "$i" 2 ;;
        hung_one) hang "$i" 8 ;;
        timer) inside "$i" systemctl stop dht11-textfile@7.timer ;;
        ahead) earlier "$i" date "exec /bin/date -d \"@\$((\$(/bin/date +%s) + 3600))\" \"\$@\"" ;;
        behind) earlier "$i" date "exec /bin/date -d \"@\$((\$(/bin/date +%s) - 86400))\" \"\$@\"" ;;
        removed | failing_gone)
            [ "$planted" != removal ] || { printf '#!/bin/sh\nexit 0\n' | inside "$i" sh -c 'cat >/var/lib/dpkg/info/dht11.postrm'; echo "planted: $(name_of "$i")'s removal leaves the files"; }
            inside "$i" dpkg -r dht11 >"$work/$(name_of "$i").dpkg" 2>&1 || fail removal "$(name_of "$i"): dpkg -r dht11 failed: $(cat "$work/$(name_of "$i").dpkg")"
            removed_files "$i"
            ;;
    esac
}
recover() {  # I
    local i=$1
    case $(field "$i" 1) in
        partition) nsenter --net="/run/netns/dhtf$id-$(name_of "$i")" nft delete table inet dht11_fleet ;;
        failing_down) board "$i" 7 && nsenter --net="/run/netns/dhtf$id-$(name_of "$i")" nft delete table inet dht11_fleet ;;
        cable) ip -n "$lab" link set "$(name_of "$i")" up ;;
        dead_sensor) board "$i" 7 ;;
        dead_first) board "$i" 0 ;;
        hung | hung_one) inside "$i" rm /usr/local/bin/dht11-any ;;
        timer) inside "$i" systemctl start dht11-textfile@7.timer ;;
        ahead | behind) inside "$i" rm /usr/local/bin/date ;;
    esac
}

# What must come: for each fault with an alert, ALERT INSTANCE PIN
# (- for an alert of the Pi) and its deadline, the README's delay divided,
# and Alertmanager's group_wait on top, from the fault.
cpu_of_fleet() { awk '/^usage_usec/ { print $2 }' "$cgroup/cpu.stat"; }
cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # ticks
# At rest, before the faults: the Pis' timers and Prometheus's scrapes
# going on for two of their periods. A measurement over a span, not a
# wait for a state.
rest_from=$EPOCHREALTIME rest_cpu=$(cpu_of_fleet) prometheus_cpu=$(cpu_of "$prometheus")
sleep $((2 * 60 / factor))
rest_s=$(awk -v a="$rest_from" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
rest_cpu=$(awk -v a="$rest_cpu" -v b="$(cpu_of_fleet)" -v s="$rest_s" -v n="$pis" 'BEGIN { printf "%.1f", (b - a) / 1e6 / s / n * 100 }')
ticks=$(getconf CLK_TCK)
prometheus_cpu=$(awk -v a="$prometheus_cpu" -v b="$(cpu_of "$prometheus")" -v s="$rest_s" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t / s * 100 }')
# The failing_ Pis' sensors dead, and seen failing, before their faults.
: >"$work/failing"
for i in $(seq "$nfaults"); do
    case $(field "$i" 1) in failing_*) board "$i" 7 none && echo "$(instance_of "$i") 7" >>"$work/failing" ;; esac
done
seen_failing() {
    local instance pin
    while read -r instance pin; do
        [ -n "$(query "dht11_last_attempt_success{instance=\"$instance\",pin=\"$pin\"} == 0")" ] || return 1
    done <"$work/failing"
}
within $((30 + 3 * 60 / factor)) seen_failing ||
    { echo "fleet: Prometheus saw no failed attempt of a failing_ Pi's sensor: $(tr '\n' ' ' <"$work/failing")" >&2; exit 1; }
for i in $(seq "$pis"); do
    [ "$i" -le "$nfaults" ] || continue
    [ "$(field "$i" 1)" = dead_first ] || { inject "$i"; fault_at[i]=$EPOCHREALTIME; }
done
step "faults injected: $(for i in $(seq "$nfaults"); do printf '%s %s, ' "$(name_of "$i")" "$(field "$i" 1)"; done)"
: >"$work/expected"
longest=$(awk 'NR == 1 || $3 > max { max = $3 } END { print max }' "$work/delays")
# ALERT INSTANCE PIN I DEADLINE FROM: FROM when its delay starts, the
# fault; for DHT11ReadingStale, as the README says, the last scrape that
# saw an attempt, known once a scrape after the fault has seen none (- and
# - until then).
deadline_from() { awk -v t="$1" -v d="$(delay_of "$2")" -v g="$group_wait" -v f="$factor" 'BEGIN { printf "%.3f", t + d + g / f }'; }
for i in $(seq "$nfaults"); do
    alert=$(field "$i" 2)
    [ "$alert" != - ] || continue
    if [ "$alert" = DHT11ReadingStale ]; then deadline=- from=-
    else from=${fault_at[i]} deadline=$(deadline_from "$from" "$alert")
    fi
    echo "$alert $(instance_of "$i") $(field "$i" 3) $i $deadline $from" >>"$work/expected"
done
end_of_watch=$(awk -v t="$EPOCHREALTIME" -v d="$longest" -v g="$group_wait" -v f="$factor" -v s="$scrape" 'BEGIN { printf "%.0f", t + d + g / f + s + 1 }')
# When the last scrape that saw an attempt of INSTANCE's PIN took place:
# the first sample that holds the value its series ends on.
last_seen() {  # INSTANCE PIN
    api "query?query=$(jq -rn --arg q "dht11_last_attempt_timestamp_seconds{instance=\"$1\",pin=\"$2\"}[1h]" '$q | @uri')" |
        jq -r '.data.result[0].values as $v | [$v[] | select(.[1] == $v[-1][1])][0][0] // empty'
}
settle() {
    local alert instance pin i deadline from now=$EPOCHREALTIME
    while read -r alert instance pin i deadline from; do
        if [ "$from" = - ] && awk -v n="$now" -v t="${fault_at[i]}" -v s="$scrape" 'BEGIN { exit !(n > t + 2 * s + 1) }'; then
            from=$(last_seen "$instance" "$pin")
            if [ -n "$from" ]; then deadline=$(deadline_from "$from" "$alert"); else from=-; fi
        fi
        echo "$alert $instance $pin $i $deadline $from"
    done <"$work/expected" >"$work/expected.new"
    mv "$work/expected.new" "$work/expected"
}
since() {  # FROM I: what the delay is counted from
    if [ "$1" = "${fault_at[$2]}" ]; then echo "the fault at $(at "$1")"
    else echo "the last scrape that saw an attempt, at $(at "$1")"
    fi
}
where() {  # INSTANCE PIN: the Pi's name and fault, and the pin
    local i what
    for i in $(seq "$pis"); do
        [ "$(instance_of "$i")" = "$1" ] || continue
        what=$(fault_of "$i" | awk '{ $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print }')
        printf '%s (%s, %s)%s' "$(name_of "$i")" "$1" "${what:-a healthy Pi}" "${2:+ pin $2}"
        return
    done
    printf '%s' "$1"
}
pi_pin() { if [ "$2" = - ]; then where "$1" ""; else where "$1" "$2"; fi; }
# Alerts Prometheus holds now, pending or firing: ALERT INSTANCE PIN STATE.
alerts() { api alerts | jq -r '.data.alerts[] | "\(.labels.alertname) \(.labels.instance // "-") \(.labels.pin // "-") \(.state)"'; }
is_expected() { awk -v a="$1" -v i="$2" -v p="$3" '$1 == a && $2 == i && $3 == p { found = 1 } END { exit !found }' "$work/expected"; }
# Nothing but what is expected, pending or firing, received or held; but
# a failing_ Pi's sensor may hold DHT11SensorFailing pending, which its
# fault came too soon to let fire, and which may come again after it.
nothing_else() {  # PHASE
    local alert instance pin state t status
    while read -r alert instance pin state; do
        [ -n "$alert" ] || continue
        [ "$alert $state" != "DHT11SensorFailing pending" ] || ! grep -qxF "$instance $pin" "$work/failing" || continue
        is_expected "$alert" "$instance" "$pin" ||
            fail unexpected "$alert is $state in Prometheus at $(date +%T) for $(pi_pin "$instance" "$pin") $1: expected no alert there"
    done < <(alerts)
    while read -r t status alert instance pin; do
        [ "$status" != unreadable ] || { fail unexpected "the receiver got a notification it could not read at $(at "$t")"; continue; }
        [ "$status" = firing ] || continue
        is_expected "$alert" "$instance" "$pin" ||
            fail unexpected "$alert was delivered at $(at "$t") for $(pi_pin "$instance" "$pin") $1: expected no alert there"
    done <"$work/received"
}
# When STATUS of ALERT INSTANCE PIN first reached the receiver (empty: not yet).
received() {  # STATUS ALERT INSTANCE PIN [SINCE]
    awk -v s="$1" -v a="$2" -v i="$3" -v p="$4" -v since="${5:-0}" \
        '$2 == s && $3 == a && $4 == i && $5 == p && $1 >= since { print $1; exit }' "$work/received"
}
watch_firing() {
    local alert instance pin i deadline from t now
    nothing_else "while the faults last"
    settle
    now=$EPOCHREALTIME
    while read -r alert instance pin i deadline from; do
        t=$(received firing "$alert" "$instance" "$pin")
        [ "$deadline" != - ] || continue
        if [ -z "$t" ] && awk -v n="$now" -v d="$deadline" 'BEGIN { exit !(n > d) }'; then
            fail missing "$alert for $(pi_pin "$instance" "$pin") not delivered by $(at "$deadline"): expected within $(delay_of "$alert") s (the README's $(stated_of "$alert") s divided by $factor) and group_wait's $(awk -v g="$group_wait" -v f="$factor" 'BEGIN { print g / f }') s of $(since "$from" "$i")"
        elif [ -n "$t" ] && awk -v t="$t" -v d="$deadline" 'BEGIN { exit !(t > d) }'; then
            fail missing "$alert for $(pi_pin "$instance" "$pin") delivered at $(at "$t"), after $(at "$deadline"): expected within $(delay_of "$alert") s and group_wait of $(since "$from" "$i")"
        fi
    done <"$work/expected"
    [ "${now%.*}" -ge "$end_of_watch" ]
}
# No series of Pi I's held once its package is gone.
removal() {  # I
    [ -z "$(query "dht11_last_attempt_timestamp_seconds{instance=\"$(instance_of "$1")\"}")" ]
}
within $((end_of_watch - ${EPOCHREALTIME%.*} + 30)) watch_firing || true
while read -r alert instance pin i deadline from; do
    [ "$deadline" != - ] || fail missing "$alert for $(pi_pin "$instance" "$pin"): no scrape seen to have held its last attempt, nothing to count its delay from"
done <"$work/expected"
for i in $(seq "$nfaults"); do
    case $(field "$i" 1) in removed | failing_gone) ;; *) continue ;; esac
    within $((3 * 60 / factor + 10)) removal "$i" ||
        fail removal "$(where "$(instance_of "$i")"): Prometheus still holds its dht11 series $((3 * 60 / factor + 10)) s after the removal"
done
step "every fault's alert delivered in time, nothing else pending or firing"

# --- The figures: memory at the faults' end, CPU at rest from before -----
prometheus_rss=$(awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$prometheus/status")
pss_of() {  # CGROUP: its processes' proportional set size, kB
    { find "$1" -name cgroup.procs -exec cat {} + 2>/dev/null || true; } | while read -r pid; do cat "/proc/$pid/smaps_rollup" 2>/dev/null; done |
        awk '/^Pss:/ { kb += $2 } END { print kb + 0 }'
}
pss=0 cgroup_kb=0
for i in $(seq "$pis"); do
    pss=$((pss + $(pss_of "$cgroup/$(name_of "$i")")))
    if [ -n "$memory" ]; then
        cgroup_kb=$((cgroup_kb + $(cat "$memory/$(name_of "$i")/memory.usage_in_bytes") / 1024))
    elif [ -e "$cgroup/$(name_of "$i")/memory.current" ]; then
        cgroup_kb=$((cgroup_kb + $(cat "$cgroup/$(name_of "$i")/memory.current") / 1024))
    fi
done
scrape_ms=$(query 'avg(scrape_duration_seconds and on (instance) up == 1)' | awk '{ printf "%.0f", $3 * 1000 }')
samples=$(query 'avg(scrape_samples_scraped and on (instance) up == 1)' | awk '{ printf "%.0f", $3 }')
mkdir -p "$(dirname "$figures")"
{
    printf 'fleet %s %s %s %.1f %s %s %s %s %s %s %s\n' "$pis" "$factor" "$boot_s" "$(awk -v k="$pss" -v n="$pis" 'BEGIN { print k / n / 1024 }')" \
        "$(awk -v k="$cgroup_kb" -v n="$pis" 'BEGIN { if (k) printf "%.1f", k / n / 1024; else print "-" }')" \
        "$rest_cpu" "$inotify_pi" "$prometheus_cpu" "$prometheus_rss" "$scrape_ms" "$samples"
    while read -r alert instance pin i deadline from; do
        t=$(received firing "$alert" "$instance" "$pin")
        echo "delay $pis $factor $alert $(field "$i" 1) $(awk -v t="${t:-0}" -v f="$from" 'BEGIN { if (t) printf "%.0f", t - f; else print "-" }')"
    done <"$work/expected"
} >"$figures"
table "$readme" "$figures"

# --- Recovery: each alert cleared, delivered as resolved ---------------
recovered_at=$EPOCHREALTIME
for i in $(seq "$nfaults"); do recover "$i"; done
step "recovered: every fault but the removals mended"
cleared() {
    local alert instance pin i deadline from left=0 now=$EPOCHREALTIME
    nothing_else "after recovery"
    while read -r alert instance pin i deadline from; do
        [ -z "$(received resolved "$alert" "$instance" "$pin" "$recovered_at")" ] || continue
        left=1
        awk -v n="$now" -v r="$recovered_at" -v d="$longest" 'BEGIN { exit !(n > r + d) }' &&
            fail missing "$alert for $(pi_pin "$instance" "$pin") not resolved by $(at "$(awk -v r="$recovered_at" -v d="$longest" 'BEGIN { print r + d }')"): expected within $longest s of the recovery at $(at "$recovered_at")"
    done <"$work/expected"
    [ "$left" -eq 0 ] || return 1
    [ -z "$(alerts)" ]
}
within "$(awk -v d="$longest" 'BEGIN { printf "%.0f", d + 30 }')" cleared ||
    fail missing "alerts still held after recovery: $(alerts | tr '\n' ';')"
[ "$failures" -eq 0 ] || [ -n "$planted" ] || { echo "fleet: $failures failures" >&2; exit 1; }
if [ -n "$planted" ]; then
    echo "fleet: with $planted planted the fleet passes (failures: $failures, none $expected_kind)" >&2
    exit 1
fi
step "passed: $pis Pis, every alert delivered for its Pi and pin in time and cleared, nothing else"
