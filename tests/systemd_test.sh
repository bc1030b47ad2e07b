#!/usr/bin/env bash
# The package's timer and service as a real systemd runs them: Debian 12's
# systemd 252 booted in a throwaway container (systemd-nspawn) on a minimal
# Debian 12 root, with the package installed there and the simulated board
# standing in for wiringPi (a wiringpi package holding it as
# /usr/lib/libwiringPi.so), as a Pi 4: every unit the container's systemd
# starts has the board's Pi 4 profile, which only dht11-any, the writer's
# default, reads right. Each boot starts from the same root
# (--volatile=overlay: what the boot writes is gone with it).
#   systemd_test.sh root ROOT       make ROOT (tests/minroot.sh), anew
#   systemd_test.sh units ROOT BUILD_DIR STAND_IN README
#       the shipped units: the timer starts the service each period, the pin
#       passed through %i, the reading served (the file, the node exporter)
#       with the package's defaults, dht11 where a pin's settings name it,
#       the folder the only place written, no capability; a failed reading
#       recorded and no failed unit, a usage error a failed one; a hung
#       dht11 ended by the writer, recorded, its neighbour's turn kept; a
#       hung writer ended by the start timeout and recorded; the package's
#       removal leaving no timer, no file, no series served, a reinstall
#       starting clean, a purge leaving nothing; systemd-analyze security
#       rating it safe; the README's commands run here; its Home Assistant
#       commands, against the root's Mosquitto with the README's ACL,
#       publish the three discovery configs from the unit (dht11-mqtt,
#       after the writer), while a pin whose broker refuses it fails its
#       unit and keeps its file; the removal clearing the publishing pins'
#       devices, and going on with one line where the broker is down; a
#       purge taking the drop-in links and the folders they leave empty;
#       the drop-in letting a pin find a broker by its mDNS name (a
#       resolver's local socket), a pin without it not; no folder told by
#       the writer
#   systemd_test.sh planted WHAT ROOT BUILD_DIR STAND_IN
#       the same with the service's WHAT taken away (pin, device, folder,
#       capabilities, timeout, settings, success_status, read_timeout), or
#       the network drop-in's address families (mqtt), or
#       the drop-in's local socket (unix), or the writable folder made
#       required (optional_folder), or
#       the README's settings line for a room with a backslash and a quote
#       written with echo and no quotes (quoting), or
#       the package's maintainer script WHAT (postrm, prerm) left empty, or
#       its postrm taking the files on upgrade too (upgrade), or its prerm
#       without the devices' clearing (clear), its postrm without the
#       links' removal (links): the check for it must fail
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
        settings) echo '/^EnvironmentFile=/d' ;;
        success_status) echo 's/^SuccessExitStatus=.*/SuccessExitStatus=2/' ;;  # the wrong way round
        read_timeout) echo '/^ExecStart=/i Environment=DHT11_READ_TIMEOUT=40' ;;  # above the lock's 20 s wait
        optional_folder) echo 's|^ReadWritePaths=-/var/lib/prometheus/node-exporter|ReadWritePaths=/var/lib/prometheus/node-exporter|' ;;
        *) echo "systemd: nothing to take away called '$1'" >&2; exit 2 ;;
    esac
}
package_scripts=' postrm prerm upgrade clear links '
dropins=' mqtt unix '
readmes=' quoting '

usage() {
    echo "usage: systemd_test.sh root ROOT | units ROOT BUILD_DIR STAND_IN README |" \
        "planted WHAT ROOT BUILD_DIR STAND_IN | remove ROOT" >&2
    exit 2
}
mode=${1:-}
case $mode in
    root | remove) [ $# -eq 2 ] || usage ;;
    units) [ $# -eq 5 ] || usage ;;
    planted)
        [ $# -eq 5 ] || usage
        case $package_scripts$dropins$readmes in *" $2 "*) ;; *) planted_edit "$2" >/dev/null ;; esac
        ;;
    *) usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "systemd: needs root (containers, roots): skipped"; exit 77; }

case $mode in
    root)
        bash "$top/tests/minroot.sh" remove "$2"
        exec bash "$top/tests/minroot.sh" create "$2" systemd prometheus-node-exporter mosquitto mosquitto-clients \
            libnss-mdns
        ;;
    remove) exec bash "$top/tests/minroot.sh" remove "$2" ;;
    units) root=$2 build=$3 stand_in=$4 readme=$5 lost= ;;
    planted) lost=$2 root=$3 build=$4 stand_in=$5 readme=$top/README.md ;;
esac
[ -x "$root/lib/systemd/systemd" ] || { echo "systemd: no root at $root (systemd_test.sh root $root)" >&2; exit 1; }
command -v systemd-nspawn >/dev/null || { echo "systemd: no systemd-nspawn (systemd-container)" >&2; exit 1; }

# shellcheck source=tests/nspawn.bash
. "$top/tests/nspawn.bash"
nspawn='' own='' leader=''
finish() {
    [ -z "$own" ] || nspawn_stop "$own" $nspawn
    rm -rf "$work"
}
work=$(mktemp -d)
trap finish EXIT
trap 'exit 130' INT TERM HUP  # the EXIT trap then runs, as for any exit
own=$(own_cgroup "dht11-test-$$")

make_debs "$work" "$build" "$stand_in" || exit 1
case $package_scripts in
    *" $lost "*)
        dpkg-deb -R "$work/debs/dht11.deb" "$work/unpacked"
        case $lost in
            upgrade) sed -i 's/^ *remove | purge)$/    *)/' "$work/unpacked/DEBIAN/postrm"
                ! cmp -s "$work/unpacked/DEBIAN/postrm" "$top/cmake/deb/postrm" ||
                    { echo "systemd: no removal case in the postrm to widen" >&2; exit 1; } ;;
            clear) sed -i '/|| clear_devices$/d' "$work/unpacked/DEBIAN/prerm"
                ! cmp -s "$work/unpacked/DEBIAN/prerm" "$top/cmake/deb/prerm" ||
                    { echo "systemd: no clearing in the prerm to take away" >&2; exit 1; } ;;
            links) sed -i '/^    for link in /,/^    done$/d' "$work/unpacked/DEBIAN/postrm"
                ! cmp -s "$work/unpacked/DEBIAN/postrm" "$top/cmake/deb/postrm" ||
                    { echo "systemd: no links' removal in the postrm to take away" >&2; exit 1; } ;;
            *) printf '#!/bin/sh\nexit 0\n' >"$work/unpacked/DEBIAN/$lost" ;;
        esac
        dpkg-deb --root-owner-group -b "$work/unpacked" "$work/debs/dht11.deb" >/dev/null
        echo "planted: the package's $lost"
        ;;
esac

# No network but its own loopback, so that its node exporter's port is
# its own.
boot() {
    nspawn_start "$own" "$root" "dht11-test-$$" "$work/boot.log" --private-network --bind-ro="$work/debs:/root/debs"
    nspawn=$nspawn_pid
    within 120 nspawn_booted "$nspawn" || true
    leader=$(nspawn_leader "$nspawn")
    case $state in running | degraded) return 0 ;; esac
    cat "$work/boot.log"
    echo "systemd: the container did not boot (${state:-no PID 1})" >&2
    exit 1
}
# A command inside, as its PID 1 sees the machine.
inside() { nsenter --target "$leader" --all --root --wd "$@"; }

failures=
# A planted case has what it must show once its own check fails: it ends
# there, rather than wait out every later check's bound.
fail() {  # CHECK MESSAGE
    echo "systemd: $2" >&2
    failures="$failures $1"
    if [ -n "$lost" ] && [ "$1" = "$lost" ]; then
        echo "planted: without its $lost, the $lost check fails"
        exit 0
    fi
}
folder=/var/lib/prometheus/node-exporter
journal() { inside journalctl --quiet --no-pager -o short-unix -u "$1"; }
seconds() { inside systemd-analyze timespan "$1" | sed -n 's/^ *μs: //p' | awk '{ printf "%.0f", $1 / 1e6 }'; }

boot
inside dpkg -i /root/debs/wiringpi.deb /root/debs/dht11.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; echo "systemd: the packages do not install" >&2; exit 1; }
# A Pi 4, for every unit started from now on: polls of 1 us.
inside systemctl set-environment DHT11_SIM_BOARD=pi4
# The board's /dev/gpiomem has no driver here: a node with /dev/net/tun's
# numbers stands in, a device that opens, and that DevicePolicy=closed
# refuses unless DeviceAllow= names it (/dev/null's numbers would pass).
inside mknod -m 0660 /dev/gpiomem c 10 200
service=/lib/systemd/system/dht11-textfile@.service
if [ "$lost" = mqtt ]; then
    inside sed -i '/^RestrictAddressFamilies=/d' /usr/share/dht11/mqtt.conf
    echo "planted: the network drop-in without its address families"
elif [ "$lost" = unix ]; then
    inside sed -i '/^RestrictAddressFamilies=./s/ *AF_UNIX//' /usr/share/dht11/mqtt.conf
    ! inside grep -q AF_UNIX /usr/share/dht11/mqtt.conf || { echo "systemd: the drop-in keeps AF_UNIX" >&2; exit 1; }
    echo "planted: the network drop-in without AF_UNIX"
elif [ "$lost" = quoting ]; then
    echo "planted: the README's settings line written with echo, unquoted"
elif [ -n "$lost" ] && [ "${package_scripts#* "$lost" }" = "$package_scripts" ]; then
    inside sh -c "sed '$(planted_edit "$lost")' $service >/etc/systemd/system/dht11-textfile@.service"
    ! inside cmp -s $service /etc/systemd/system/dht11-textfile@.service ||
        { echo "systemd: taking away the $lost changes nothing in the service" >&2; exit 1; }
    inside systemctl daemon-reload
    echo "planted: the service without its $lost"
fi

# The units as installed, before the test's own drop-ins, rated safe (or
# better) by systemd-analyze security, as the README says in words.
security=$(inside systemd-analyze security dht11-textfile@7.service |
    sed -n 's/^.*Overall exposure level for dht11-textfile@7.service: \([0-9.]*\) \([A-Z]*\).*$/\1 \2/p')
echo "security: systemd-analyze security rates it $security"
if [ -z "$lost" ]; then
    case ${security#* } in
        SAFE | PERFECT) ;;
        *) fail security "systemd-analyze security rates the service '$security', not SAFE" ;;
    esac
fi

# The timeout, as the unit has it, below the period, as the unit has it.
inside cat /lib/systemd/system/dht11-textfile@.timer >"$work/timer"
period=$(sh "$top/tests/timer_period.sh" "$work/timer" | sed -n 1p)
timeout=$(inside systemctl show -P TimeoutStartUSec dht11-textfile@7.service)
[ "$(seconds "$timeout")" -lt "$period" ] ||
    fail timeout "the service's start timeout ($timeout) is not below the timer's period (${period}s)"
echo "timeout: $timeout, the timer's period ${period}s"

# The README's commands, as root runs them here (the node exporter is in
# the root already): the file is there at once after them. Then its
# disable line for a source install: no timer left.
readme_block() { sh "$top/tests/block.sh" "$readme" "$1"; }  # MARKER
if [ -z "$lost" ]; then
    # As they stand, run as root: sudo, which a minimal root lacks, runs
    # what it is given; the node exporter is in the root already.
    printf '#!/bin/sh\nexec "$@"\n' | inside sh -c 'cat >/usr/local/bin/sudo && chmod +x /usr/local/bin/sudo'
    readme_block 'units: run in a booted container by tests/systemd_test.sh' >"$work/readme.sh"
    said=$(inside sh -e <"$work/readme.sh" 2>&1) || fail readme "the README's commands failed: $said"
    for line in 'dht11_temperature_celsius{pin="7",room="kitchen"} 23.0' 'dht11_last_attempt_success{pin="7",room="kitchen"} 1'; do
        grep -qxF "$line" <<<"$said" || fail readme "the README's commands on a Pi 4 printed no $line: $said"
    done
    readme_block 'source removal: run in a booted container by tests/systemd_test.sh' | inside sh -e || fail readme "the README's disable line failed"
    inside systemctl is-active --quiet dht11-textfile@7.timer && fail readme "the README's disable line left the timer active"
    inside systemctl is-enabled --quiet dht11-textfile@7.timer && fail readme "the README's disable line left the timer enabled"
    inside rm -f /etc/default/dht11-textfile-7
    echo "readme: its commands give a reading at once; its disable line leaves no timer"
fi



# A pin's file, as the node exporter finds it; whether TEXT holds LINE.
prom() { inside cat "$folder/dht11-$1.prom" 2>/dev/null || true; }
holds() { grep -qxF -- "$2" <<<"$1"; }
put() { inside sh -c "cat >$1"; }  # FILE, from stdin
# What the node exporter serves (empty while it cannot be reached).
metrics() { inside bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100 && printf "GET /metrics HTTP/1.0\r\n\r\n" >&3 && cat <&3' 2>/dev/null; }
# Whether the pin's service has ended its run (any result).
ended() { case $(inside systemctl show -P ActiveState "dht11-textfile@$1.service") in activating | deactivating) return 1 ;; esac; }

# The root's Mosquitto, for the README's commands and the removal's: the
# README's ACL for its publishing user, a reader for the test; broker.home
# is this machine. What a subscriber is given of the configs retained.
printf '#!/bin/sh\nexec "$@"\n' | inside sh -c 'cat >/usr/local/bin/sudo && chmod +x /usr/local/bin/sudo'
echo '127.0.0.1 broker.home' | inside sh -c 'cat >>/etc/hosts'
printf '%s\n' 'kitchen-pi:the kitchen pass' 'reader:reader pass' | put /etc/mosquitto/dht11-test.passwords
inside mosquitto_passwd -U /etc/mosquitto/dht11-test.passwords
{ readme_block 'mosquitto acl: tests/systemd_test.sh and tests/dht11_mqtt.bats' && printf '%s\n' 'user reader' 'topic read #'; } |
    put /etc/mosquitto/dht11-test.acl
inside chmod 0644 /etc/mosquitto/dht11-test.passwords /etc/mosquitto/dht11-test.acl
printf '%s\n' 'listener 1883 127.0.0.1' 'allow_anonymous false' 'password_file /etc/mosquitto/dht11-test.passwords' \
    'acl_file /etc/mosquitto/dht11-test.acl' | put /etc/mosquitto/conf.d/dht11-test.conf
inside systemctl restart mosquitto.service || fail mqtt "the root's Mosquitto does not start"
retained_configs() {
    inside mosquitto_sub -h 127.0.0.1 -u reader -P 'reader pass' -t 'homeassistant/#' --retained-only \
        -F '%t %p' -C 3 -W 5 2>&1 | grep '^homeassistant/' || true
}

# The README's Home Assistant commands, as root runs them here, the
# password typed on their input, against the root's Mosquitto: the unit
# publishes the three discovery configs, retained, the reason's a
# diagnostic one. A pin whose broker refuses its password fails its unit,
# with one line, and its reading is in its file all the same.
if [ -z "$lost" ] || [ "$lost" = mqtt ]; then
    readme_block 'home assistant: run in a booted container by tests/systemd_test.sh' | put /root/home-assistant.sh
    said=$(echo 'the kitchen pass' | inside sh -e /root/home-assistant.sh 2>&1) ||
        fail mqtt "the README's Home Assistant commands failed: $said $(journal dht11-textfile@7.service | tail -n 3)"
    configs=$(retained_configs)
    for kind in temperature humidity reason; do
        grep -q "^homeassistant/sensor/[A-Za-z0-9_-]*/dht11_7_$kind/config {.*\"suggested_area\":\"kitchen\"" <<<"$configs" ||
            fail mqtt "no retained $kind config of the kitchen from the unit: $configs"
    done
    grep -q '^homeassistant/sensor/[A-Za-z0-9_-]*/dht11_7_reason/config {.*"entity_category":"diagnostic"' <<<"$configs" ||
        fail mqtt "the reason's config is no diagnostic one: $configs"
    mode=$(inside stat -c '%a %U' /etc/dht11-mqtt-password)
    [ "$mode" = '600 root' ] || fail mqtt "the README's password file is $mode, not 600 root"
    echo 'not the kitchen pass' | inside sh -c 'umask 077 && cat >/etc/dht11-wrong-password'
    printf '%s\n' DHT11_SIM_PIN=2 DHT11_MQTT_HOST=broker.home DHT11_MQTT_USER=kitchen-pi \
        DHT11_MQTT_PASSWORD_FILE=/etc/dht11-wrong-password | put /etc/default/dht11-textfile-2
    inside mkdir -p /etc/systemd/system/dht11-textfile@2.service.d
    inside ln -sf /usr/share/dht11/mqtt.conf /etc/systemd/system/dht11-textfile@2.service.d/
    inside systemctl daemon-reload
    inside systemctl start dht11-textfile@2.service 2>/dev/null && fail mqtt "pin 2 published with a wrong password"
    state=$(inside systemctl show -P ActiveState dht11-textfile@2.service)
    [ "$state" = failed ] || fail mqtt "pin 2's service is $state after a broker that refused it, not failed"
    holds "$(inside cat $folder/dht11-2.prom 2>/dev/null)" 'dht11_last_attempt_success{pin="2"} 1' ||
        fail mqtt "pin 2's reading is not in its file after the broker refused it"
    # The writer's line where it still publishes, the publisher's once it
    # alone does: one line on the broker, either way.
    lines=$(journal dht11-textfile@2.service | grep -c ': not published to broker.home:1883 (.*): ') || true
    [ "$lines" = 1 ] ||
        fail mqtt "pin 2's journal holds $lines lines on the broker, not 1: $(journal dht11-textfile@2.service | tail -n 3)"
    inside systemctl disable --quiet --now dht11-textfile@7.timer
    inside systemctl reset-failed dht11-textfile@2.service
    inside rm -rf /etc/default/dht11-textfile-7 /etc/default/dht11-textfile-2 /etc/systemd/system/dht11-textfile@7.service.d \
        /etc/systemd/system/dht11-textfile@2.service.d /etc/dht11-wrong-password
    inside systemctl daemon-reload
    echo "mqtt: the README's commands publish the kitchen's three configs from the unit; a pin its broker refuses fails, its file written"
fi

# A broker named by host name, found as a Pi finds broker.local: by mDNS,
# nss-mdns asking avahi on its local socket (here a stand-in that knows
# that name alone, started by the socket). A probe in the pin's sandbox
# looks the name up: with the drop-in it is found; without, the sandbox
# has no socket to ask with, and it is not.
# shellcheck disable=SC2016 # the stand-in's own
printf '%s\n' '#!/bin/sh' 'read -r query name' \
    'if [ "$query $name" = "RESOLVE-HOSTNAME-IPV4 broker.local" ]; then echo "+ 1 0 broker.local 127.0.0.1"; else echo -; fi' |
    put /usr/local/bin/avahi-stand-in
inside chmod 0755 /usr/local/bin/avahi-stand-in
printf '%s\n' '[Socket]' 'ListenStream=/run/avahi-daemon/socket' 'Accept=yes' | put /etc/systemd/system/avahi-stand-in.socket
printf '%s\n' '[Service]' 'StandardInput=socket' 'StandardOutput=socket' 'ExecStart=/usr/local/bin/avahi-stand-in' |
    put /etc/systemd/system/avahi-stand-in@.service
for pin in 11 12; do
    inside mkdir -p "/etc/systemd/system/dht11-textfile@$pin.service.d"
    printf '%s\n' '[Service]' \
        'ExecStartPre=/bin/sh -c "getent ahostsv4 broker.local || { echo \"probe: broker.local not found\" >&2; exit 2; }"' |
        put "/etc/systemd/system/dht11-textfile@$pin.service.d/resolve.conf"
done
inside ln -sf /usr/share/dht11/mqtt.conf /etc/systemd/system/dht11-textfile@11.service.d/
inside systemctl daemon-reload
inside systemctl start avahi-stand-in.socket
if ! inside systemctl start dht11-textfile@11.service; then
    fail unix "pin 11, with the drop-in, does not find broker.local: $(journal dht11-textfile@11.service | tail -n 3)"
elif [ "$(inside systemctl show -P NAccepted avahi-stand-in.socket)" -eq 0 ]; then
    fail resolver "pin 11 found broker.local without asking the stand-in: the probe tells nothing"
fi
inside systemctl start dht11-textfile@12.service 2>/dev/null &&
    fail resolver "pin 12, without the drop-in, finds broker.local: the probe tells nothing"
grep -q 'probe: broker.local not found' <<<"$(journal dht11-textfile@12.service)" ||
    fail resolver "pin 12's probe says nothing of broker.local: $(journal dht11-textfile@12.service | tail -n 3)"
inside systemctl reset-failed dht11-textfile@12.service
inside rm -rf /etc/systemd/system/dht11-textfile@11.service.d /etc/systemd/system/dht11-textfile@12.service.d
inside systemctl daemon-reload
echo "unix: pin 11 finds broker.local by mDNS with the drop-in; pin 12, without, does not"

# No folder (no node exporter, or not yet): the writer's own line in the
# journal, and a failed unit, not systemd's refusal to set up the sandbox.
inside mv $folder $folder.away
inside systemctl start dht11-textfile@13.service 2>/dev/null && fail no_folder "pin 13 succeeded with no folder"
grep -qF "dht11-textfile: no folder $folder " <<<"$(journal dht11-textfile@13.service)" ||
    fail optional_folder "with no folder, pin 13's journal holds no line of the writer's: $(journal dht11-textfile@13.service | tail -n 3)"
inside mv $folder.away $folder
inside systemctl reset-failed dht11-textfile@13.service
echo "folder: with none, the writer says so and the unit fails"

# The test's drop-ins: a period of 3 s; a probe, in the service's own
# sandbox, that the board's device opens as wiringPi opens it; for the hung
# writer, a start timeout of 10 s (the unit's own is held to the period
# above), time enough to look at its processes, and the sandbox's mounts
# in the journal (whether or not the writer gets as far as dht11).
inside mkdir -p /etc/systemd/system/dht11-textfile@.timer.d /etc/systemd/system/dht11-textfile@.service.d \
    /etc/systemd/system/dht11-textfile@9.service.d
printf '[Timer]\nOnCalendar=\nOnCalendar=*:*:0/3\n' | put /etc/systemd/system/dht11-textfile@.timer.d/period.conf
printf '%s\n' '[Service]' \
    'ExecStartPre=/bin/sh -c "(: 3<>/dev/gpiomem) 2>/dev/null || { echo \"probe: /dev/gpiomem does not open\" >&2; exit 1; }"' |
    put /etc/systemd/system/dht11-textfile@.service.d/probe.conf
printf '[Service]\nTimeoutStartSec=10s\nExecStartPre=/bin/cat /proc/self/mountinfo\n' |
    put /etc/systemd/system/dht11-textfile@9.service.d/hang.conf
inside systemctl daemon-reload

# The timer starts the service each period, and each run gives a reading
# (the runs before, the README's, left out).
count_in_journal() { journal dht11-textfile@7.service | grep -c ": $1 dht11-textfile@7.service" || true; }
started_before=$(count_in_journal Starting) finished_before=$(count_in_journal Finished)
three_runs() { [ "$(count_in_journal Finished)" -ge $((finished_before + 3)) ]; }
inside systemctl enable --quiet --now dht11-textfile@7.timer
within 60 three_runs || true
inside systemctl disable --quiet --now dht11-textfile@7.timer
within 30 ended 7 || true
journal dht11-textfile@7.service | awk -v before="$started_before" '/: Starting dht11-textfile@7.service/ { n++ } n > before' >"$work/journal"
starts=$(grep ': Starting dht11-textfile@7.service' "$work/journal" | cut -d ' ' -f 1)
gaps=$(echo "$starts" | awk 'NR > 1 { printf "%.1f ", $1 - last } { last = $1 }')
echo "timer: started the service at intervals of ${gaps:-nothing} s"
[ "$(echo "$starts" | grep -c .)" -ge 3 ] || fail timer "the timer did not start the service three times in 60 s"
# On average each 3 s: one start late on a busy machine moves two gaps,
# not their sum.
[ -z "$gaps" ] || echo "$gaps" | awk '{ for (i = 1; i <= NF; i++) sum += $i; exit !(sum / NF >= 2.5 && sum / NF <= 4.5) }' ||
    fail timer "starts ${gaps}s apart, not each 3 s"
ends=$(grep -c ': Finished dht11-textfile@7.service' "$work/journal") || true
[ "$ends" -ge 3 ] || { fail timer "$ends of the service's runs gave a reading"; grep -v ': Starting' "$work/journal" >&2; }
! grep -q 'probe: /dev/gpiomem does not open' "$work/journal" || fail device "the service cannot open /dev/gpiomem"

# The reading served: the file, and the node exporter (its own user) reading it.
text=$(prom 7)
for line in 'dht11_temperature_celsius{pin="7"} 23.0' 'dht11_last_attempt_success{pin="7"} 1'; do
    holds "$text" "$line" || fail reading "$folder/dht11-7.prom does not hold: $line"
done
served=
serving() { served=$(metrics) && [ -n "$served" ]; }
within 30 serving || true
for line in 'dht11_temperature_celsius{pin="7"} 23' 'node_textfile_scrape_error 0'; do
    holds "$served" "$line" || fail reading "the node exporter does not serve: $line"
done
echo "reading: $(grep -c '^dht11_' <<<"$text") series in dht11-7.prom, $(grep -c '^dht11_' <<<"$served") served"

# A failed reading (no sensor on the board, and the room's label: the
# pin's settings reach the writer) is recorded, and no failure of the unit;
# so is dht11's on this Pi 4, a sensor there, where the settings name it;
# a usage error (a setting the writer refuses) records nothing, and fails it.
printf 'DHT11_SIM_PIN=none\nDHT11_ROOM=cellar\n' | put /etc/default/dht11-textfile-5
printf 'DHT11_SIM_PIN=3\nDHT11_PROGRAM=dht11\n' | put /etc/default/dht11-textfile-3
echo 'DHT11_TWICE=maybe' | put /etc/default/dht11-textfile-6
inside systemctl start dht11-textfile@5.service || true
inside systemctl start dht11-textfile@3.service || true
inside systemctl start dht11-textfile@6.service 2>/dev/null || true
holds "$(prom 5)" 'dht11_last_attempt_failure_reason{pin="5",room="cellar",reason="invalid_data"} 1' ||
    fail settings "pin 5's failed reading is not recorded as invalid_data: $(prom 5 | grep 'reason=.*} 1$')"
holds "$(prom 3)" 'dht11_last_attempt_failure_reason{pin="3",reason="invalid_data"} 1' ||
    fail settings "pin 3's dht11 on a Pi 4 is not recorded as invalid_data: $(prom 3 | grep 'reason=.*} 1$')"
listed=$(inside systemctl list-units --failed --no-legend --plain 'dht11-textfile@5.service')
[ -z "$listed" ] || fail success_status "a recorded failed reading is a failed unit: $listed"
state=$(inside systemctl show -P ActiveState dht11-textfile@5.service)
[ "$state" != failed ] || fail success_status "pin 5's service is $state after a recorded failed reading"
state=$(inside systemctl show -P ActiveState dht11-textfile@6.service)
[ "$state" = failed ] || fail success_status "pin 6's service is $state after a usage error, not failed"
[ -z "$(prom 6)" ] || fail settings "pin 6's usage error recorded an attempt"
inside test ! -e "$folder/dht11-6.prom" || fail settings "pin 6's usage error wrote $folder/dht11-6.prom"
grep -qxF 'dht11-textfile: pin 5: invalid_data: Invalid Data!!' <<<"$(inside journalctl --quiet --no-pager -o cat -u dht11-textfile@5.service)" ||
    fail settings "pin 5's journal does not say why its attempt failed: $(journal dht11-textfile@5.service | tail -n 3)"
echo "failures: pin 5 recorded, its unit $(inside systemctl show -P ActiveState dht11-textfile@5.service); pin 3's dht11 invalid; pin 6's usage error $state"

# A misspelt setting fails the unit, named in its journal, and records nothing.
echo 'DHT11_ROM=cellar' | put /etc/default/dht11-textfile-10
inside systemctl start dht11-textfile@10.service 2>/dev/null && fail settings "pin 10's misspelt setting passed"
grep -qF "dht11-textfile: DHT11_ROM is not a setting of the writer's" <<<"$(journal dht11-textfile@10.service)" ||
    fail settings "pin 10's journal does not name its misspelt setting: $(journal dht11-textfile@10.service | tail -n 3)"
inside test ! -e "$folder/dht11-10.prom" || fail settings "pin 10's misspelt setting wrote $folder/dht11-10.prom"
inside systemctl reset-failed dht11-textfile@10.service
inside rm -f /etc/default/dht11-textfile-10

# The README's settings line for a room with a backslash and a quote, as
# systemd reads the file: the room as typed, in the file and as served.
printf '#!/bin/sh\nexec "$@"\n' | inside sh -c 'cat >/usr/local/bin/sudo && chmod +x /usr/local/bin/sudo'
if [ "$lost" = quoting ]; then
    # shellcheck disable=SC2016 # the line as typed, for sh
    echo 'echo '"'"'DHT11_ROOM=C:\cellar "B"'"'"' | sudo tee /etc/default/dht11-textfile-7'
else
    readme_block 'settings quoting: run in a booted container by tests/systemd_test.sh'
fi | inside sh -e >/dev/null || fail quoting "the README's settings line failed"
inside systemctl start dht11-textfile@7.service || true
room_line='dht11_last_attempt_success{pin="7",room="C:\\cellar \"B\""} 1'
holds "$(prom 7)" "$room_line" || fail quoting "pin 7's file does not hold $room_line: $(prom 7 | grep '^dht11_last_attempt_success')"
served_room() { served=$(metrics) && holds "$served" "$room_line"; }
within 30 served_room || fail quoting "the node exporter does not serve $room_line: $(grep '^dht11_last_attempt_success' <<<"$served")"
inside rm -f /etc/default/dht11-textfile-7
echo "settings: a misspelt one fails its unit, named; the README's line serves the room C:\\cellar \"B\" as typed"

# dht11-any, the writer's default, hanging (ending never) when pin 4's or
# 9's service runs it, the board's for the others.
inside mv /usr/bin/dht11-any /usr/bin/dht11-any.board
# shellcheck disable=SC2016 # the script's own $(...), "$@"
printf '%s\n' '#!/bin/sh' 'case $(cat /proc/self/cgroup) in' \
    '    *dht11-textfile@[49].service*) while :; do sleep 1; done ;;' 'esac' 'exec /usr/bin/dht11-any.board "$@"' |
    put /usr/bin/dht11-any
inside chmod 0755 /usr/bin/dht11-any
# The pid of the hung dht11-any of PIN, once its service runs it.
hung_pid() {  # PIN
    local pid cgroup
    cgroup=/sys/fs/cgroup$(inside systemctl show -P ControlGroup "dht11-textfile@$1.service")
    hung=
    for pid in $(inside cat "$cgroup/cgroup.procs" 2>/dev/null); do
        case $(inside cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ') in
            '/bin/sh /usr/bin/dht11-any '*) hung=$pid ;;
        esac
    done
    [ -n "$hung" ]
}

# With the defaults, the writer ends a hung dht11-any within seconds and
# records it, the unit succeeds, and the lock is free for the next pin: pin
# 7's reading, started while pin 4's dht11-any hangs holding it, gets its turn.
inside systemctl start --no-block dht11-textfile@4.service
if ! within 30 hung_pid 4; then
    fail read_timeout "the service for pin 4 never ran dht11-any"
else
    inside systemctl start dht11-textfile@7.service || true
    text=$(prom 7)
    holds "$text" 'dht11_last_attempt_success{pin="7"} 1' ||
        fail read_timeout "pin 7's reading, beside pin 4's hung dht11-any, failed: $(grep 'reason=.*} 1$' <<<"$text")"
fi
within 90 ended 4 || true
holds "$(prom 4)" 'dht11_last_attempt_failure_reason{pin="4",reason="hung"} 1' ||
    fail read_timeout "pin 4's hung dht11-any is not recorded as hung: $(prom 4 | grep 'reason=.*} 1$')"
result=$(inside systemctl show -P Result dht11-textfile@4.service)
state=$(inside systemctl show -P ActiveState dht11-textfile@4.service)
{ [ "$result" = success ] && [ "$state" != failed ]; } ||
    fail success_status "pin 4's service, its hung dht11-any recorded, ended $state with result '$result'"
echo "hung: pin 4's dht11-any recorded hung, its service $state ($result); pin 7 read beside it"

# A writer that hangs (its own bound on dht11-any above the start timeout, in
# pin 9's settings) is ended by the start timeout, and records the attempt.
echo 'DHT11_READ_TIMEOUT=600' | put /etc/default/dht11-textfile-9
inside systemctl start --no-block dht11-textfile@9.service
cgroup=/sys/fs/cgroup$(inside systemctl show -P ControlGroup dht11-textfile@9.service)
if ! within 30 hung_pid 9; then
    fail hang "the service for pin 9 never ran dht11-any"
else
    # The pin as dht11-any got it.
    run=$(inside cat "/proc/$hung/cmdline" | tr '\0' ' ')
    [ "$run" = '/bin/sh /usr/bin/dht11-any 9 ' ] || fail pin "dht11-textfile@9 ran: $run"
    # No capability, in any set, for any process of the service.
    for pid in $(inside cat "$cgroup/cgroup.procs"); do
        held=$(inside grep '^Cap' "/proc/$pid/status" | grep -v ':[[:space:]]*0*$') || true
        [ -z "$held" ] || fail capabilities "$(inside cat "/proc/$pid/comm") (pid $pid) holds: ${held//$'\n'/ }"
    done
fi
within 90 ended 9 || true
# Writable, on a file system that lasts: the folder and the service's own
# /var/tmp, which goes with it. The memory and kernel file systems go at
# boot; /run/host is the container's own, no Pi has it.
writable=$(inside journalctl --quiet --no-pager -o cat -u dht11-textfile@9.service | awk '
    $1 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+:[0-9]+$/ && / - / {
        split($0, sides, " - "); split(sides[2], fs, " ")
        if ($6 ~ /(^|,)rw(,|$)/ && fs[1] !~ /^(tmpfs|devpts|mqueue|hugetlbfs|proc|sysfs|cgroup2?)$/ && $5 !~ /^\/run\/host\//)
            print $5
    }' | sort -u | tr '\n' ' ')
[ "$writable" = "$folder /var/tmp " ] || fail folder "the service can write in: ${writable:-nothing}; $folder and its /var/tmp only"
echo "sandbox: writable $writable; no capability"
result=$(inside systemctl show -P Result dht11-textfile@9.service)
[ "$result" = timeout ] || fail hang "the hung service for pin 9 ended with result '$result', not timeout"
text=$(prom 9)
for line in 'dht11_last_attempt_success{pin="9"} 0' 'dht11_last_attempt_failure_reason{pin="9",reason="ended"} 1'; do
    holds "$text" "$line" || fail hang "the timed-out attempt is not recorded in $folder/dht11-9.prom: $line"
done
echo "hang: pin 9's service ended with result '$result'"
inside mv -f /usr/bin/dht11-any.board /usr/bin/dht11-any

# What the package's removal must leave: no timer active or enabled, none
# of the writer's files, no dht11_ series served.
files_left() { inside sh -c "ls -A $folder /run/lock" | grep dht11 | tr '\n' ' ' || true; }
no_series() { served=$(metrics) && [ -n "$served" ] && ! grep '^dht11_' <<<"$served" >/dev/null; }
removed() {  # HOW
    local left links
    left=$(inside systemctl list-units --no-legend --plain --state=active 'dht11-textfile@*' | cut -d ' ' -f 1 | tr '\n' ' ')
    [ -z "$left" ] || fail prerm "$1 left active: $left"
    links=$(inside sh -c 'ls /etc/systemd/system/*.wants/' | grep dht11 | tr '\n' ' ') || true
    [ -z "$links" ] || fail prerm "$1 left enabled: $links"
    left=$(files_left)
    [ -z "$left" ] || fail postrm "$1 left the writer's files: $left"
    within 30 no_series || fail postrm "after $1 the node exporter still serves: $(grep '^dht11_' <<<"$served" | head -n 3 | tr '\n' ' ')"
}
# And a purge: nothing of the package, the pins' settings, deb-systemd-helper's state.
purged() {  # HOW
    local left
    removed "$1"
    left=$(while read -r path; do inside test ! -e "$path" || echo "$path"; done <"$work/package-files" | tr '\n' ' ')
    [ -z "$left" ] || fail postrm "$1 left the package's: $left"
    # shellcheck disable=SC2016 # dpkg-query's own ${...}
    left=$(inside dpkg-query -W -f '${db:Status-Status}' dht11 2>/dev/null) || left=not-installed  # forgotten
    [ "$left" = not-installed ] || fail postrm "after $1 dpkg still knows dht11: $left"
    left=$(inside sh -c 'ls /etc/default; find /var/lib/systemd -path "*deb-systemd-*" 2>/dev/null' | grep dht11 | tr '\n' ' ') || true
    [ -z "$left" ] || fail postrm "$1 left: $left"
    # The drop-in links, and their folder where they were alone in it; the
    # test's own drop-in for pin 9 stays.
    left=$(inside find /etc/systemd/system -path '*/dht11-textfile@[0-9]*.service.d*' | tr '\n' ' ')
    [ "$left" = '/etc/systemd/system/dht11-textfile@9.service.d /etc/systemd/system/dht11-textfile@9.service.d/hang.conf ' ] ||
        fail links "$1 left of the drop-ins: $left"
}
# Pin 7 publishing, its drop-in linked as the README has it, and one in
# pin 9's folder beside the test's own drop-in; their devices' configs
# retained.
publishing() {
    echo 'the kitchen pass' | inside sh -c 'umask 077 && cat >/etc/dht11-test-password'
    printf '%s\n' DHT11_MQTT_HOST=broker.home DHT11_MQTT_USER=kitchen-pi DHT11_MQTT_PASSWORD_FILE=/etc/dht11-test-password |
        put /etc/default/dht11-textfile-7
    inside mkdir -p /etc/systemd/system/dht11-textfile@7.service.d
    inside ln -sf /usr/share/dht11/mqtt.conf /etc/systemd/system/dht11-textfile@7.service.d/
    inside ln -sf /usr/share/dht11/mqtt.conf /etc/systemd/system/dht11-textfile@9.service.d/
    inside systemctl daemon-reload
}
configs_of_7() { retained_configs | grep -c '/dht11_7_[a-z]*/config ' || true; }
# The publisher runs after the writer: its configs a moment after the file.
three_configs() { configs=$(configs_of_7) && [ "$configs" = 3 ]; }
# Two pins' timers enabled, each reading written (the board's sensor on
# pin 8 too, through its settings).
two_pins_read() {
    local before
    echo 'DHT11_SIM_PIN=8' | put /etc/default/dht11-textfile-8
    before=$(prom 7 | sed -n 's/^dht11_reading_attempts_total{.*} //p')
    inside systemctl enable --quiet --now dht11-textfile@7.timer dht11-textfile@8.timer
    read_since() { [ "$(prom 7 | sed -n 's/^dht11_reading_attempts_total{.*} //p')" != "$before" ] &&
        holds "$(prom 8)" 'dht11_last_attempt_success{pin="8"} 1'; }
    within 60 read_since || fail remove "pins 7 and 8 gave no reading with their timers enabled"
}
inside dpkg-query -L dht11 | grep dht11 >"$work/package-files"  # its own files and folders, not /usr

publishing
two_pins_read
within 60 three_configs || true
inside dpkg -r dht11 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "dpkg -r dht11 failed"; }
removed 'dpkg -r dht11'
# Home Assistant's device gone with the package: no config retained.
[ "$configs" = 3 ] || fail remove "pin 7 published $configs configs before the removal, not 3"
[ "$(configs_of_7)" = 0 ] || fail clear "dpkg -r dht11 left pin 7's configs retained: $(retained_configs)"
# A reinstall starts clean: its first reading the first attempt.
inside dpkg -i /root/debs/dht11.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "the reinstall failed"; }
inside systemctl start dht11-textfile@7.service || true
holds "$(prom 7)" 'dht11_reading_attempts_total{pin="7"} 1' ||
    fail postrm "a reinstall carries the removed package's counts over: $(prom 7 | grep '^dht11_reading_attempts_total')"
# The broker down at the removal: one line, and the removal goes on.
inside systemctl stop mosquitto.service
inside dpkg -r dht11 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail clear "dpkg -r dht11 failed with the broker down"; }
lines=$(grep -c '^dht11-mqtt: not cleared on broker.home:1883 (.*): ' "$work/dpkg.log") || true
[ "$lines" = 1 ] || fail clear "dpkg -r dht11 with the broker down said $lines lines of it, not 1: $(cat "$work/dpkg.log")"
inside systemctl start mosquitto.service
inside dpkg -P dht11 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "dpkg -P dht11 after dpkg -r failed"; }
purged 'dpkg -r, then dpkg -P'
# An upgrade (the package over itself) keeps the pins' timers and files:
# the next reading counts on. Then a purge from installed, with the pins'
# settings.
inside dpkg -i /root/debs/dht11.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "the second reinstall failed"; }
echo 'DHT11_ROOM=kitchen' | put /etc/default/dht11-textfile-7
two_pins_read
attempts() { prom 7 | sed -n 's/^dht11_reading_attempts_total{.*} //p'; }
before=$(attempts)
inside dpkg -i /root/debs/dht11.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail upgrade "the upgrade failed"; }
counted_on() { [ "$(attempts)" != "$before" ]; }
within 60 counted_on || true
[ "$(attempts)" -gt "${before:-0}" ] 2>/dev/null || fail upgrade "after an upgrade pin 7 counts $(attempts) attempts, $before before"
for pin in 7 8; do
    inside systemctl is-enabled --quiet "dht11-textfile@$pin.timer" || fail upgrade "the upgrade disabled pin $pin's timer"
done
inside dpkg -P dht11 >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail remove "dpkg -P dht11 failed"; }
purged 'dpkg -P dht11'
inside rm -f /etc/dht11-test-password
echo "remove: no timer, no file, no series, no device in Home Assistant left (the broker down: one line); a reinstall starts clean; a purge leaves nothing"

if [ -n "$lost" ]; then
    case " $failures " in
        *" $lost "*) echo "planted: without its $lost, the package fails the $lost check (failed:$failures)" ;;
        *) echo "systemd: without its $lost, the package passes the $lost check (failed:${failures:- none})" >&2; exit 1 ;;
    esac
    exit 0
fi
[ -z "$failures" ] || { echo "systemd: failed:$failures" >&2; exit 1; }
echo "units: passed under $(inside systemctl --version | head -n 1)"
