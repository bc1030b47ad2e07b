# What the container tests share (sourced by tests/systemd_test.sh and
# tests/fleet_lab.sh): the two packages, a booted systemd 252 from a minimal
# Debian 12 root in a throwaway container (systemd-nspawn), a command run
# inside it, and its end.
# shellcheck shell=bash

# Until COMMAND succeeds, within SECONDS: the machine may be busy, so a
# state polled within a generous bound, never a fixed wait.
within() {  # SECONDS COMMAND...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}

# The two packages in DIR/debs: the project's, as cpack makes it from
# BUILD, as dht11.deb, and a wiringpi.deb that installs the simulated board
# STAND_IN where the real one puts its library.
make_debs() {  # DIR BUILD STAND_IN
    local dir=$1
    mkdir -p "$dir/debs" "$dir/wiringpi/DEBIAN" "$dir/wiringpi/usr/lib"
    cpack -G DEB --config "$2/CPackConfig.cmake" -B "$dir/cpack" >"$dir/cpack.log" 2>&1 ||
        { cat "$dir/cpack.log"; return 1; }
    # Each step's failure its own: a caller's || turns set -e off here.
    cp "$dir"/cpack/dht11_*.deb "$dir/debs/dht11.deb" || return 1
    cp "$3" "$dir/wiringpi/usr/lib/libwiringPi.so" || return 1
    cat >"$dir/wiringpi/DEBIAN/control" <<EOF || return 1
Package: wiringpi
Version: 3.0
Architecture: $(dpkg --print-architecture)
Maintainer: dht11 tests <tests@dht11.invalid>
Description: the simulated board, standing in for the GPIO library
EOF
    dpkg-deb --root-owner-group -b "$dir/wiringpi" "$dir/debs/wiringpi.deb" >/dev/null
}

# A control group of NAME's own beside this process's (on the unified
# hierarchy, which a container's systemd takes), so that a container's
# systemd shares none with another's (two tests at once) or with this
# machine's processes. Made by nspawn_start, gone with nspawn_stop.
own_cgroup() {  # NAME
    local cgroup2
    cgroup2=$(findmnt -rn -t cgroup2 -o TARGET | head -n 1)
    printf '%s\n' "$(printf '%s%s' "$cgroup2" "$(sed -n 's/^0:://p' /proc/self/cgroup)" | sed 's|/$||')/$1"
}

# Boots a container on ROOT in the background, in control group CGROUP
# (made here), its output in LOG; its systemd-nspawn's pid in nspawn_pid.
# Booted with what makes a container work where this machine's PID 1 is
# no systemd, or where the suite runs in a chroot: no registration, no
# journal linked to the machine's; systemd inside enforces device rules
# only on the unified hierarchy, with the bpf() call allowed. Each boot
# starts from the same root (--volatile=overlay: what the boot writes is
# gone with it). OPTION...: its network, its binds. nspawn_join: more
# cgroup.procs files it joins (another hierarchy's).
nspawn_start() {  # CGROUP ROOT MACHINE LOG OPTION...
    local cgroup=$1 root=$2 machine=$3 log=$4
    shift 4
    mkdir -p "$cgroup"
    # shellcheck disable=SC2086 # one file a word
    (echo "$BASHPID" >"$cgroup/cgroup.procs" && echo_into "$BASHPID" ${nspawn_join:-} && exec env SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet \
        --directory="$root" --volatile=overlay --register=no --keep-unit --link-journal=no \
        --system-call-filter=bpf --console=read-only --machine="$machine" "$@" --boot) \
        >"$log" 2>&1 </dev/null &
    # shellcheck disable=SC2034 # the caller's
    nspawn_pid=$!
}

echo_into() {  # TEXT FILE...
    local text=$1 file
    shift
    for file in "$@"; do echo "$text" >"$file" || return 1; done
}

# The container's PID 1, as this machine numbers it (empty until there).
nspawn_leader() {  # NSPAWN_PID
    tr -d ' ' 2>/dev/null <"/proc/$1/task/$1/children" || true
}

# Whether the container's systemd has booted: running or degraded, in
# state (empty while there is no PID 1); true too once systemd-nspawn has
# ended (no use waiting).
nspawn_booted() {  # NSPAWN_PID
    local leader
    state=
    kill -0 "$1" 2>/dev/null || return 0
    leader=$(nspawn_leader "$1")
    [ -n "$leader" ] || return 1
    state=$(nsenter --target "$leader" --all --root --wd systemctl is-system-running --wait 2>/dev/null) || true
    case $state in running | degraded) return 0 ;; *) return 1 ;; esac
}

# Whether systemd-nspawn PID has ended (a zombie too: another shell's
# child, which only its parent can reap).
nspawn_gone() {  # PID
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}
nspawn_all_gone() {  # PID...
    local pid
    for pid in "$@"; do nspawn_gone "$pid" || return 1; done
}

# Ends the containers, and the control group CGROUP that holds them.
# Asked again each 5 s while one lives: on a busy machine a container's
# systemd can miss the first request to power off. At last whatever is
# left in the control group killed, which takes the containers with it.
nspawn_stop() {  # CGROUP NSPAWN_PID...
    local cgroup=$1 _ pid leader
    shift
    for _ in $(seq 12); do
        for pid in "$@"; do nspawn_gone "$pid" || kill "$pid" 2>/dev/null || true; done
        ! within 5 nspawn_all_gone "$@" || break
    done
    if ! nspawn_all_gone "$@"; then
        if [ -e "$cgroup/cgroup.kill" ]; then
            echo 1 >"$cgroup/cgroup.kill" 2>/dev/null || true
        else
            for pid in "$@"; do
                leader=$(nspawn_leader "$pid")
                [ -z "$leader" ] || kill -KILL "$leader" 2>/dev/null || true
            done
        fi
    fi
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$cgroup" ] || within 10 cgroup_removed "$cgroup" || true
}
# The control group and every one below it, deepest first (each empty
# once its processes have ended).
cgroup_removed() {  # CGROUP
    [ -d "$1" ] || return 0
    find "$1" -depth -type d -exec rmdir {} + 2>/dev/null || true
    [ ! -d "$1" ]
}
