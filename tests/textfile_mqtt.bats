#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2030,SC2031,SC2034,SC2154 # sed scripts planting the writer's own $...; run's status in subshells; the helpers set and read work, metrics, pin, labels...
# dht11-textfile publishing to a real Mosquitto (Debian's 2.0) on
# 127.0.0.1, a broker of each case's own: users in a password file, an ACL
# that lets the writer publish under homeassistant/ and dht11/ only, and
# a TLS listener on a CA of the case's own. Home Assistant's discovery
# configs held against its MQTT documentation's keys; the reading's JSON;
# the failures that leave the file written; the password kept off every
# command line. Each check is also run on a writer planted with the fault
# it is there to catch (tests/textfile_helpers.bash for the rest).

load textfile_helpers

password='the w-r1ter pass'
node=$(uname -n | sed 's/[^A-Za-z0-9_-]/_/g')
configs="homeassistant/sensor/$node/dht11_7_temperature/config homeassistant/sensor/$node/dht11_7_humidity/config"
state_topic=dht11/$node/7/state

setup() {
    local tool
    for tool in mosquitto:mosquitto mosquitto_pub:mosquitto-clients jq:jq openssl:openssl; do
        command -v "${tool%%:*}" >/dev/null || skip "not installed: ${tool%%:*} (package ${tool#*:})"
    done
    textfile_setup
    broker_start
    # The pin's settings as the unit reads them, the password in a file
    # only its owner reads.
    (umask 077 && echo "$password" >"$work/password")
    export DHT11_MQTT_HOST=127.0.0.1 DHT11_MQTT_PORT=$port DHT11_MQTT_USER=writer DHT11_MQTT_PASSWORD_FILE=$work/password
}

teardown() {
    [ -z "${listener:-}" ] || kill "$listener" 2>/dev/null || :
    [ -z "${broker:-}" ] || kill "$broker" 2>/dev/null || :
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
# certificate for 127.0.0.1 signed by the case's CA ($work/ca.pem). The
# case's user runs it: root's would be left for the user mosquitto.
broker_start() {
    local dir=$work/broker try
    rm -rf "$dir" && mkdir "$dir"
    printf '%s\n' "writer:$password" 'reader:reader pass' >"$dir/passwords"
    mosquitto_passwd -U "$dir/passwords"
    printf '%s\n' 'user writer' 'topic write homeassistant/#' 'topic write dht11/#' \
        'user reader' 'topic read #' 'topic readwrite dht11-test/#' >"$dir/acl"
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

# The reader's client: its password in its own settings file too.
as_reader() {  # mosquitto_sub|mosquitto_pub ARGS...
    mkdir -p "$work/reader"
    printf '%s\n' '-u reader' '-P reader pass' >"$work/reader/$1"
    XDG_CONFIG_HOME=$work/reader exec "$@" -h 127.0.0.1 -p "$port"
}

# What the broker passes on while the writer runs: listen (once a marker
# comes back, the reader is subscribed), then heard() sends another after
# the writer ended and waits for it, so that every message the writer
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
# The retained messages under homeassistant/, as a new subscriber gets them.
retained() {
    (as_reader mosquitto_sub -V 5 -t 'homeassistant/#' -F '%r %t %p' --retained-only -C 2 -W 5 2>/dev/null) || :
}

# What is wrong with the retained discovery configs in FILE ("RETAIN
# TOPIC PAYLOAD" a line), one fault a line: Home Assistant's layout
# <discovery_prefix>/<component>/[<node_id>/]<object_id>/config with ids of
# [a-zA-Z0-9_-], retained; its MQTT sensor's required key (state_topic);
# the device only with a unique_id, and with identifiers; then what the
# writer promises: a temperature and a humidity sensor of one device, each
# with device_class, state_class measurement, its unit, a value_template of
# the reading's JSON and expire_after.
config_faults() {  # FILE
    local topic line kind unit
    for topic in $configs; do
        line=$(grep -F " $topic " "$1") || { echo "no retained config on $topic"; continue; }
        [ "${line%% *}" = 1 ] || echo "$topic: not retained"
        case $topic in
            homeassistant/sensor/*/*/config | homeassistant/sensor/*/config) ;;
            *) echo "$topic: not <discovery_prefix>/sensor/[<node_id>/]<object_id>/config" ;;
        esac
        echo "$topic" | grep -Eq '^homeassistant/sensor/([a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config$' ||
            echo "$topic: an id of other characters than [a-zA-Z0-9_-]"
        kind=${topic%_*/config} kind=${topic#"$kind"_} kind=${kind%/config}
        unit=$([ "$kind" = temperature ] && echo '°C' || echo %)
        printf '%s\n' "${line#* "$topic" }" | jq -r --arg kind "$kind" --arg unit "$unit" --arg state "$state_topic" '
            def want(test; why): if test then empty else why end;
            want(type == "object"; "not a JSON object"),
            want(.state_topic | type == "string"; "no state_topic (required)"),
            want(.device == null or .unique_id != null; "a device without a unique_id"),
            want(.device.identifiers | (type == "array" and length > 0) or type == "string"; "no device identifiers"),
            want(.device.name | type == "string"; "no device name"),
            want(.device.model == "DHT11"; "no device model DHT11"),
            want(.unique_id | type == "string"; "no unique_id"),
            want(.device_class == $kind; "device_class not \($kind)"),
            want(.state_class == "measurement"; "state_class not measurement"),
            want(.unit_of_measurement == $unit; "unit_of_measurement not \($unit)"),
            want(.state_topic == $state; "state_topic not \($state)"),
            want(.value_template == "{{ value_json.\($kind) }}"; "value_template not the reading'"'"'s \($kind)"),
            want(.expire_after | type == "number" and . > 0; "no expire_after")' 2>&1 |
            sed "s|^|$topic: |"
    done
    local ids devices
    ids=$(for topic in $configs; do grep -F " $topic " "$1" | cut -d ' ' -f 3- | jq -r .unique_id 2>/dev/null; done | sort -u | grep -c .)
    [ "$ids" = 2 ] || echo "the two sensors do not have two unique_ids"
    devices=$(for topic in $configs; do grep -F " $topic " "$1" | cut -d ' ' -f 3- | jq -c .device 2>/dev/null; done | sort -u | grep -c .)
    [ "$devices" = 1 ] || echo "the two sensors are not of one device"
}

# A copy of the writer, its loop beside it, with sed's SCRIPT applied.
planted_writer() {  # SCRIPT
    mkdir -p "$work/planted"
    cp "$DHT11_SOURCE_DIR/app/read_dht11.sh" "$work/planted/"
    sed "$1" "$DHT11_SOURCE_DIR/app/dht11-textfile" >"$work/planted/dht11-textfile"
    chmod +x "$work/planted/dht11-textfile"
    ! cmp -s "$DHT11_SOURCE_DIR/app/dht11-textfile" "$work/planted/dht11-textfile" || fail "planted nothing: $1"
    writer=$work/planted/dht11-textfile
}

@test "discovery configs arrive retained with the documented keys" {
    labels='pin="7",room="kitchen"'
    DHT11_ROOM=kitchen run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    retained >"$work/retained"
    is "what is wrong with the configs" "$(config_faults "$work/retained")" ""
    local topic
    for topic in $configs; do
        is "$topic: the device" "$(grep -F " $topic " "$work/retained" | cut -d ' ' -f 3- | jq -c '.device | [.name, .suggested_area]')" \
            '["kitchen","kitchen"]'
    done

    # Planted: each fault the check is there for, in the configs heard.
    local plant
    for plant in 's/^1 /0 /' 's/"state_topic":"[^"]*",//' 's/"identifiers":\[[^]]*\],//' 's/"expire_after":[0-9]*,//' \
        's/"measurement"/"total"/' 's/"°C"/"K"/' "s|/$node/dht11_7_temperature/|/$node/dht11.7.temperature/|" \
        's/"unique_id":"[^"]*",//'; do
        sed "$plant" "$work/retained" >"$work/planted-configs"
        cmp -s "$work/retained" "$work/planted-configs" && fail "planted nothing: $plant"
        [ -n "$(config_faults "$work/planted-configs")" ] || fail "configs planted with $plant pass"
    done
    # And a writer that does not retain them.
    planted_writer 's/ -r$/ /'
    broker_restart
    run write 7
    retained >"$work/retained"
    [ -n "$(config_faults "$work/retained")" ] || fail "a writer that retains no config passes"
}

broker_restart() {
    kill "$broker" 2>/dev/null || :
    wait "$broker" 2>/dev/null || :
    broker=
    broker_start
    export DHT11_MQTT_PORT=$port
}

# The reading as one JSON message, read once for both outputs: dht11 ran
# once, the file holds it, the broker passed one message on.
reading_faults() {  # FILE OF HEARD MESSAGES
    local states
    states=$(grep -F " $state_topic " "$1" | cut -d ' ' -f 3-)
    [ "$(runs)" = 1 ] || echo "dht11 ran $(runs) times for one period"
    [ "$(metric dht11_reading_attempts_total)" = 1 ] || echo "the file counts $(metric dht11_reading_attempts_total) attempts"
    [ "$(printf '%s\n' "$states" | grep -c .)" = 1 ] || { echo "$(printf '%s\n' "$states" | grep -c .) readings published, not 1"; return; }
    printf '%s\n' "$states" | jq -r 'def want(test; why): if test then empty else why end;
        want(.temperature == 23.0; "temperature \(.temperature), not 23.0"),
        want(.humidity == 45.0; "humidity \(.humidity), not 45.0"),
        want(.time == "1970-01-01T00:16:40Z"; "time \(.time), not the reading'"'"'s")' 2>&1
    grep -F " $state_topic " "$1" | grep -q '^0 ' || echo "the reading is retained"
}

@test "each reading's JSON arrives and parses, read once for both outputs" {
    listen
    FAKE_NOW=1000 run write 7
    heard
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "what is wrong with the reading" "$(reading_faults "$work/heard")" ""

    # Planted: a writer that reads again to publish.
    planted_writer 's/^    publish || exit 4$/    pass; publish || exit 4/'
    rm -f "$metrics/dht11-7.prom"
    listen
    FAKE_NOW=1000 run write 7
    heard
    [ -n "$(reading_faults "$work/heard")" ] || fail "a writer that reads twice for one period passes"
}

# The file keeps the last good values through a failure; the broker is
# sent none of them.
@test "a failed reading publishes no values" {
    run write 7
    listen
    FAKE_INVALID_FIRST=99 run write 7
    heard
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=5 reason=invalid_data
    is "the readings published" "$(grep -cF " $state_topic " "$work/heard")" 0
    is "the configs published" "$(grep -c '^0 homeassistant/sensor/.*/config ' "$work/heard")" 2

    # Planted: a writer that publishes the values the file keeps.
    planted_writer 's/^    \[ -z "\$reason" \] || return 0$/    [ -z "$reason" ] || reading="Temp = $temp *C, Hum = 45.0 %"/'
    listen
    FAKE_INVALID_FIRST=99 run write 7
    heard
    [ "$(grep -cF " $state_topic " "$work/heard")" != 0 ] || fail "a writer that publishes a failed reading passes: $(said)"
}

# A broker that cannot be reached, or that refuses the writer or a topic:
# the writer's own line, status 4 (a failed unit), and the reading written.
broker_fault() {  # WHAT
    case $1 in
        password) echo 'not the password' >"$work/password" ;;
        down) export DHT11_MQTT_PORT=1 ;;
        topic) export DHT11_MQTT_PREFIX=refused ;;
        client) writer_path=$work/no-mosquitto-pub ;;
        ca) export DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/other-ca.pem ;;
    esac
    run write 7
}
broker_faults() {  # prints what is wrong, fault by fault
    local what said
    mkdir -p "$work/no-mosquitto-pub"
    find /bin/ /usr/bin/ -maxdepth 1 ! -type d ! -name 'mosquitto*' -exec ln -sf -t "$work/no-mosquitto-pub" {} +
    ln -sf "$fakes"/* "$work/no-mosquitto-pub/"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout "$work/other-ca.key" -out "$work/other-ca.pem" 2>/dev/null
    for what in password down topic client ca; do
        rm -f "$metrics/dht11-7.prom"
        (umask 077 && echo "$password" >"$work/password")
        (broker_fault "$what"
            [ "$status" = 4 ] || echo "$what: status $status, not 4"
            said=$(said)
            [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] || echo "$what: said more than one line: $said"
            case $said in
                "dht11-textfile: not published to 127.0.0.1:"*": "?* | "dht11-textfile: no mosquitto_pub on PATH"*) ;;
                *) echo "$what: said '$said'" ;;
            esac
            [ "$(metric dht11_last_attempt_success)" = 1 ] || echo "$what: the reading is not in the file"
            [ "$(metric dht11_temperature_celsius)" = 23.0 ] || echo "$what: the file holds no temperature")
    done
}

@test "a wrong password, a broker down, a refused topic fail and keep the file" {
    is "what is wrong" "$(broker_faults)" ""
    # Planted: a writer that takes mosquitto_pub's status alone, blind to
    # the refused topic that MQTT 5 tells in words only.
    planted_writer 's/^    \[ "\$ran:\$said" != 0: \] || return 0$/    [ "$ran" != 0 ] || return 0/'
    case $(broker_faults) in
        *"topic: status 0, not 4"*) ;;
        *) fail "a writer blind to a refused topic passes: $(broker_faults)" ;;
    esac
}

@test "TLS with the broker's CA" {
    listen
    DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/ca.pem run write 7
    heard
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "the readings heard over TLS" "$(grep -cF " $state_topic " "$work/heard")" 1
    # Without a port, TLS is 8883's: none here, the writer says so.
    DHT11_MQTT_CAFILE=$work/ca.pem DHT11_MQTT_PORT='' run write 7
    is "the default TLS port: the status" "$status" 4
    case $(said) in "dht11-textfile: not published to 127.0.0.1:8883 "*) ;; *) fail "the default TLS port: $(said)" ;; esac
    # Planted: a writer that leaves the CA file out, and TLS with it.
    planted_writer 's/\${cafile:+--cafile "\$cafile"} //'
    listen
    DHT11_MQTT_PORT=$tls_port DHT11_MQTT_CAFILE=$work/ca.pem run write 7
    heard
    [ "$(grep -cF " $state_topic " "$work/heard")" != 1 ] || fail "a writer without the CA file publishes over TLS"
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
spied_write() {
    local dir=$work/spy
    rm -rf "$dir" && mkdir -p "$dir/bin"
    # shellcheck disable=SC2016 # the spy's own $...
    printf '%s\n' '#!/bin/sh' "ps -eo args >>\"$dir/ps\"" \
        "stat -c %a \"\$XDG_CONFIG_HOME\" \"\$XDG_CONFIG_HOME/mosquitto_pub\" | tr '\\n' ' ' | sed 's/ \$/\\n/' >>\"$dir/modes\"" \
        "echo \"\$XDG_CONFIG_HOME\" >\"$dir/left-\$\$\"" 'exec /usr/bin/mosquitto_pub "$@"' >"$dir/bin/mosquitto_pub"
    chmod +x "$dir/bin/mosquitto_pub"
    writer_path=$fakes:$dir/bin:/usr/bin:/bin run write 7
}

@test "the password on no command line and in no file others read" {
    spied_write
    is "the status" "$status" 0
    is "what is wrong" "$(spy_faults)" ""
    # Planted: the password passed with -P; a settings file all may read.
    local plant
    for plant in 's/-V 5 -q 1 -t/-P "$password" -V 5 -q 1 -t/' 's/^        umask 077$/        umask 022/;s/^    mqtt_home=$(mktemp -d)/    mqtt_home=$(mktemp -d) \&\& chmod 755 "$mqtt_home"/'; do
        planted_writer "$plant"
        spied_write
        [ -n "$(spy_faults)" ] || fail "a writer planted with $plant passes"
    done
}

# A hang-up while it publishes (a terminal closed on a run by hand): the
# writer still removes its settings folder, the password's copy with it.
hung_up_publish() {
    local dir=$work/hup pid
    rm -rf "$dir" && mkdir -p "$dir/bin"
    # shellcheck disable=SC2016 # the fake's own $...
    printf '%s\n' '#!/bin/sh' "echo \"\$XDG_CONFIG_HOME\" >\"$dir/settings\"" '/bin/sleep 1' \
        'exec /usr/bin/mosquitto_pub "$@"' >"$dir/bin/mosquitto_pub"
    chmod +x "$dir/bin/mosquitto_pub"
    PATH=$fakes:$dir/bin:/usr/bin:/bin "$writer" 7 "$metrics" 2>"$work/err" &
    pid=$!
    within 20 test -s "$dir/settings" || fail "mosquitto_pub never ran: $(cat "$work/err")"
    kill -HUP "$pid"
    wait "$pid" || :
    left=$(cat "$dir/settings")
}

@test "a hang-up while publishing leaves no copy of the password" {
    hung_up_publish
    assert [ ! -e "$left" ]
    planted_writer "/^trap 'exit 130' INT HUP$/d"
    hung_up_publish
    [ -e "$left" ] || fail "a writer without its hang-up trap removed $left"
}

# Settings refused before any reading, as the others are: status 2,
# dht11 never run, nothing written.
@test "broker settings refused" {
    chmod 0640 "$work/password" && cp -p "$work/password" "$work/shared-password"
    chmod 0600 "$work/password"
    : >"$work/empty-password" && chmod 0600 "$work/empty-password"
    local setting name value wants
    for setting in DHT11_MQTT_PORT=0 DHT11_MQTT_PORT=65536 DHT11_MQTT_PORT=1883x DHT11_MQTT_HOST=-d \
        'DHT11_MQTT_HOST=a b' DHT11_MQTT_PREFIX=home/# DHT11_MQTT_PREFIX=/ha DHT11_MQTT_PREFIX=ha/ \
        "DHT11_MQTT_PASSWORD_FILE=$work/shared-password" "DHT11_MQTT_PASSWORD_FILE=$work/none" \
        "DHT11_MQTT_PASSWORD_FILE=$work/empty-password" DHT11_MQTT_USER= "DHT11_MQTT_CAFILE=$work/none" \
        "DHT11_ROOM=$(printf 'K\374che')"; do
        name=${setting%%=*} value=${setting#*=}
        case $setting in
            DHT11_MQTT_PORT=*) wants="$name is a port number, not '$value'" ;;
            DHT11_MQTT_HOST=*) wants="$name is a host name or address, not '$value'" ;;
            DHT11_MQTT_PREFIX=*) wants="$name is a topic of letters, digits, _, - and /, not '$value'" ;;
            *shared-password) wants="$name $value is not $(id -un)'s alone (chown $(id -un) and chmod 600 it)" ;;
            *empty-password) wants="$name $value holds no password on its first line" ;;
            DHT11_MQTT_PASSWORD_FILE=* | DHT11_MQTT_CAFILE=*) wants="$name $value cannot be read" ;;
            DHT11_MQTT_USER=) wants="DHT11_MQTT_PASSWORD_FILE without DHT11_MQTT_USER" ;;
            DHT11_ROOM=*) wants="DHT11_ROOM is not UTF-8" ;;
        esac
        run with_setting "$setting" write 7
        is "$setting: the status" "$status" 2
        is "$setting: what the writer said" "$(said)" "dht11-textfile: $wants"
        is "$setting: the runs of dht11" "$(runs)" ""
    done
    is "the folder" "$(ls -A "$metrics")" ""
    # Planted: a writer that takes a password file others may read.
    planted_writer '/-user "\$(id -u)" ! -perm \/077/,/^            { say/d'
    run with_setting "DHT11_MQTT_PASSWORD_FILE=$work/shared-password" write 7
    [ "$status" != 2 ] || fail "a writer that takes a shared password file passes: $(said)"
}

with_setting() {  # NAME=VALUE COMMAND...: run's subshell keeps it
    export "${1?}"
    shift
    "$@"
}

# The room, in the JSON of the device's name and area, read back as set.
@test "rooms with a backslash, a quote or beyond ASCII" {
    local room
    for room in 'C:\cellar' 'C:\new' 'the "big" kitchen' 'a\"b' 'Küche' '{"x":1}'; do
        DHT11_ROOM=$room run write 7
        is "room '$room': the status" "$status" 0
        retained >"$work/retained"
        is "room '$room': the device read back" \
            "$(grep -F " homeassistant/sensor/$node/dht11_7_humidity/config " "$work/retained" | cut -d ' ' -f 3- | jq -r '.device.name, .device.suggested_area')" \
            "$room"$'\n'"$room"
    done
    # Planted: a writer that puts the room in JSON as it stands.
    planted_writer 's/^json_string() {.*/json_string() { printf "\\"%s\\"" "$1"; }/'
    DHT11_ROOM='the "big" kitchen' run write 7
    retained >"$work/retained"
    [ "$(grep -F " homeassistant/sensor/$node/dht11_7_humidity/config " "$work/retained" | cut -d ' ' -f 3- | jq -r '.device.name' 2>/dev/null)" != 'the "big" kitchen' ] ||
        fail "a writer that does not escape the room passes"
}
