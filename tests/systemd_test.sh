#!/usr/bin/env bash
# The package's timer and service as a real systemd runs them: Debian 12's
# systemd 252 booted in a throwaway container (systemd-nspawn) on a minimal
# Debian 12 root, with the package installed there and the simulated board
# standing in for wiringPi (a wiringpi package holding it as
# /usr/lib/libwiringPi.so). Each boot starts from the same root
# (--volatile=overlay: what the boot writes is gone with it).
#   systemd_test.sh root ROOT       make ROOT (tests/minroot.sh), anew
#   systemd_test.sh units ROOT BUILD_DIR STAND_IN README
#       the shipped units: the timer starts the service each period, the pin
#       passed through %i, the reading served (the file, the node exporter),
#       the folder the only place written, no capability, a hung dht11 ended
#       by the start timeout and recorded, the package's removal leaving no
#       timer; README's security figure is what systemd-analyze security
#       measures here, its commands run here
#   systemd_test.sh planted WHAT ROOT BUILD_DIR STAND_IN
#       the same with the service's WHAT taken away (pin, device, folder,
#       capabilities, timeout): the check for it must fail
#   systemd_test.sh remove ROOT
# Skipped (77) unless root: containers and roots need it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The shipped service with one thing taken away, as sed edits it.
planted_edit() {
    case $1 in
        pin) echo '/^ExecStart=/s/%i/7/g' ;;                 # every instance reads pin 7
        device) echo '/^DeviceAllow=/d' ;;
        folder) echo '/^ReadWritePaths=/s|-\{0,1\}/var/lib/prometheus/node-exporter||' ;;
        capabilities) echo '/^CapabilityBoundingSet=/d' ;;
        timeout) echo '/^TimeoutStartSec=/d' ;;
        *) echo "systemd: nothing to take away called '$1'" >&2; exit 2 ;;
    esac
}

usage() {
    echo "usage: systemd_test.sh root ROOT | units ROOT BUILD_DIR STAND_IN README |" \
        "planted WHAT ROOT BUILD_DIR STAND_IN | remove ROOT" >&2
    exit 2
}
mode=${1:-}
case $mode in
    root | remove) [ $# -eq 2 ] || usage ;;
    units) [ $# -eq 5 ] || usage ;;
    planted) [ $# -eq 5 ] || usage; planted_edit "$2" >/dev/null ;;
    *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "systemd: needs root (containers, roots): skipped"; exit 77; }

case $mode in
    root)
        bash "$top/tests/minroot.sh" remove "$2"
        exec bash "$top/tests/minroot.sh" create "$2" systemd prometheus-node-exporter
        ;;
    remove) exec bash "$top/tests/minroot.sh" remove "$2" ;;
    units) root=$2 build=$3 stand_in=$4 readme=$5 lost= ;;
    planted) lost=$2 root=$3 build=$4 stand_in=$5 ;;
esac
[ -x "$root/lib/systemd/systemd" ] || { echo "systemd: no root at $root (systemd_test.sh root $root)" >&2; exit 1; }
command -v systemd-nspawn >/dev/null || { echo "systemd: no systemd-nspawn (systemd-container)" >&2; exit 1; }

nspawn= own=
finish() {
    if [ -n "$nspawn" ]; then
        kill "$nspawn" 2>/dev/null || true
        wait "$nspawn" 2>/dev/null || true
    fi
    [ -z "$own" ] || [ ! -d "$own" ] || find "$own" -depth -type d -exec rmdir {} + 2>/dev/null || true
    rm -rf "$work"
}
work=$(mktemp -d)
trap finish EXIT
# The container's own control group, so that its systemd shares none with
# another's (two tests at once) or with this machine's processes.
cgroup2=$(findmnt -rn -t cgroup2 -o TARGET | head -n 1)
own=$cgroup2$(sed -n 's/^0:://p' /proc/self/cgroup)
own=${own%/}/dht11-test-$$

# The two packages: the project's, as cpack makes it from this build, and
# a wiringpi that installs the stand-in where the real one puts its library.
mkdir -p "$work/debs" "$work/wiringpi/DEBIAN" "$work/wiringpi/usr/lib"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
cp "$work"/cpack/dht11_*.deb "$work/debs/dht11.deb"
cp "$stand_in" "$work/wiringpi/usr/lib/libwiringPi.so"
cat >"$work/wiringpi/DEBIAN/control" <<EOF
Package: wiringpi
Version: 3.0
Architecture: $(dpkg --print-architecture)
Maintainer: dht11 tests <tests@dht11.invalid>
Description: the simulated board, standing in for the GPIO library
EOF
dpkg-deb --root-owner-group -b "$work/wiringpi" "$work/debs/wiringpi.deb" >/dev/null

# Booted with what makes a container work where this machine's PID 1 is
# no systemd, or where the suite runs in a chroot: no registration, no
# journal linked to the machine's; systemd inside enforces device rules only
# on the unified hierarchy, with the bpf() call allowed. No network but its
# own loopback, so that its node exporter's port is its own.
boot() {
    mkdir "$own"
    (echo "$BASHPID" >"$own/cgroup.procs" && exec env SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet --directory="$root" --volatile=overlay \
        --register=no --keep-unit --link-journal=no --system-call-filter=bpf --private-network \
        --console=read-only --machine="dht11-test-$$" --bind-ro="$work/debs:/root/debs" --boot) \
        >"$work/boot.log" 2>&1 </dev/null &
    nspawn=$!
    local state=
    for _ in $(seq 100); do
        leader=$(cat "/proc/$nspawn/task/$nspawn/children" 2>/dev/null | tr -d ' ') || true
        if [ -n "$leader" ]; then
            state=$(inside systemctl is-system-running --wait 2>/dev/null) || true
            case $state in running | degraded) return 0 ;; esac
        fi
        kill -0 "$nspawn" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/boot.log"
    echo "systemd: the container did not boot (${state:-no PID 1})" >&2
    exit 1
}
# A command inside, as its PID 1 sees the machine.
inside() { nsenter --target "$leader" --all --root --wd "$@"; }

failures=
fail() {  # CHECK MESSAGE
    echo "systemd: $2" >&2
    failures="$failures $1"
}
folder=/var/lib/prometheus/node-exporter
journal() { inside journalctl --quiet --no-pager -o short-unix -u "$1"; }
seconds() { inside systemd-analyze timespan "$1" | sed -n 's/^ *μs: //p' | awk '{ printf "%.0f", $1 / 1e6 }'; }

boot
inside dpkg -i /root/debs/wiringpi.deb /root/debs/dht11.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; echo "systemd: the packages do not install" >&2; exit 1; }
# The board's /dev/gpiomem has no driver here: a node with /dev/net/tun's
# numbers stands in, a device that opens, and that DevicePolicy=closed
# refuses unless DeviceAllow= names it (/dev/null's numbers would pass).
inside mknod -m 0660 /dev/gpiomem c 10 200
service=/lib/systemd/system/dht11-textfile@.service
if [ -n "$lost" ]; then
    inside sh -c "sed '$(planted_edit "$lost")' $service >/etc/systemd/system/dht11-textfile@.service"
    ! inside cmp -s $service /etc/systemd/system/dht11-textfile@.service ||
        { echo "systemd: taking away the $lost changes nothing in the service" >&2; exit 1; }
    inside systemctl daemon-reload
    echo "planted: the service without its $lost"
fi

# The README's figure, measured on the units as installed, before the
# test's own drop-ins.
security=$(inside systemd-analyze security dht11-textfile@7.service |
    sed -n 's/^.*Overall exposure level for dht11-textfile@7.service: \([0-9.]*\) \([A-Z]*\).*$/\1 \2/p')
echo "security: systemd-analyze security rates it $security"
if [ -z "$lost" ]; then
    said=$(sed -n 's/^.*rates it \([0-9.]*\) ("\([A-Z]*\)").*$/\1 \2/p' "$readme")
    [ "$said" = "$security" ] || fail security "README says the service rates '$said'; systemd-analyze security: '$security'"
fi

# The timeout, as the unit has it, below the period, as the unit has it.
calendar=$(inside sed -n 's/^OnCalendar=//p' /lib/systemd/system/dht11-textfile@.timer)
elapses=$(inside systemd-analyze calendar --iterations=2 "$calendar" | sed -n 's/^ *\(Next elapse\|Iter\. #2\): //p')
period=$(($(date -d "$(echo "$elapses" | sed -n 2p)" +%s) - $(date -d "$(echo "$elapses" | sed -n 1p)" +%s)))
timeout=$(inside systemctl show -P TimeoutStartUSec dht11-textfile@7.service)
[ "$(seconds "$timeout")" -lt "$period" ] ||
    fail timeout "the service's start timeout ($timeout) is not below the timer's period (${period}s)"
echo "timeout: $timeout, the timer's period ${period}s"

# The README's commands, as root runs them here (the node exporter is in
# the root already): the file is there at once after them. Then its
# disable line for a source install: no timer left.
readme_block() {  # MARKER
    awk -v marker="<!-- $1 -->" '$0 == marker { at = 1; next } at == 1 { at = 2; next }
        at == 2 && /^```$/ { exit } at == 2 { sub(/   *# .*$/, ""); sub(/^sudo /, ""); gsub(/\| sudo /, "| "); print }' "$readme"
}
if [ -z "$lost" ]; then
    readme_block 'units: run in a booted container by tests/systemd_test.sh' | grep -v '^apt install ' >"$work/readme.sh"
    said=$(inside sh -e <"$work/readme.sh" 2>&1) || fail readme "the README's commands failed: $said"
    echo "$said" | grep -qxF 'dht11_temperature_celsius{pin="7",room="kitchen"} 23.0' ||
        fail readme "the README's commands printed no reading of the kitchen: $said"
    readme_block 'source removal: run in a booted container by tests/systemd_test.sh' | inside sh -e || fail readme "the README's disable line failed"
    inside systemctl is-active --quiet dht11-textfile@7.timer && fail readme "the README's disable line left the timer active"
    inside systemctl is-enabled --quiet dht11-textfile@7.timer && fail readme "the README's disable line left the timer enabled"
    inside rm -f /etc/default/dht11-textfile-7
    echo "readme: its commands give a reading at once; its disable line leaves no timer"
fi

# The test's drop-ins: a period of 3 s; a probe, in the service's own
# sandbox, that the board's device opens as wiringPi opens it; for the hung
# reading, a start timeout of 3 s (the unit's own is held to the period
# above).
inside mkdir -p /etc/systemd/system/dht11-textfile@.timer.d /etc/systemd/system/dht11-textfile@.service.d \
    /etc/systemd/system/dht11-textfile@9.service.d
printf '[Timer]\nOnCalendar=\nOnCalendar=*:*:0/3\n' | inside sh -c 'cat >/etc/systemd/system/dht11-textfile@.timer.d/period.conf'
printf '%s\n' '[Service]' \
    'ExecStartPre=/bin/sh -c "(: 3<>/dev/gpiomem) 2>/dev/null || { echo \"probe: /dev/gpiomem does not open\" >&2; exit 1; }"' |
    inside sh -c 'cat >/etc/systemd/system/dht11-textfile@.service.d/probe.conf'
printf '[Service]\nTimeoutStartSec=3s\n' | inside sh -c 'cat >/etc/systemd/system/dht11-textfile@9.service.d/timeout.conf'
inside systemctl daemon-reload

# The timer starts the service each period, and each run gives a reading
# (the runs before, the README's, left out).
before=$(journal dht11-textfile@7.service | grep -c ': Starting dht11-textfile@7.service') || true
inside systemctl enable --quiet --now dht11-textfile@7.timer
for _ in $(seq 150); do
    [ "$(journal dht11-textfile@7.service | grep -c ': Starting dht11-textfile@7.service')" -ge $((before + 3)) ] && break
    sleep 0.1
done
sleep 1  # the third run's end
inside systemctl disable --quiet --now dht11-textfile@7.timer
journal dht11-textfile@7.service | awk -v before="$before" '/: Starting dht11-textfile@7.service/ { n++ } n > before' >"$work/journal"
starts=$(grep ': Starting dht11-textfile@7.service' "$work/journal" | cut -d ' ' -f 1)
gaps=$(echo "$starts" | awk 'NR > 1 { printf "%.1f ", $1 - last } { last = $1 }')
echo "timer: started the service at intervals of ${gaps:-nothing} s"
[ "$(echo "$starts" | grep -c .)" -ge 3 ] || fail timer "the timer did not start the service three times in 15 s"
for gap in $gaps; do
    awk -v gap="$gap" 'BEGIN { exit !(gap >= 2 && gap <= 4.5) }' || fail timer "a start ${gap} s after the one before, not each 3 s"
done
ends=$(grep -c ': Finished dht11-textfile@7.service' "$work/journal") || true
[ "$ends" -ge 3 ] || { fail timer "$ends of the service's runs gave a reading"; grep -v ': Starting' "$work/journal" >&2; }
! grep -q 'probe: /dev/gpiomem does not open' "$work/journal" || fail device "the service cannot open /dev/gpiomem"

# The reading served: the file, and the node exporter (its own user) reading it.
prom=$(inside cat "$folder/dht11-7.prom" 2>/dev/null) || true
for line in 'dht11_temperature_celsius{pin="7"} 23.0' 'dht11_last_attempt_success{pin="7"} 1'; do
    echo "$prom" | grep -qxF "$line" || fail reading "$folder/dht11-7.prom does not hold: $line"
done
served=
for _ in $(seq 50); do
    served=$(inside bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100 && printf "GET /metrics HTTP/1.0\r\n\r\n" >&3 && cat <&3' 2>/dev/null) &&
        break
    sleep 0.1
done
for line in 'dht11_temperature_celsius{pin="7"} 23' 'node_textfile_scrape_error 0'; do
    echo "$served" | grep -qxF "$line" || fail reading "the node exporter does not serve: $line"
done
echo "reading: $(echo "$prom" | grep -c '^dht11_') series in dht11-7.prom, $(echo "$served" | grep -c '^dht11_') served"

# A hung dht11 (one that never ends) on pin 9.
printf '#!/bin/sh\nwhile :; do sleep 1; done\n' | inside sh -c 'cat >/usr/bin/dht11'
inside systemctl start --no-block dht11-textfile@9.service
cgroup=/sys/fs/cgroup$(inside systemctl show -P ControlGroup dht11-textfile@9.service)
hung=
for _ in $(seq 50); do
    for pid in $(inside cat "$cgroup/cgroup.procs" 2>/dev/null); do
        case $(inside cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ') in
            '/bin/sh /usr/bin/dht11 '*) hung=$pid ;;
        esac
    done
    [ -z "$hung" ] || break
    sleep 0.1
done
if [ -z "$hung" ]; then
    fail hang "the service for pin 9 never ran dht11"
else
    # The pin as dht11 got it.
    run=$(inside cat "/proc/$hung/cmdline" | tr '\0' ' ')
    [ "$run" = '/bin/sh /usr/bin/dht11 9 ' ] || fail pin "dht11-textfile@9 ran: $run"
    # No capability, in any set, for any process of the service.
    for pid in $(inside cat "$cgroup/cgroup.procs"); do
        held=$(inside grep '^Cap' "/proc/$pid/status" | grep -v ':[[:space:]]*0*$') || true
        [ -z "$held" ] || fail capabilities "$(inside cat "/proc/$pid/comm") (pid $pid) holds: $(echo $held)"
    done
    # Writable, on a file system that lasts: the folder and the service's
    # own /var/tmp, which goes with it. The memory and kernel file systems
    # go at boot; /run/host is the container's own, no Pi has it.
    writable=$(inside cat "/proc/$hung/mountinfo" | awk '{
        split($0, sides, " - "); split(sides[2], fs, " ")
        if ($6 ~ /(^|,)rw(,|$)/ && fs[1] !~ /^(tmpfs|devpts|mqueue|hugetlbfs|proc|sysfs|cgroup2?)$/ && $5 !~ /^\/run\/host\//)
            print $5
    }' | sort -u | tr '\n' ' ')
    [ "$writable" = "$folder /var/tmp " ] || fail folder "the service can write in: ${writable:-nothing}; $folder and its /var/tmp only"
    echo "sandbox: writable $writable; no capability"
fi
# Ended by the start timeout, and recorded as a failed attempt.
for _ in $(seq 100); do
    [ "$(inside systemctl show -P ActiveState dht11-textfile@9.service)" = failed ] && break
    sleep 0.1
done
result=$(inside systemctl show -P Result dht11-textfile@9.service)
[ "$result" = timeout ] || fail hang "the hung service for pin 9 ended with result '$result', not timeout"
prom=$(inside cat "$folder/dht11-9.prom" 2>/dev/null) || true
for line in 'dht11_last_attempt_success{pin="9"} 0' 'dht11_last_attempt_failure_reason{pin="9",reason="ended"} 1'; do
    echo "$prom" | grep -qxF "$line" || fail hang "the timed-out attempt is not recorded in $folder/dht11-9.prom: $line"
done
echo "hang: pin 9's service ended with result '$result'"

# Removing the package stops and disables the timers enabled.
inside systemctl enable --quiet --now dht11-textfile@7.timer dht11-textfile@8.timer
inside dpkg -r dht11 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "dpkg -r dht11 failed"; }
left=$(inside systemctl list-units --no-legend --plain --state=active 'dht11-textfile@*' | cut -d ' ' -f 1 | tr '\n' ' ')
[ -z "$left" ] || fail remove "dpkg -r dht11 left active: $left"
links=$(inside sh -c 'ls /etc/systemd/system/*.wants/ | grep dht11' | tr '\n' ' ') || true
[ -z "$links" ] || fail remove "dpkg -r dht11 left enabled: $links"
echo "remove: no timer left active or enabled"

if [ -n "$lost" ]; then
    case " $failures " in
        *" $lost "*) echo "planted: without its $lost, the service fails the $lost check (failed:$failures)" ;;
        *) echo "systemd: without its $lost, the service passes the $lost check (failed:${failures:- none})" >&2; exit 1 ;;
    esac
    exit 0
fi
[ -z "$failures" ] || { echo "systemd: failed:$failures" >&2; exit 1; }
echo "units: passed under $(inside systemctl --version | head -n 1)"
