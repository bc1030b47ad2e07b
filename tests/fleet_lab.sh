#!/usr/bin/env bash
# A fleet run's set-up and teardown (tests/fleet.sh runs its scenario on
# them): the root file system the Pis boot from, the bounds of a fleet
# this machine holds, the lab (a network namespace with a bridge, one
# namespace a Pi joined to it by a veth pair, the servers in the lab), the
# Pis booted (tests/nspawn.bash), and what a run leaves, found and taken
# away by its id.
#   fleet_lab.sh rootfs ROOTFS BUILD_DIR STAND_IN  make ROOTFS, a minimal
#                                  Debian 12 with the packages installed
#   fleet_lab.sh remove ROOTFS     take it away
#   fleet_lab.sh bounds PIS FACTOR FAULTS  whether a run may ask for PIS
#                                  Pis, FAULTS of them faulty, the windows
#                                  divided by FACTOR; says why not
#   fleet_lab.sh fits PIS A_PI [PROC]  whether the machine's inotify
#                                  instances (PROC's, /proc by default)
#                                  hold PIS more Pis of A_PI each
#   fleet_lab.sh left ID           what of run ID is still on the machine
#   fleet_lab.sh clean ID          take it away
# A run's id names all it makes: namespaces dhtfID-*, control groups and
# its folder dhtfID. Sourced, it only defines these and the lab's steps.
# All but bounds and fits need the root user (77: skipped).
lab_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tests/nspawn.bash
. "$lab_top/tests/nspawn.bash"

# --- The bounds ---------------------------------------------------------
# A bridge's ports: the kernel numbers them in 10 bits and gives port 0 to
# none (BR_MAX_PORTS), so a bridge takes 1023; the lab's has a Pi on each.
most_pis=1023
bounds() {  # PIS FACTOR FAULTS
    local pis=$1 factor=$2 faults=$3
    case $pis in '' | *[!0-9]*) echo "fleet: PIS is a number, not '$pis'" >&2; return 2 ;; esac
    { [ "$pis" -gt "$faults" ] && [ "$pis" -le "$most_pis" ]; } ||
        { echo "fleet: PIS is more than the $faults faults (a healthy Pi at least) and at most the $most_pis ports of a bridge, not $pis" >&2; return 2; }
    case $factor in '' | *[!0-9]* | 0) echo "fleet: FACTOR is a whole number, not '$factor'" >&2; return 2 ;; esac
    [ $((60 % factor)) -eq 0 ] || { echo "fleet: FACTOR must divide the timer's minute, not $factor" >&2; return 2; }
}
# The first limit a fleet meets: every Pi's systemd runs as the machine's
# root user, whose inotify instances (fs.inotify.max_user_instances, the
# kernel's default 128) all its Pis share, beside those its other
# processes hold already. A Pi past them does not boot ("Failed to
# allocate manager object"): refused before the lab, saying how many fit
# and how to allow more.
# (find fails on the processes that end while it looks: their count stands.)
inotify_in_use() {  # [PROC]: this user's instances
    find "${1:-/proc}"/[0-9]*/fd -user "$(id -u)" -lname 'anon_inode:inotify' 2>/dev/null | wc -l || true
}
fits() {  # PIS A_PI [PROC]
    local pis=$1 a_pi=$2 allowed in_use
    allowed=$(cat "${3:-/proc}/sys/fs/inotify/max_user_instances") in_use=$(inotify_in_use "${3:-/proc}")
    [ $((in_use + pis * a_pi)) -gt "$allowed" ] || return 0
    echo "fleet: $pis Pis need about $((pis * a_pi)) inotify instances ($a_pi a Pi), and" \
        "fs.inotify.max_user_instances allows $allowed, $in_use in use: at most $(((allowed - in_use) / a_pi)) Pis here;" \
        "more with sysctl -w fs.inotify.max_user_instances=$((in_use + pis * a_pi + 128))" >&2
    return 1
}

# --- The root file system -----------------------------------------------
# ROOTFS anew (tests/minroot.sh) with the node exporter, the simulated
# board's wiringpi and the project's package (from BUILD_DIR) installed.
make_rootfs() {  # ROOTFS BUILD_DIR STAND_IN
    local rootfs=$1 made
    made=$(mktemp -d)
    # shellcheck disable=SC2064 # this call's folder
    trap "rm -rf '$made'" EXIT
    trap 'exit 130' INT TERM HUP
    make_debs "$made" "$2" "$3" || return 1
    bash "$lab_top/tests/minroot.sh" remove "$rootfs"
    bash "$lab_top/tests/minroot.sh" create "$rootfs" systemd prometheus-node-exporter
    cp "$made/debs/wiringpi.deb" "$made/debs/dht11.deb" "$rootfs/root/"
    bash "$lab_top/tests/minroot.sh" run "$rootfs" sh -c 'dpkg -i /root/wiringpi.deb /root/dht11.deb && rm /root/*.deb' >"$made/dpkg.log" 2>&1 ||
        { cat "$made/dpkg.log"; echo "fleet: the packages do not install in $rootfs" >&2; return 1; }
    echo "fleet: $rootfs holds $(bash "$lab_top/tests/minroot.sh" run "$rootfs" dpkg-query -W -f '${Package} ${Version}, ' dht11 wiringpi prometheus-node-exporter systemd)"
}

# --- What a run leaves --------------------------------------------------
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
    local id=$1 cgroup memory pids netns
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

# --- The lab --------------------------------------------------------------
# Run ID's names, for PIS Pis: its folder (work), the lab's namespace, its
# control groups. The addresses: the lab's bridge 10.77.0.1, Pi I
# 10.77.(I / 200 + 1).(I % 200 + 10).
lab_names() {  # ID PIS
    id=$1 pis=$2
    work=${TMPDIR:-/tmp}/dhtf$id
    lab=dhtf$id-lab
    lab_ip=10.77.0.1
    width=${#pis}
    cgroup=$(own_cgroup "dhtf$id")
    memory=$(memory_cgroup "$id") || true
}
pi_ip() { echo "10.77.$(($1 / 200 + 1)).$(($1 % 200 + 10))"; }
name_of() { printf 'p%0*d' "$width" "$1"; }
in_lab() { nsenter --net="/run/netns/$lab" "$@"; }
# The lab's namespace and bridge, and each Pi's namespace on it.
lab_network() {
    local i pi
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
}
# In the lab, the receiver (its notifications into $work/received),
# Alertmanager and Prometheus on their configs, each ready; Prometheus's
# pid in prometheus. Each started as nsenter itself (not through in_lab,
# whose subshell would be $!), which becomes the server: $! is its pid.
lab_servers() {  # PROMETHEUS_YML ALERTMANAGER_YML
    local receiver
    : >"$work/received"
    nsenter --net="/run/netns/$lab" /usr/bin/python3 "$lab_top/tests/fleet_receiver.py" "$lab_ip" 9095 "$work/received" >"$work/receiver.log" 2>&1 &
    receiver=$!
    nsenter --net="/run/netns/$lab" prometheus-alertmanager --config.file="$2" --storage.path="$work/alertmanager" \
        --web.listen-address="$lab_ip:9093" --cluster.listen-address= >"$work/alertmanager.log" 2>&1 &
    nsenter --net="/run/netns/$lab" prometheus --config.file="$1" --storage.tsdb.path="$work/tsdb" \
        --web.listen-address="$lab_ip:9090" >"$work/prometheus.log" 2>&1 &
    # shellcheck disable=SC2034 # the scenario's
    prometheus=$!
    within 60 lab_ready 9090 || { cat "$work/prometheus.log"; echo "fleet: Prometheus did not start" >&2; return 1; }
    within 60 lab_ready 9093 || { cat "$work/alertmanager.log"; echo "fleet: Alertmanager did not start" >&2; return 1; }
    kill -0 "$receiver" || { cat "$work/receiver.log"; echo "fleet: the receiver did not start" >&2; return 1; }
}
lab_ready() { in_lab curl -fsS --max-time 5 -o /dev/null "http://$lab_ip:$1/-/ready" 2>/dev/null; }

# --- The Pis --------------------------------------------------------------
# Each Pi booted from ROOTFS in its namespace and control group, the
# leader of Pi I (its PID 1, as this machine numbers it) in leader[I];
# the boot's span in boot_s.
pis_boot() {  # ROOTFS
    local i pi booted_at
    declare -ga nspawn leader
    mkdir -p "$cgroup"
    [ -z "$memory" ] || mkdir -p "$memory"
    booted_at=$EPOCHREALTIME
    for i in $(seq "$pis"); do
        pi=$(name_of "$i")
        # In the memory hierarchy too, where there is one of its own.
        # shellcheck disable=SC2034 # nspawn_start's
        nspawn_join=
        [ -z "$memory" ] || { mkdir -p "$memory/$pi" && nspawn_join=$memory/$pi/cgroup.procs; }
        nspawn_start "$cgroup/$pi" "$1" "dhtf$id-$pi" "$work/$pi.log" --network-namespace-path="/run/netns/dhtf$id-$pi"
        nspawn[i]=$nspawn_pid
    done
    within $((120 + pis)) pis_booted || { echo "fleet: not every Pi booted within $((120 + pis)) s" >&2; return 1; }
    # shellcheck disable=SC2034 # the scenario's
    boot_s=$(awk -v a="$booted_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
}
pis_booted() {
    local i
    for i in $(seq "$pis"); do
        [ -n "${leader[i]:-}" ] && continue
        nspawn_booted "${nspawn[i]}" || return 1
        case $state in running | degraded) leader[i]=$(nspawn_leader "${nspawn[i]}") ;;
            *) echo "fleet: $(name_of "$i") did not boot (${state:-no PID 1})" >&2; cat "$work/$(name_of "$i").log" >&2; exit 1 ;;
        esac
    done
}
# The inotify instances a Pi holds, counted in their control groups (the
# machine's other work holds some too).
pis_inotify() {
    { find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null || true; } | while read -r pid; do
        find "/proc/$pid/fd" -lname 'anon_inode:inotify' 2>/dev/null || true; done |
        wc -l | awk -v n="$pis" '{ printf "%.1f", $1 / n }'
}
# A command inside Pi I, as its PID 1 sees the machine.
inside() {  # I COMMAND...
    local i=$1
    shift
    nsenter --target "${leader[i]}" --all --root --wd "$@"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
set -euo pipefail
usage() {
    echo "usage: fleet_lab.sh rootfs ROOTFS BUILD_DIR STAND_IN | remove ROOTFS | bounds PIS FACTOR FAULTS |" \
        "fits PIS A_PI [PROC] | left ID | clean ID" >&2
    exit 2
}
case ${1:-} in
    bounds) [ $# -eq 4 ] || usage; bounds "$2" "$3" "$4"; exit ;;
    fits) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; fits "$2" "$3" "${4:-/proc}"; exit ;;
    rootfs) [ $# -eq 4 ] || usage ;;
    remove | left | clean) [ $# -eq 2 ] || usage ;;
    *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fleet: needs the root user (containers, namespaces): skipped"; exit 77; }
case $1 in
    rootfs) make_rootfs "$2" "$3" "$4" ;;
    remove) exec bash "$lab_top/tests/minroot.sh" remove "$2" ;;
    left) left "$2" ;;
    clean) clean "$2" ;;
esac
