# shellcheck disable=SC2154 # top: set in package/common.bash
# The package's maintainer scripts (cmake/deb), run as dpkg runs them, on
# a machine booted with systemd: systemctl and deb-systemd-invoke stubbed
# on their PATH, keeping which units are active in a file and logging each
# call, in a mount namespace of their own with /run, /etc/systemd/system
# and /etc/default (the pins' settings) on empty memory file systems, so
# that nothing of this machine's is touched. The postrm's files are under DPKG_ROOT, made by the writer
# itself (app/dht11-textfile).
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load
load package/common

setup() {
    work=$BATS_TEST_TMPDIR/work stubs=$BATS_TEST_TMPDIR/work/stubs
    mkdir -p "$stubs"
    # The units active before the script, one a line; each call logged.
    printf '%s\n' dht11-textfile@7.timer dht11-textfile@7.service dht11-textfile@8.timer \
        node-exporter.timer >"$work/active"
    : >"$work/calls"
    # shellcheck disable=SC2016 # the stubs' own $1, $@
    printf '%s\n' '#!/bin/sh' 'echo "systemctl $*" >>"$STUB_WORK/calls"' >"$stubs/systemctl"
    # stop and try-restart, on the units their patterns match.
    # shellcheck disable=SC2016
    printf '%s\n' '#!/bin/sh' 'echo "deb-systemd-invoke $*" >>"$STUB_WORK/calls"' 'action=$1; shift' \
        'while read -r unit; do' '    hit=' '    for pattern in "$@"; do case $unit in $pattern) hit=1 ;; esac; done' \
        '    case $action:$hit in' '        stop:1) ;;' '        try-restart:1) echo "$unit"; echo "restarted $unit" >>"$STUB_WORK/calls" ;;' \
        '        *) echo "$unit" ;;' '    esac' 'done <"$STUB_WORK/active" >"$STUB_WORK/active.new"' \
        'mv "$STUB_WORK/active.new" "$STUB_WORK/active"' >"$stubs/deb-systemd-invoke"
    chmod +x "$stubs/systemctl" "$stubs/deb-systemd-invoke"
}

# The scripts under test: the shipped ones, or a planted copy.
scripts=${DHT11_DEB_SCRIPTS:-$top/cmake/deb}

# SCRIPT ARGS... from cmake/deb as dpkg runs it on a booted machine, under
# bats's run. The enabled timers' links are made first: each LINK, a path
# under /etc/systemd/system, from $LINKS.
booted() {  # SCRIPT ARGS...
    local unshare=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || unshare+=(--user --map-root-user)
    # shellcheck disable=SC2016 # the namespace's own shell
    run "${unshare[@]}" sh -c '
        for folder in /run /etc/systemd/system /etc/default; do mount -t tmpfs dht11-test "$folder" || exit 99; done
        mkdir -p /run/systemd/system
        [ -z "${SETTINGS:-}" ] || cp "$SETTINGS"/* /etc/default/
        for link in $LINKS; do mkdir -p "$(dirname "$link")" && ln -s /lib/systemd/system/unit "$link"; done
        PATH=$STUB_PATH:$PATH "$@"
        status=$?
        echo "links: $(find /etc/systemd/system -type l | sort | tr "\n" " ")"
        exit $status' sh "$scripts/$1" "${@:2}"
}
export STUB_WORK LINKS STUB_PATH SETTINGS
active() { tr '\n' ' ' <"$work/active"; }

@test "postinst reloads systemd on install and upgrade, and restarts the active timers on upgrade alone" {
    local version
    for version in '' 1.0.0; do
        : >"$work/calls"
        STUB_WORK=$work STUB_PATH=$stubs LINKS='' booted postinst configure $version
        assert_success
        # The reload first: the restarted timer's service is the new one.
        run sed -n '1p' "$work/calls"
        assert_output 'systemctl --system daemon-reload'
        if [ -z "$version" ]; then
            run grep -c . "$work/calls"
            assert_output 1
        else
            run grep '^restarted ' "$work/calls"
            assert_output "$(printf 'restarted %s\n' dht11-textfile@7.timer dht11-textfile@8.timer)"
        fi
    done
}

@test "prerm on removal stops the pins' timers and services, and disables the timers alone" {
    STUB_WORK=$work STUB_PATH=$stubs \
        LINKS='/etc/systemd/system/timers.target.wants/dht11-textfile@7.timer /etc/systemd/system/timers.target.wants/node.timer' \
        booted prerm remove
    assert_success
    assert_output 'links: /etc/systemd/system/timers.target.wants/node.timer '
    run active
    assert_output 'node-exporter.timer '
}

@test "prerm on upgrade stops nothing" {
    STUB_WORK=$work STUB_PATH=$stubs LINKS='' booted prerm upgrade 1.0.0
    assert_success
    run active
    assert_output 'dht11-textfile@7.timer dht11-textfile@7.service dht11-textfile@8.timer node-exporter.timer '
}

# The pins' settings, as the owner writes them: pin 7's and 8's name a
# broker (8's cannot be reached), 9's none. dht11-mqtt stubbed: each call
# logged with the settings it was given.
@test "prerm on removal clears each publishing pin's device once its timer stops, and goes on past a broker down" {
    mkdir -p "$work/settings"
    printf '%s\n' '# the kitchen' 'DHT11_ROOM="the big kitchen"' '  DHT11_MQTT_HOST=broker.home  ' >"$work/settings/dht11-textfile-7"
    printf '%s\n' 'DHT11_MQTT_HOST=cellar.home' >"$work/settings/dht11-textfile-8"
    printf '%s\n' 'DHT11_ROOM=hall' >"$work/settings/dht11-textfile-9"
    # shellcheck disable=SC2016 # the stub's own
    printf '%s\n' '#!/bin/sh' 'echo "dht11-mqtt $* at $DHT11_MQTT_HOST in ${DHT11_ROOM:-no room}" >>"$STUB_WORK/calls"' \
        '[ "$DHT11_MQTT_HOST" != cellar.home ] || { echo "dht11-mqtt: not cleared on cellar.home:1883 (...): down" >&2; exit 4; }' \
        >"$stubs/dht11-mqtt"
    chmod +x "$stubs/dht11-mqtt"
    DHT11_MQTT_HOST=leaked.home STUB_WORK=$work STUB_PATH=$stubs SETTINGS=$work/settings LINKS='' booted prerm remove
    assert_success
    assert_line 'dht11-mqtt: not cleared on cellar.home:1883 (...): down'
    run grep -v '^systemctl ' "$work/calls"
    assert_output "$(printf '%s\n' "deb-systemd-invoke stop dht11-textfile@*.timer dht11-textfile@*.service" \
        'dht11-mqtt --clear 7 at broker.home in the big kitchen' 'dht11-mqtt --clear 8 at cellar.home in no room')"
}

# The drop-in's links as the README has the owner make them: pin 7's alone
# in its folder, pin 9's beside another drop-in; pin 5's own file of that
# name, and pin 6's link to another, stay.
@test "postrm on purge takes the drop-in links, and their folders left empty" {
    local root=$work/root dropins=$work/root/etc/systemd/system
    mkdir -p "$dropins/dht11-textfile@7.service.d" "$dropins/dht11-textfile@9.service.d" "$dropins/dht11-textfile@5.service.d" \
        "$dropins/dht11-textfile@6.service.d" "$stubs/purge"
    ln -s /usr/share/dht11/mqtt.conf "$dropins/dht11-textfile@7.service.d/"
    ln -s /usr/share/dht11/mqtt.conf "$dropins/dht11-textfile@9.service.d/"
    touch "$dropins/dht11-textfile@9.service.d/hang.conf" "$dropins/dht11-textfile@5.service.d/mqtt.conf"
    ln -s /etc/dht11/mine.conf "$dropins/dht11-textfile@6.service.d/mqtt.conf"
    printf '#!/bin/sh\n' >"$stubs/purge/deb-systemd-helper" && chmod +x "$stubs/purge/deb-systemd-helper"
    DPKG_ROOT=$root PATH=$stubs/purge:$PATH run "$scripts/postrm" purge
    assert_success
    run sh -c "cd '$dropins' && find . | sort"
    assert_output "$(printf '%s\n' . ./dht11-textfile@5.service.d ./dht11-textfile@5.service.d/mqtt.conf \
        ./dht11-textfile@6.service.d ./dht11-textfile@6.service.d/mqtt.conf ./dht11-textfile@9.service.d \
        ./dht11-textfile@9.service.d/hang.conf)"
}

# The writer's files as the writer leaves them: a reading's file and the
# lock; and the temporary file of a writer killed as it wrote (SIGKILL:
# the start timeout's last word, or the power gone), its mktemp stubbed to
# kill it there. Beside them another collector's files, which stay.
@test "postrm on removal takes the writer's files, its temporary one too, and no other" {
    local root=$work/root folder=$work/root/var/lib/prometheus/node-exporter
    mkdir -p "$folder" "$root/run/lock" "$work/writer" "$work/killed"
    printf '#!/bin/sh\necho "Temp = 23.0 *C, Hum = 45.0 %%"\n' >"$work/writer/dht11-any"
    # shellcheck disable=SC2016 # the stub's own
    printf '%s\n' '#!/bin/sh' 'name=$(/usr/bin/mktemp "$@") || exit' 'echo "$name"' \
        'case $1 in -*) ;; *) kill -KILL "$PPID" ;; esac' >"$work/killed/mktemp"
    chmod +x "$work/writer/dht11-any" "$work/killed/mktemp"
    # The harness's DHT11_SOURCE_DIR is no setting: the writer would refuse it.
    env -u DHT11_SOURCE_DIR DHT11_LOCK="$root/run/lock/dht11.lock" PATH="$work/writer:$PATH" "$top/app/dht11-textfile" 7 "$folder"
    env -u DHT11_SOURCE_DIR DHT11_LOCK="$root/run/lock/dht11.lock" PATH="$work/killed:$work/writer:$PATH" "$top/app/dht11-textfile" 8 "$folder" || :
    touch "$folder/node.prom" "$folder/.node.prom.12345" "$folder/dht11-notes.prom"
    run ls -A "$folder" "$root/run/lock"
    assert_output --regexp '\.dht11-8\.prom\.[^ ]+'
    assert_output --partial 'dht11-7.prom'
    assert_output --partial 'dht11.lock'
    DPKG_ROOT=$root run "$scripts/postrm" remove
    assert_success
    run ls -A "$folder" "$root/run/lock"
    assert_output "$(printf '%s\n' "$root/run/lock:" '' "$folder:" .node.prom.12345 dht11-notes.prom node.prom)"
}

# The cases' own: each script changed as a careless change would, and the
# case for what it broke must fail on it.
@test "each script with a promise broken fails its case" {
    planted() {  # SCRIPT SED CASE
        rm -rf "$work/planted" && cp -r "$top/cmake/deb" "$work/planted"
        sed -i "$2" "$work/planted/$1"
        ! cmp -s "$work/planted/$1" "$top/cmake/deb/$1" || fail "planting '$2' changes nothing in $1"
        DHT11_DEB_SCRIPTS=$work/planted run bats --filter "^$3" "$BATS_TEST_FILENAME"
        assert_failure
        assert_output --partial "not ok 1 $3"
    }
    planted postinst '/daemon-reload/d' 'postinst reloads systemd'
    planted prerm "s/ 'dht11-textfile@\\*\\.timer' / /" "prerm on removal stops the pins' timers"
    # shellcheck disable=SC2016 # the script's own $folder
    planted postrm 's| "$folder"/\.dht11-\[0-9\]\*\.prom\.\*||' "postrm on removal takes the writer's files"
    planted prerm '/|| clear_devices$/d' "prerm on removal clears each publishing pin's device"
    # shellcheck disable=SC2016 # the script's own $name, $link
    planted prerm 's/^        unset "\$name"$/        :/' "prerm on removal clears each publishing pin's device"
    # shellcheck disable=SC2016
    planted postrm 's|^        rmdir "${link%/\*}" 2>/dev/null \|\| true$|        rm -rf "${link%/*}"|' "postrm on purge takes the drop-in links"
}
