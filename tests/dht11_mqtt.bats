#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2030,SC2031,SC2034,SC2154 # sed scripts planting the publisher's own $...; run's status in subshells; the helpers set and read work, metrics, pin, labels...
# dht11-mqtt publishing the attempt of a pin's file to a real Mosquitto
# (Debian's 2.0) on 127.0.0.1, a broker of each case's own: users in a
# password file, the README's ACL for the publisher's user, and a TLS
# listener on a CA of the case's own. The file is the interface: the cases
# publish the fixtures of tests/mqtt_files (the writer's own files, as the
# first case holds them), and the files the real writer leaves on the
# simulated board. Home Assistant's discovery configs held against its MQTT
# documentation's keys; the attempt's and the reading's JSON; the failures
# that publish nothing; the password kept off every command line. Each
# check is also run on a publisher planted with the fault it is there to
# catch (tests/textfile_helpers.bash for the writer's side).

load textfile_helpers

publisher=${DHT11_TEST_PUBLISHER:-$DHT11_SOURCE_DIR/app/dht11-mqtt}
files=$DHT11_SOURCE_DIR/tests/mqtt_files
password='the p-ublisher pass'
node=$(uname -n | sed 's/[^A-Za-z0-9_-]/_/g')
kinds='temperature humidity reason'
state_topic=dht11/$node/7/state
attempt_topic=dht11/$node/7/attempt
configs_of() {  # PREFIX
    local kind
    for kind in $kinds; do printf '%s ' "$1/sensor/$node/dht11_7_$kind/config"; done
}
configs=$(configs_of homeassistant)

setup() {
    local tool
    for tool in mosquitto:mosquitto mosquitto_pub:mosquitto-clients jq:jq openssl:openssl; do
        command -v "${tool%%:*}" >/dev/null || skip "not installed: ${tool%%:*} (package ${tool#*:})"
    done
    textfile_setup
    acl=$(sh "$DHT11_SOURCE_DIR/tests/block.sh" "$DHT11_SOURCE_DIR/README.md" 'mosquitto acl: tests/systemd_test.sh and tests/dht11_mqtt.bats')
    broker_start
    # The pin's settings as the unit reads them, the password in a file
    # only its owner reads.
    (umask 077 && echo "$password" >"$work/password")
    export DHT11_MQTT_HOST=127.0.0.1 DHT11_MQTT_PORT=$port DHT11_MQTT_USER=kitchen-pi DHT11_MQTT_PASSWORD_FILE=$work/password
}

teardown() {
    [ -z "${listener:-}" ] || kill "$listener" 2>/dev/null || :
    # A broker stopped by a case is continued, or it never takes the TERM;
    # its end ends any mosquitto_pub still waiting on it.
    [ -z "${broker:-}" ] || kill -CONT "$broker" 2>/dev/null || :
    [ -z "${broker:-}" ] || kill "$broker" 2>/dev/null || :
    [ -z "${hanging:-}" ] || { kill "$hanging" 2>/dev/null; wait "$hanging"; } || :
}

# Until COMMAND succeeds, within a generous bound.
within() {  # SECONDS COMMAND...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        /bin/sleep 0.1
    done
}

# The case's broker, on a free port: plain and TLS listeners, a
# certificate for 127.0.0.1 signed by the case's CA ($work/ca.pem), the
# ACL $acl (the README's) for the publisher's user, kitchen-pi. The case's
# user runs it: root's would be left for the user mosquitto.
broker_start() {
    local dir=$work/broker try
    rm -rf "$dir" && mkdir "$dir"
    printf '%s\n' "kitchen-pi:$password" 'reader:reader pass' >"$dir/passwords"
    mosquitto_passwd -U "$dir/passwords"
    printf '%s\n' "$acl" 'user reader' 'topic read #' 'topic readwrite dht11-test/#' >"$dir/acl"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=dht11-test-ca -keyout "$dir/ca.key" -out "$work/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/san"
    openssl x509 -req -in "$dir/server.csr" -CA "$work/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
        -extfile "$dir/san" -out "$dir/server.pem" 2>/dev/null
    chmod 0644 "$dir"/*
    for try in $(seq 20); do
        port=$((20000 + RANDOM % 40000)) tls_port=$((port + 1))
        printf '%s\n' "user $(id -un)" "per_listener_settings false" "allow_anonymous false" "password_file $dir/passwords" \
            "acl_file $dir/acl" "persistence false" "listener $port 127.0.0.1" "listener $tls_port 127.0.0.1" \
            "cafile $work/ca.pem" "certfile $dir/server.pem" "keyfile $dir/server.key" >"$dir/conf"
        mosquitto -c "$dir/conf" >"$dir/log" 2>&1 &
        broker=$!
        within 20 broker_settled || :
        grep -q ' running$' "$dir/log" && return 0
        kill "$broker" 2>/dev/null || :
        broker=
    done
    fail "no broker would start: $(cat "$dir/log")"
}
broker_settled() { grep -q ' running$' "$work/broker/log" || ! kill -0 "$broker" 2>/dev/null; }
broker_restart() {
    kill "$broker" 2>/dev/null || :
    wait "$broker" 2>/dev/null || :
    broker=
    broker_start
    export DHT11_MQTT_PORT=$port
}

# The reader's client: its password in its own settings file too.
as_reader() {  # mosquitto_sub|mosquitto_pub ARGS...
    mkdir -p "$work/reader"
    printf '%s\n' '-u reader' '-P reader pass' >"$work/reader/$1"
    XDG_CONFIG_HOME=$work/reader exec "$@" -h 127.0.0.1 -p "$port"
}

# What the broker passes on while the publisher runs: listen (once a
# marker comes back, the reader is subscribed), then heard() sends another
# after the publisher ended and waits for it, so that every message it
# published is in $work/heard, "RETAIN TOPIC PAYLOAD" a line.
listen() {
    (as_reader mosquitto_sub -V 5 -q 1 -t '#' -F '%r %t %p' >"$work/sub" 2>&1) &
    listener=$!
    within 20 marked ready || fail "the reader did not subscribe: $(cat "$work/sub")"
}
marked() {  # MARKER
    grep -q "^0 dht11-test/marker $1\$" "$work/sub" && return 0
    (as_reader mosquitto_pub -t dht11-test/marker -m "$1" -q 1)
    return 1
}
heard() {
    within 20 marked end || fail "the marker never came back: $(cat "$work/sub")"
    kill "$listener" && listener=
    grep '^[01] ' "$work/sub" | grep -v ' dht11-test/marker ' >"$work/heard" || :
}
# The retained messages under PREFIX (homeassistant), as a new subscriber
# gets them: none, or as many as there are configs.
retained() {  # [PREFIX]
    (as_reader mosquitto_sub -V 5 -t "${1:-homeassistant}/#" -F '%r %t %p' --retained-only -C 3 -W 5 2>/dev/null) || :
}

# The publisher on ARGS, its PATH $publisher_path (the system's by
# default): its status in $status (under run), what it said in $work/err.
# Bounded, so that a publisher that hangs fails the case.
run_publisher() {
    PATH=${publisher_path:-/usr/bin:/bin} timeout 120 "$publisher" "$@" 2>"$work/err"
}
# The fixture NAME (tests/mqtt_files/NAME.prom) as pin 7's file, published.
publish_file() {  # NAME
    cp "$files/$1.prom" "$metrics/dht11-7.prom"
    run_publisher 7 "$metrics"
}
# A copy of the publisher with sed's SCRIPT applied.
planted_publisher() {  # SCRIPT
    mkdir -p "$work/planted"
    sed "$1" "$publisher" >"$work/planted/dht11-mqtt"
    chmod +x "$work/planted/dht11-mqtt"
    ! cmp -s "$publisher" "$work/planted/dht11-mqtt" || fail "planted nothing: $1"
    publisher=$work/planted/dht11-mqtt
}
# A copy of the writer, its loop beside it, with sed's SCRIPT applied.
planted_writer() {  # SCRIPT
    mkdir -p "$work/planted-writer"
    cp "$DHT11_SOURCE_DIR/app/read_dht11.sh" "$work/planted-writer/"
    sed "$1" "$DHT11_SOURCE_DIR/app/dht11-textfile" >"$work/planted-writer/dht11-textfile"
    chmod +x "$work/planted-writer/dht11-textfile"
    ! cmp -s "$DHT11_SOURCE_DIR/app/dht11-textfile" "$work/planted-writer/dht11-textfile" || fail "planted nothing: $1"
    writer=$work/planted-writer/dht11-textfile
}
# The writer alone, without the broker's settings: the publisher's cases
# publish with the publisher only.
write_only() { (unset "${!DHT11_MQTT_@}" && write "$@"); }

# What is wrong with the retained discovery configs in FILE ("RETAIN
# TOPIC PAYLOAD" a line), one fault a line: Home Assistant's layout
# <discovery_prefix>/<component>/[<node_id>/]<object_id>/config with ids of
# [a-zA-Z0-9_-], retained; its MQTT sensor's required key (state_topic);
# the device only with a unique_id, and with identifiers; then what the
# publisher promises: a temperature and a humidity sensor, each with
# device_class, state_class measurement, its unit and a value_template of
# the reading's JSON, and a diagnostic one of the attempt's reason, its
# own state topic; all three of one device, expire_after 300.
config_faults() {  # FILE
    local topic line kind unit
    for topic in $configs; do
        line=$(grep -F " $topic " "$1") || { echo "no retained config on $topic"; continue; }
        [ "${line%% *}" = 1 ] || echo "$topic: not retained"
        echo "$topic" | grep -Eq '^homeassistant/sensor/([a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config$' ||
            echo "$topic: not <discovery_prefix>/sensor/[<node_id>/]<object_id>/config of ids of [a-zA-Z0-9_-]"
        kind=${topic%_*/config} kind=${topic#"$kind"_} kind=${kind%/config}
        printf '%s\n' "${line#* "$topic" }" | jq -r --arg kind "$kind" --arg state "$state_topic" --arg attempt "$attempt_topic" '
            def want(test; why): if test then empty else why end;
            want(type == "object"; "not a JSON object"),
            want(.state_topic | type == "string"; "no state_topic (required)"),
            want(.device == null or .unique_id != null; "a device without a unique_id"),
            want(.device.identifiers | (type == "array" and length > 0) or type == "string"; "no device identifiers"),
            want(.device.name | type == "string"; "no device name"),
            want(.device.model == "DHT11"; "no device model DHT11"),
            want(.unique_id | type == "string"; "no unique_id"),
            want(.expire_after == 300; "expire_after not 300"),
            want(.value_template == "{{ value_json.\($kind) }}"; "value_template not the message'"'"'s \($kind)"),
            if $kind == "reason" then
                want(.entity_category == "diagnostic"; "not a diagnostic entity"),
                want(.state_topic == $attempt; "state_topic not \($attempt)"),
                want(.device_class == null and .state_class == null and .unit_of_measurement == null; "a measurement")
            else
                want(.device_class == $kind; "device_class not \($kind)"),
                want(.state_class == "measurement"; "state_class not measurement"),
                want(.unit_of_measurement == (if $kind == "temperature" then "°C" else "%" end); "unit_of_measurement not its own"),
                want(.state_topic == $state; "state_topic not \($state)"),
                want(.entity_category == null; "a measurement as an entity_category")
            end' 2>&1 | sed "s|^|$topic: |"
    done
    local ids devices
    ids=$(for topic in $configs; do grep -F " $topic " "$1" | cut -d ' ' -f 3- | jq -r .unique_id 2>/dev/null; done | sort -u | grep -c .)
    [ "$ids" = 3 ] || echo "the three sensors do not have three unique_ids"
    devices=$(for topic in $configs; do grep -F " $topic " "$1" | cut -d ' ' -f 3- | jq -c .device 2>/dev/null; done | sort -u | grep -c .)
    [ "$devices" = 1 ] || echo "the three sensors are not of one device"
}

@test "the fixtures are the writer's own files" {
    # A reading at 1000 s, then a failed attempt at 1060 s; a pin that
    # has never read.
    local fixture
    fixtures_written() {
        rm -rf "$metrics" && mkdir -p "$metrics/never"
        FAKE_NOW=1000 write_only 7 && cp "$metrics/dht11-7.prom" "$work/read.prom"
        FAKE_NOW=1060 FAKE_INVALID_FIRST=99 write_only 7; cp "$metrics/dht11-7.prom" "$work/failed.prom"
        FAKE_NOW=1000 FAKE_INVALID_FIRST=99 run_writer 7 "$metrics/never"; cp "$metrics/never/dht11-7.prom" "$work/never_read.prom"
        for fixture in read failed never_read; do
            cmp -s "$files/$fixture.prom" "$work/$fixture.prom" || echo "$fixture.prom: $(diff "$files/$fixture.prom" "$work/$fixture.prom" | head -n 4)"
        done
    }
    is "what differs from the writer's" "$(fixtures_written)" ""
    # Planted: a writer that names a series otherwise.
    planted_writer 's/dht11_last_attempt_success/dht11_last_success/g'
    [ -n "$(fixtures_written)" ] || fail "a writer with another series' name writes the fixtures"
}

@test "discovery configs arrive retained with the documented keys" {
    DHT11_ROOM=kitchen run publish_file read
    is "the status" "$status" 0
    retained >"$work/retained"
    is "what is wrong with the configs" "$(config_faults "$work/retained")" ""
    local topic
    for topic in $configs; do
        is "$topic: the device" "$(grep -F " $topic " "$work/retained" | cut -d ' ' -f 3- | jq -c '.device | [.name, .suggested_area]')" \
            '["kitchen","kitchen"]'
    done
    # Without a room, the host in the name: two Pis' pin 7 are two devices.
    run publish_file read
    is "no room: the status" "$status" 0
    retained >"$work/retained"
    for topic in $configs; do
        is "no room: $topic: the device" "$(grep -F " $topic " "$work/retained" | cut -d ' ' -f 3- | jq -c '.device | [.name, .suggested_area]')" \
            "[\"DHT11 pin 7 on $node\",null]"
    done
    (planted_publisher 's/DHT11 pin $pin on $node/DHT11 pin $pin/'
        run publish_file read
        [ "$(retained | grep -F " homeassistant/sensor/$node/dht11_7_reason/config " | cut -d ' ' -f 3- | jq -r .device.name)" != "DHT11 pin 7 on $node" ] ||
            fail "a publisher that names the device without its host passes")

    # Planted: each fault the check is there for, in the configs heard.
    local plant
    for plant in 's/^1 /0 /' 's/"state_topic":"[^"]*",//' 's/"identifiers":\[[^]]*\],//' 's/"expire_after":[0-9]*,//' \
        's/"expire_after":300,/"expire_after":600,/' 's/"measurement"/"total"/' 's/"°C"/"K"/' \
        "s|/$node/dht11_7_temperature/|/$node/dht11.7.temperature/|" 's/"unique_id":"[^"]*",//' \
        's/"entity_category":"diagnostic",//' 's|/7/attempt"|/7/state"|'; do
        sed "$plant" "$work/retained" >"$work/planted-configs"
        cmp -s "$work/retained" "$work/planted-configs" && fail "planted nothing: $plant"
        [ -n "$(config_faults "$work/planted-configs")" ] || fail "configs planted with $plant pass"
    done
    # And a publisher that does not retain them.
    planted_publisher 's/ -r$/ /'
    broker_restart
    run publish_file read
    retained >"$work/retained"
    [ -n "$(config_faults "$work/retained")" ] || fail "a publisher that retains no config passes"
}

# What is wrong with the messages heard in FILE for an attempt: one
# attempt's reason, and the reading only where it gave one, neither
# retained, their times the file's in UTC.
message_faults() {  # FILE REASON TIME [TEMPERATURE HUMIDITY]
    local attempts states
    attempts=$(grep -F " $attempt_topic " "$1")
    states=$(grep -F " $state_topic " "$1")
    [ "$(printf '%s\n' "$attempts" | grep -c .)" = 1 ] || echo "$(printf '%s\n' "$attempts" | grep -c .) attempts published, not 1"
    printf '%s\n' "$attempts" | grep -q '^1 ' && echo "the attempt is retained"
    printf '%s\n' "$attempts" | cut -d ' ' -f 3- | jq -r --arg reason "$2" --arg time "$3" 'def want(test; why): if test then empty else why end;
        want(.reason == $reason; "reason \(.reason), not \($reason)"),
        want(.time == $time; "the attempt'"'"'s time \(.time), not \($time)")' 2>&1
    if [ $# -eq 3 ]; then
        [ -z "$states" ] || echo "a failed attempt published values: $states"
        return 0
    fi
    [ "$(printf '%s\n' "$states" | grep -c .)" = 1 ] || { echo "$(printf '%s\n' "$states" | grep -c .) readings published, not 1"; return; }
    printf '%s\n' "$states" | grep -q '^1 ' && echo "the reading is retained"
    printf '%s\n' "$states" | cut -d ' ' -f 3- | jq -r --arg time "$3" --argjson temp "$4" --argjson hum "$5" 'def want(test; why): if test then empty else why end;
        want(.temperature == $temp; "temperature \(.temperature), not \($temp)"),
        want(.humidity == $hum; "humidity \(.humidity), not \($hum)"),
        want(.time == $time; "time \(.time), not \($time)")' 2>&1
}

@test "each attempt's reason, and a reading's values, arrive as JSON in UTC" {
    local case fixture want
    cases_published() {
        for case in 'read ok 1970-01-01T00:16:40Z 23.0 45.0' 'failed invalid_data 1970-01-01T00:17:40Z' \
            'never_read invalid_data 1970-01-01T00:16:40Z'; do
            fixture=${case%% *} want=${case#* }
            listen
            TZ=Pacific/Kiritimati publish_file "$fixture" || echo "$fixture: status $?: $(said)"
            heard
            # shellcheck disable=SC2086 # the case's words
            message_faults "$work/heard" $want | sed "s/^/$fixture: /"
        done
    }
    is "what is wrong with the messages" "$(cases_published)" ""
    # Planted: a publisher that publishes the values the file keeps after a
    # failure; one that gives the local time.
    local plant
    for plant in 's/^    \[ "\$reason" = ok \] || return 0$/    :/' 's/date -u -d/date -d/'; do
        (planted_publisher "$plant"
            [ -n "$(cases_published)" ] || fail "a publisher planted with $plant passes")
    done
}

# A host name of a dot (kitchen-pi.home) in every topic and the device's
# name as Home Assistant's discovery takes it: any character but letters,
# digits, _ and - as _.
@test "a host name of other characters is mended in every topic" {
    mkdir -p "$work/host"
    printf '%s\n' '#!/bin/sh' '[ "$*" != -n ] || { echo kitchen-pi.home; exit 0; }' 'exec /bin/uname "$@"' >"$work/host/uname"
    chmod +x "$work/host/uname"
    node=kitchen-pi_home state_topic=dht11/kitchen-pi_home/7/state attempt_topic=dht11/kitchen-pi_home/7/attempt
    configs=$(configs_of homeassistant)
    host_faults() {
        listen
        publisher_path=$work/host:/usr/bin:/bin run publish_file read
        heard
        [ "$status" = 0 ] || echo "status $status: $(said)"
        message_faults "$work/heard" ok 1970-01-01T00:16:40Z 23.0 45.0
        retained >"$work/retained"
        config_faults "$work/retained"
        local name
        name=$(grep -F " homeassistant/sensor/$node/dht11_7_reason/config " "$work/retained" | cut -d ' ' -f 3- | jq -r .device.name)
        [ "$name" = "DHT11 pin 7 on kitchen-pi_home" ] || echo "the device's name: '$name'"
    }
    is "what is wrong" "$(host_faults)" ""
    # Planted: a publisher that takes the host name as it stands.
    planted_publisher 's/^node=$(uname -n | sed .*/node=$(uname -n)/'
    broker_restart
    [ -n "$(host_faults)" ] || fail "a publisher that leaves the host's dot in its topics passes"
}

# The real writer over the simulated board, then the publisher on its
# file: the reading as dht11 gave it, read once for both (the publisher
# runs no dht11), then a failed attempt's reason.
@test "after the real writer, its reading and then its failure arrive" {
    listen
    FAKE_NOW=1000 run write_only 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    publisher_path=$fakes:/usr/bin:/bin run run_publisher 7 "$metrics"
    heard
    is "the status" "$status" 0
    is "the runs of dht11 after the publisher" "$(runs)" 1
    is "what is wrong with the messages" "$(message_faults "$work/heard" ok 1970-01-01T00:16:40Z 23.0 45.0)" ""
    listen
    FAKE_NOW=1060 FAKE_INVALID_FIRST=99 run write_only 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=5 reason=invalid_data
    run run_publisher 7 "$metrics"
    heard
    is "the status" "$status" 0
    is "what is wrong with the messages" "$(message_faults "$work/heard" invalid_data 1970-01-01T00:17:40Z)" ""
}

# A broker that cannot be reached, or that refuses the user or a topic:
# the publisher's one line, status 4, and the file as it was.
broker_fault() {  # WHAT
    case $1 in
        password) echo 'not the password' >"$work/password" ;;
        down) export DHT11_MQTT_PORT=1 ;;
        topic) export DHT11_MQTT_PREFIX=home/assistant ;;  # of two levels: the README's ACL names one
        client) publisher_path=$work/no-mosquitto-pub ;;
        ca) export DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/other-ca.pem ;;
    esac
    run publish_file read
}
broker_faults() {  # prints what is wrong, fault by fault
    local what said
    mkdir -p "$work/no-mosquitto-pub"
    find /bin/ /usr/bin/ -maxdepth 1 ! -type d ! -name 'mosquitto*' -exec ln -sf -t "$work/no-mosquitto-pub" {} +
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout "$work/other-ca.key" -out "$work/other-ca.pem" 2>/dev/null
    for what in password down topic client ca; do
        (umask 077 && echo "$password" >"$work/password")
        (broker_fault "$what"
            [ "$status" = 4 ] || echo "$what: status $status, not 4"
            said=$(said)
            [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] || echo "$what: said more than one line: $said"
            case $said in
                "dht11-mqtt: not published to 127.0.0.1:"*" ("*"): "?* | "dht11-mqtt: no mosquitto_pub on PATH"*) ;;
                *) echo "$what: said '$said'" ;;
            esac
            cmp -s "$files/read.prom" "$metrics/dht11-7.prom" || echo "$what: the file changed")
    done
}

@test "a wrong password, a broker down, a refused topic fail with one line" {
    is "what is wrong" "$(broker_faults)" ""
    # Planted: a publisher that takes mosquitto_pub's status alone, blind
    # to the refused topic that MQTT 5 tells in words only.
    planted_publisher 's/^    \[ "\$ran:\$said" != 0: \] || return 0$/    [ "$ran" != 0 ] || return 0/'
    case $(broker_faults) in
        *"topic: status 0, not 4"*) ;;
        *) fail "a publisher blind to a refused topic passes: $(broker_faults)" ;;
    esac
}

# A broker that takes the connection and never answers (stopped): the
# publisher takes no lock, so another pin's writer (pin 7's, while pin
# 4's publisher waits) gets its turn at once; and it gives up after its
# 10 s, with one line and status 4.
@test "a broker that does not answer holds up no other pin, and is given up" {
    local dir=$work/dead
    mkdir -p "$dir/bin"
    # shellcheck disable=SC2016 # the spy's own $@
    printf '%s\n' '#!/bin/sh' ": >\"$dir/publishing\"" 'exec /usr/bin/mosquitto_pub "$@"' >"$dir/bin/mosquitto_pub"
    chmod +x "$dir/bin/mosquitto_pub"
    cp "$files/read.prom" "$metrics/dht11-4.prom"
    kill -STOP "$broker"
    PATH=$dir/bin:/usr/bin:/bin "$publisher" 4 "$metrics" 2>"$dir/err" &
    hanging=$!
    within 20 test -e "$dir/publishing" || fail "mosquitto_pub never ran: $(cat "$dir/err")"
    DHT11_LOCK_WAIT=0 run write_only 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    [ ! -s "$dir/err" ] || fail "the publisher ended before pin 7 was read: $(cat "$dir/err")"
    within 30 test -s "$dir/err" || fail "the publisher did not give up on a broker that does not answer"
    local ended=0
    wait "$hanging" || ended=$?
    hanging=
    is "the publisher's status" "$ended" 4
    is "what the publisher said" "$(cat "$dir/err")" \
        "dht11-mqtt: not published to 127.0.0.1:$port (homeassistant/sensor/$node/dht11_4_temperature/config): no answer within 10 s"
    # Planted: a publisher that holds the writers' lock while it publishes.
    planted_publisher 's/^publish || exit 4$/exec 9>>"$DHT11_LOCK" \&\& flock 9; publish || exit 4/'
    rm -f "$dir/publishing"
    PATH=$dir/bin:/usr/bin:/bin "$publisher" 4 "$metrics" 2>"$dir/err" &
    hanging=$!
    within 20 test -e "$dir/publishing" || fail "mosquitto_pub never ran: $(cat "$dir/err")"
    DHT11_LOCK_WAIT=0 run write_only 7
    [ "$status" != 0 ] || fail "pin 7 read while a publisher planted to hold the lock waited"
}

# The README's ACL: the publisher's topics under any discovery prefix of
# one level, as the README says. The ACL of before, homeassistant/ alone,
# refuses another.
@test "the README's ACL lets any one-level prefix through" {
    local prefix
    acl_faults() {
        for prefix in homeassistant ha; do
            DHT11_MQTT_PREFIX=$prefix run publish_file read
            [ "$status" = 0 ] || echo "prefix $prefix: status $status: $(said)"
            [ "$(retained "$prefix" | grep -c '^1 ')" = 3 ] || echo "prefix $prefix: not 3 configs retained"
        done
    }
    is "what is wrong" "$(acl_faults)" ""
    acl=$(printf '%s\n' "$acl" | sed 's|^topic write +/sensor/|topic write homeassistant/sensor/|')
    broker_restart
    [ -n "$(acl_faults)" ] || fail "an ACL of homeassistant/ alone lets prefix ha through"
}

@test "TLS with the broker's CA" {
    listen
    DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/ca.pem run publish_file read
    heard
    is "the status" "$status" 0
    is "the readings heard over TLS" "$(grep -cF " $state_topic " "$work/heard")" 1
    # Without a port, TLS is 8883's: none here, the publisher says so.
    DHT11_MQTT_CAFILE=$work/ca.pem DHT11_MQTT_PORT='' run publish_file read
    is "the default TLS port: the status" "$status" 4
    case $(said) in "dht11-mqtt: not published to 127.0.0.1:8883 "*) ;; *) fail "the default TLS port: $(said)" ;; esac
    # Planted: a publisher that leaves the CA file out, and TLS with it.
    planted_publisher 's/\${cafile:+--cafile "\$cafile"} //'
    listen
    DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/ca.pem run publish_file read
    heard
    [ "$(grep -cF " $state_topic " "$work/heard")" != 1 ] || fail "a publisher without the CA file publishes over TLS"
}

# What mosquitto_pub is given, seen while it runs: every process's command
# line, and the mode of its settings folder and file.
spy_faults() {
    local dir=$work/spy
    grep -Fq -- "$password" "$dir/ps" && echo "the password is on a command line: $(grep -F -- "$password" "$dir/ps" | head -n 1)"
    grep -q . "$dir/ps" || echo "no publish seen"
    grep -vqx '700 600' "$dir/modes" && echo "mosquitto_pub's settings folder and file: $(sort -u "$dir/modes" | tr '\n' ' ')"
    for path in "$dir"/left-*; do
        [ -e "$(cat "$path")" ] && echo "mosquitto_pub's settings left behind: $(cat "$path")"
    done
    return 0
}
spied_publish() {
    local dir=$work/spy
    rm -rf "$dir" && mkdir -p "$dir/bin"
    # shellcheck disable=SC2016 # the spy's own $...
    printf '%s\n' '#!/bin/sh' "ps -eo args >>\"$dir/ps\"" \
        "stat -c %a \"\$XDG_CONFIG_HOME\" \"\$XDG_CONFIG_HOME/mosquitto_pub\" | tr '\\n' ' ' | sed 's/ \$/\\n/' >>\"$dir/modes\"" \
        "echo \"\$XDG_CONFIG_HOME\" >\"$dir/left-\$\$\"" 'exec /usr/bin/mosquitto_pub "$@"' >"$dir/bin/mosquitto_pub"
    chmod +x "$dir/bin/mosquitto_pub"
    publisher_path=$dir/bin:/usr/bin:/bin run publish_file read
}

@test "the password on no command line and in no file others read" {
    spied_publish
    is "the status" "$status" 0
    is "what is wrong" "$(spy_faults)" ""
    # Planted: the password passed with -P; a settings file all may read.
    local plant
    for plant in 's/-V 5 -q 1 -t/-P "$password" -V 5 -q 1 -t/' 's/^        umask 077$/        umask 022/;s/^    mqtt_home=$(mktemp -d)/    mqtt_home=$(mktemp -d) \&\& chmod 755 "$mqtt_home"/'; do
        (planted_publisher "$plant"
            spied_publish
            [ -n "$(spy_faults)" ] || fail "a publisher planted with $plant passes")
    done
}

# SIGNAL while it publishes (a terminal closed or Ctrl-C on a run by
# hand, systemctl stop): the publisher still removes its settings folder,
# the password's copy with it. Started with job control, so that the
# shell does not leave SIGINT ignored for it.
signalled_publish() {  # SIGNAL
    local dir=$work/signalled pid
    rm -rf "$dir" && mkdir -p "$dir/bin"
    # shellcheck disable=SC2016 # the fake's own $...
    printf '%s\n' '#!/bin/sh' "echo \"\$XDG_CONFIG_HOME\" >\"$dir/settings\"" '/bin/sleep 1' \
        'exec /usr/bin/mosquitto_pub "$@"' >"$dir/bin/mosquitto_pub"
    chmod +x "$dir/bin/mosquitto_pub"
    cp "$files/read.prom" "$metrics/dht11-7.prom"
    set -m
    PATH=$dir/bin:/usr/bin:/bin "$publisher" 7 "$metrics" 2>"$work/err" &
    pid=$!
    set +m
    within 20 test -s "$dir/settings" || fail "mosquitto_pub never ran: $(cat "$work/err")"
    kill "-$1" "$pid"
    ended=0
    wait "$pid" || ended=$?
    left=$(cat "$dir/settings")
}

@test "a hang-up, an interrupt or a stop while publishing leaves no copy of the password" {
    local signal
    for signal in HUP INT TERM; do
        signalled_publish "$signal"
        [ ! -e "$left" ] || fail "after SIG$signal, $left is left"
        # Ended by it, not run to its end.
        is "the status after SIG$signal" "$ended" "$([ "$signal" = TERM ] && echo 4 || echo 130)"
    done
    case $(said) in "dht11-mqtt: ended while publishing to 127.0.0.1:$port") ;; *) fail "after SIGTERM: $(said)" ;; esac
    planted_publisher "/^trap 'exit 130' INT HUP$/d"
    signalled_publish HUP
    [ -e "$left" ] || fail "a publisher without its hang-up trap removed $left"
    rm -rf "$left"
}

with_setting() {  # NAME=VALUE COMMAND...: run's subshell keeps it
    export "${1?}"
    shift
    "$@"
}

# Settings and arguments refused before anything is published: status 2,
# mosquitto_pub never run, one line that says why.
@test "broker settings and arguments refused" {
    chmod 0640 "$work/password" && cp -p "$work/password" "$work/shared-password"
    chmod 0600 "$work/password"
    cp -p "$work/password" "$work/others-password" && chmod 0604 "$work/others-password"
    # Another user's, which root can read: refused for its owner alone.
    local owned=''
    if [ "$(id -u)" = 0 ]; then
        cp -p "$work/password" "$work/nobodys-password" && chown 65534 "$work/nobodys-password"
        owned="DHT11_MQTT_PASSWORD_FILE=$work/nobodys-password"
    fi
    : >"$work/empty-password" && chmod 0600 "$work/empty-password"
    mkdir -p "$work/spy" && printf '#!/bin/sh\necho ran >>"%s"\n' "$work/spy/ran" >"$work/spy/mosquitto_pub"
    chmod +x "$work/spy/mosquitto_pub"
    local setting name value wants
    for setting in DHT11_MQTT_PORT=0 DHT11_MQTT_PORT=65536 DHT11_MQTT_PORT=1883x DHT11_MQTT_HOST=-d \
        'DHT11_MQTT_HOST=a b' DHT11_MQTT_PREFIX=home/# DHT11_MQTT_PREFIX=/ha DHT11_MQTT_PREFIX=ha/ \
        "DHT11_MQTT_PASSWORD_FILE=$work/shared-password" "DHT11_MQTT_PASSWORD_FILE=$work/others-password" ${owned:+"$owned"} \
        "DHT11_MQTT_PASSWORD_FILE=$work/none" \
        "DHT11_MQTT_PASSWORD_FILE=$work/empty-password" DHT11_MQTT_USER= "DHT11_MQTT_CAFILE=$work/none" \
        "DHT11_ROOM=$(printf 'K\374che')"; do
        name=${setting%%=*} value=${setting#*=}
        case $setting in
            DHT11_MQTT_PORT=*) wants="$name is a port number, not '$value'" ;;
            DHT11_MQTT_HOST=*) wants="$name is a host name or address, not '$value'" ;;
            DHT11_MQTT_PREFIX=*) wants="$name is a topic of letters, digits, _, - and /, not '$value'" ;;
            *shared-password | *others-password | *nobodys-password) wants="$name $value is not $(id -un)'s alone (chown $(id -un) and chmod 600 it)" ;;
            *empty-password) wants="$name $value holds no password on its first line" ;;
            DHT11_MQTT_PASSWORD_FILE=* | DHT11_MQTT_CAFILE=*) wants="$name $value cannot be read" ;;
            DHT11_MQTT_USER=) wants="DHT11_MQTT_PASSWORD_FILE without DHT11_MQTT_USER" ;;
            DHT11_ROOM=*) wants="DHT11_ROOM is not UTF-8" ;;
        esac
        publisher_path=$work/spy:/usr/bin:/bin run with_setting "$setting" publish_file read
        is "$setting: the status" "$status" 2
        is "$setting: what the publisher said" "$(said)" "dht11-mqtt: $wants"
    done
    local args
    for args in '' 'x' '7 a b' '--bogus 7' '--help 7' '--clear' '-1'; do
        # shellcheck disable=SC2086 # the case's words
        publisher_path=$work/spy:/usr/bin:/bin run run_publisher $args
        is "dht11-mqtt $args: the status" "$status" 2
        is "dht11-mqtt $args: the lines said" "$(said | wc -l)" 1
    done
    is "the runs of mosquitto_pub" "$(cat "$work/spy/ran" 2>/dev/null)" ""
    # Planted: one that refuses only the group's bits; one that asks for no owner.
    (planted_publisher 's|! -perm /077|! -perm /070|'
        run with_setting "DHT11_MQTT_PASSWORD_FILE=$work/others-password" publish_file read
        [ "$status" != 2 ] || fail "a publisher that takes a password file others may read passes: $(said)")
    if [ -n "$owned" ]; then
        (planted_publisher 's/ -prune -user "$(id -u)" / -prune /'
            run with_setting "$owned" publish_file read
            [ "$status" != 2 ] || fail "a publisher that takes another user's password file passes: $(said)")
    fi
    # And one that takes a password file others may read.
    planted_publisher '/-user "\$(id -u)" ! -perm \/077/,/^        { say/d'
    run with_setting "DHT11_MQTT_PASSWORD_FILE=$work/shared-password" publish_file read
    [ "$status" != 2 ] || fail "a publisher that takes a shared password file passes: $(said)"
}

# No attempt of the writer's to publish: status 3, one line, nothing
# published. No broker named: nothing, and status 0.
@test "no file, or none of the writer's, publishes nothing" {
    local plant
    not_published() {
        listen
        for plant in 'no file' '/^dht11_last_attempt_success{/d' 's/^\(dht11_last_attempt_timestamp_seconds{.*}\) .*/\1 soon/' \
            's/^\(dht11_temperature_celsius{.*}\) .*/\1 NaN/' 's/^\(dht11_reading_timestamp_seconds{.*}\) .*/\1 -1/'; do
            rm -f "$metrics/dht11-7.prom"
            [ "$plant" = 'no file' ] || sed "$plant" "$files/read.prom" >"$metrics/dht11-7.prom"
            run run_publisher 7 "$metrics"
            [ "$status" = 3 ] || echo "$plant: status $status, not 3"
            [ "$(said | wc -l)" = 1 ] || echo "$plant: said $(said)"
        done
        sed 's/\(reason="invalid_data"}\) 1$/\1 0/' "$files/failed.prom" >"$metrics/dht11-7.prom"
        run run_publisher 7 "$metrics"
        [ "$status" = 3 ] || echo "a failed attempt of no reason: status $status, not 3"
        DHT11_MQTT_HOST='' run publish_file read
        [ "$status" = 0 ] || echo "no broker: status $status, not 0"
        heard
        [ ! -s "$work/heard" ] || echo "published: $(cat "$work/heard")"
    }
    is "what is wrong" "$(not_published)" ""
    # Planted: a publisher that takes any number for a temperature.
    planted_publisher 's/^number() {.*/number() { :; }/'
    [ -n "$(not_published)" ] || fail "a publisher that takes NaN for a temperature passes"
}

# The room, in the JSON of the device's name and area, read back as set.
@test "rooms with a backslash, a quote or beyond ASCII" {
    local room
    for room in 'C:\cellar' 'C:\new' 'the "big" kitchen' 'a\"b' 'Küche' '{"x":1}'; do
        DHT11_ROOM=$room run publish_file read
        is "room '$room': the status" "$status" 0
        retained >"$work/retained"
        is "room '$room': the device read back" \
            "$(grep -F " homeassistant/sensor/$node/dht11_7_reason/config " "$work/retained" | cut -d ' ' -f 3- | jq -r '.device.name, .device.suggested_area')" \
            "$room"$'\n'"$room"
    done
    # Planted: a publisher that puts the room in JSON as it stands.
    planted_publisher 's/^json_string() {.*/json_string() { printf "\\"%s\\"" "$1"; }/'
    DHT11_ROOM='the "big" kitchen' run publish_file read
    retained >"$work/retained"
    [ "$(grep -F " homeassistant/sensor/$node/dht11_7_humidity/config " "$work/retained" | cut -d ' ' -f 3- | jq -r '.device.name' 2>/dev/null)" != 'the "big" kitchen' ] ||
        fail "a publisher that does not escape the room passes"
}

# --clear: an empty retained message on every config, so that Home
# Assistant drops the device; the file is not needed. A broker down: one
# line, status 4.
@test "--clear empties every retained config, or says in one line why not" {
    cleared_left() {
        run publish_file read
        rm -f "$metrics/dht11-7.prom"
        run run_publisher --clear 7 "$metrics"
        [ "$status" = 0 ] || echo "status $status: $(said)"
        retained | grep '^1 ' | cut -d ' ' -f 2
    }
    is "the configs left retained" "$(cleared_left)" ""
    DHT11_MQTT_PORT=1 run run_publisher --clear 7
    is "a broker down: the status" "$status" 4
    case $(said) in "dht11-mqtt: not cleared on 127.0.0.1:1 (homeassistant/sensor/"*"/config): "?*) ;; *) fail "a broker down: $(said)" ;; esac
    is "a broker down: the lines said" "$(said | wc -l)" 1
    # Planted: a publisher that clears the measurements alone.
    planted_publisher 's/^        for kind in \$kinds; do$/        for kind in temperature humidity; do/'
    is "the configs left retained by the planted publisher" "$(cleared_left)" "homeassistant/sensor/$node/dht11_7_reason/config"
}

# --help, one screen (24 lines of 80 columns) on standard output, that
# names every setting the publisher reads; --version, the project's.
help_faults() {  # [HELP VERSION]: the options' long names by default
    local name
    run run_publisher "${1:---help}"
    [ "$status" = 0 ] || echo "--help: status $status"
    [ -z "$(said)" ] || echo "--help: said on standard error: $(said)"
    [ "${lines[0]}" = 'Usage: dht11-mqtt [--clear] PIN [FOLDER]' ] || echo "--help: first line '${lines[0]}'"
    [ "$(printf '%s\n' "$output" | wc -l)" -le 24 ] || echo "--help: $(printf '%s\n' "$output" | wc -l) lines"
    [ "$(printf '%s\n' "$output" | awk 'length > 80' | wc -l)" = 0 ] || echo "--help: lines over 80 columns"
    grep -o 'DHT11_[A-Z_]*' "$publisher" | sort -u | while read -r name; do
        grep -qw -- "$name" <<<"$output" || echo "--help: no $name"
    done
    run run_publisher "${2:---version}"
    [ "$status:$output" = "0:dht11-mqtt $(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$DHT11_SOURCE_DIR/CMakeLists.txt" | head -n 1)" ] ||
        echo "--version: status $status: $output"
}

@test "--help fits a screen and names every setting; --version is the project's" {
    is "what is wrong" "$(help_faults)" ""
    is "what is wrong with -h and -v" "$(help_faults -h -v)" ""
    local plant
    for plant in 's/^  DHT11_ROOM .*//' 's/^Exit status:/\nExit status:/' "s/^version=.*/version='0.0.0'/"; do
        (planted_publisher "$plant"
            [ -n "$(help_faults)" ] || fail "a publisher planted with $plant passes")
    done
}
