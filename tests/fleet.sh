#!/usr/bin/env bash
# The whole chain across a fleet, its scenario: N simulated Pis, each a
# booted systemd 252 from one minimal Debian 12 root file system with the
# package installed, each in a network namespace of its own joined to a
# bridge in a lab namespace (their set-up and teardown: tests/fleet_lab.sh);
# in the lab, one Prometheus with the README's scrape config and the
# shipped rules, Alertmanager with the README's route, and a receiver that
# records what it gets (tests/fleet_receiver.py). Each Pi set up as the
# README's "Watching a room" says, with its own room, pins and board;
# faults one a Pi (the table below), the others healthy. Each fault's alert
# must reach the receiver for exactly that Pi and pin within the README's
# delay, and clear after recovery; no alert may fire, or be pending,
# anywhere else.
#   fleet.sh run ROOTFS README PIS FACTOR FIGURES [planted WHAT]
#       the fleet of PIS Pis (at least one a fault, and one healthy) on
#       ROOTFS (fleet_lab.sh rootfs), the rules' and the route's
#       durations, the timer's period and Prometheus's intervals divided
#       by FACTOR (1: as shipped; 60 must be a multiple of it); its figures
#       written to FIGURES (bench/fleet_text.sh table reads them). planted
#       WHAT: the fleet with one thing broken, which must fail it
#       (never_fires, fires_healthy, ungated: the pins' alerts judging
#       a pin no longer served, route, writer, removal, teardown,
#       inotify: fewer instances a Pi counted on than a Pi holds)
#   fleet.sh faults                 the faults' alerts, one a line
# A run's id (DHT11_FLEET_ID, the shell's pid by default) names all it
# makes (tests/fleet_lab.sh left ID, clean ID). Skipped (77) unless run
# by the root user, or where a tool is missing (naming its package).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/fleet_lab.sh
. "$top/tests/fleet_lab.sh"
# shellcheck source=bench/fleet_text.sh
. "$top/bench/fleet_text.sh"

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
    echo "usage: fleet.sh run ROOTFS README PIS FACTOR FIGURES [planted WHAT] | faults" >&2
    exit 2
}
# The alerts the faults must bring, each once.
fault_alerts() { awk 'NF && $2 != "-" { print $2 }' <<<"$faults" | sort -u; }

mode=${1:-}
case $mode in
    run)
        [ $# -eq 6 ] || [ $# -eq 8 ] || usage
        if [ $# -eq 8 ]; then
            case $7:$planted_cases in planted:*" $8 "*) ;; *) echo "fleet: nothing to plant called '$8'" >&2; exit 2 ;; esac
        fi
        ;;
    faults) [ $# -eq 1 ] || usage; fault_alerts; exit ;;
    *) usage ;;
esac
nfaults=$(grep -c . <<<"$faults")
bounds "$4" "$5" "$nfaults" || exit
[ "$(id -u)" -eq 0 ] || { echo "fleet: needs the root user (containers, namespaces): skipped"; exit 77; }

rootfs=$2 readme=$3 pis=$4 factor=$5 figures=$6 planted=${8:-}
for tool in prometheus:prometheus prometheus-alertmanager:prometheus-alertmanager nft:nftables \
    jq:jq curl:curl /usr/bin/python3:python3 systemd-nspawn:systemd-container ip:iproute2; do
    command -v "${tool%%:*}" >/dev/null || { echo "not installed: ${tool%%:*} (package ${tool#*:}): skipped"; exit 77; }
done
{ [ -x "$rootfs/lib/systemd/systemd" ] && [ -x "$rootfs/usr/bin/dht11-textfile" ]; } ||
    { echo "fleet: no root file system at $rootfs (fleet_lab.sh rootfs $rootfs BUILD_DIR STAND_IN)" >&2; exit 1; }
inotify_a_pi=6  # counted in a booted Pi of systemd 252: PID 1, journald, logind, the node exporter's
[ "$planted" != inotify ] || { inotify_a_pi=1; echo "planted: 1 inotify instance a Pi counted on"; }
fits "$pis" "$inotify_a_pi" || exit 1

lab_names "${DHT11_FLEET_ID:-$$}" "$pis"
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
rules=$rootfs/usr/share/dht11/dht11.rules.yml
if [ "$factor" -ne 1 ]; then
    scale "$factor" "$rules" >"$work/rules.yml"
    scaled "$factor" "$rules" "$work/rules.yml" || exit 1
    rules=$work/rules.yml
fi
# Prometheus's defaults (a minute's scrape and evaluation, a 10 s
# timeout), which the README's config keeps, divided as the rest.
divided() { awk -v s="$(seconds "$1")" -v f="$factor" 'BEGIN { print s / f }'; }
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
    ! cmp -s "$rules" "$rootfs/usr/share/dht11/dht11.rules.yml" || { echo "fleet: planting $planted changed no rule" >&2; exit 1; }
    [ "$factor" -eq 1 ] || ! scaled "$factor" "$rootfs/usr/share/dht11/dht11.rules.yml" "$rules" 2>/dev/null ||
        { echo "fleet: planting $planted changed no rule" >&2; exit 1; }
    echo "planted: the rules with $planted"
fi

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
group_wait=$(group_wait "$readme")
promtool check config "$work/prometheus.yml" >"$work/promtool.log" 2>&1 || { cat "$work/promtool.log"; exit 1; }

# The README's delays, each divided, in seconds.
# shellcheck disable=SC2046 # one alert a word
stated_delays "$readme" "$factor" $(fault_alerts) >"$work/delays" || exit 1
delay_of() { awk -v a="$1" '$1 == a { print $3 }' "$work/delays"; }
stated_of() { awk -v a="$1" '$1 == a { print $2 }' "$work/delays"; }

# --- The lab ------------------------------------------------------------
lab_network
lab_servers "$work/prometheus.yml" "$work/alertmanager.yml" || exit 1
api() { in_lab curl -fsS --max-time 10 "http://$lab_ip:9090/api/v1/$1" 2>/dev/null; }
step "the lab: Prometheus $(prometheus --version 2>&1 | sed -n '1s/^prometheus, version \([^ ]*\).*/\1/p'), Alertmanager $(prometheus-alertmanager --version 2>&1 | sed -n '1s/^alertmanager, version \([^ ]*\).*/\1/p') and the receiver at $lab_ip"

# --- The Pis ------------------------------------------------------------
pis_boot "$rootfs" || exit 1
inotify_pi=$(pis_inotify)
step "$pis Pis booted in $boot_s s, $inotify_pi inotify instances a Pi"
if ! awk -v m="$inotify_pi" -v c="$inotify_a_pi" 'BEGIN { exit !(m <= c) }'; then
    echo "fleet: a Pi holds $inotify_pi inotify instances, more than the $inotify_a_pi this test counts on" >&2
    [ "$planted" != inotify ] || { echo "planted: with inotify the fleet fails (inotify)"; exit 0; }
    exit 1
fi
[ "$planted" != teardown ] || { step "planted: waiting to be interrupted"; within 600 false || exit 1; }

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
deadline_from() { deadline "$1" "$(delay_of "$2")" "$group_wait" "$factor"; }  # FROM ALERT
for i in $(seq "$nfaults"); do
    alert=$(field "$i" 2)
    [ "$alert" != - ] || continue
    if [ "$alert" = DHT11ReadingStale ]; then deadline=- from=-
    else from=${fault_at[i]} deadline=$(deadline_from "$from" "$alert")
    fi
    echo "$alert $(instance_of "$i") $(field "$i" 3) $i $deadline $from" >>"$work/expected"
done
end_of_watch=$(awk -v t="$(deadline "$EPOCHREALTIME" "$longest" "$group_wait" "$factor")" -v s="$scrape" 'BEGIN { printf "%.0f", t + s + 1 }')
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
