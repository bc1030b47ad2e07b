#!/usr/bin/env bats
# shellcheck disable=SC2034,SC2154 # the helpers set and read work, metrics, pin, labels...
# dht11-textfile against the simulated board, one writer at a time: the
# file each outcome leaves, and its exit status (tests/textfile_helpers.bash).

load textfile_helpers

@test "valid reading" {
    run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
}

@test "invalid twice then valid" {
    FAKE_INVALID_FIRST=2 run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=3 reason=
    is "the file's lines" "$(wc -l <"$metrics/dht11-7.prom")" "$(file_lines)"
}

@test "always invalid keeps the last values" {
    run write 7
    FAKE_INVALID_FIRST=99 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=5 reason=invalid_data
}

@test "setup failure" {
    DHT11_SIM_SETUP_FAIL=access run write 7
    assert_recorded status=1 temp= hum= success=0 runs=1 reason=setup
    grep -q 'Unable to open /dev/mem or /dev/gpiomem' "$work/err" || fail "wiringPi's message not passed on: $(said)"
}

# Polls too slow for dht11's threshold read every 1 as 0: a false 0.0/0.0
# that dht11-any, by default, reads right; one the sensor sends is none
# either way.
@test "false 0 0 is no reading" {
    DHT11_PROGRAM=dht11 DHT11_SIM_POLL_US=6 run write 7
    assert_recorded status=1 temp= hum= success=0 runs=5 reason=zero_reading
    DHT11_SIM_POLL_US=6 run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    DHT11_SIM_TEMP=0.0 DHT11_SIM_HUM=0.0 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=5 reason=zero_reading
}

# A Pi 4's polls of 1 us: read right with the default, dht11-any; every
# try invalid with dht11, as the pin's settings may name it.
@test "a Pi 4 reads right by default, invalid with dht11" {
    export DHT11_SIM_BOARD=pi4
    run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    echo 'DHT11_PROGRAM=dht11' >"$work/settings"
    # shellcheck disable=SC1091
    set -a && . "$work/settings" && set +a
    run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=5 reason=invalid_data
}

@test "twice agreeing" {
    DHT11_SIM_TEMP=21.5 DHT11_SIM_HUM=38.0 run write --twice 7
    assert_recorded status=0 temp=21.5 hum=0.38 success=1 runs=2 reason=
}

@test "twice disagreeing" {
    FAKE_TEMPS="21.0 21.128" run write --twice 7
    assert_recorded status=1 temp= hum= success=0 runs=2 reason=disagreeing
}

@test "debug lines first" {
    WIRINGPI_DEBUG=1 run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
}

@test "humidity a ratio" {
    DHT11_SIM_HUM=100.0 run write 7
    assert_recorded status=0 temp=23.0 hum=1 success=1 runs=1 reason=
}

# A failed attempt keeps the reading's time while the attempt's moves on;
# the counters go on from the previous file.
@test "failures keep the reading's time and count on" {
    FAKE_NOW=1000 run write 7
    FAKE_NOW=1060 FAKE_INVALID_FIRST=99 run write 7
    FAKE_NOW=1120 DHT11_SIM_SETUP_FAIL=access run write 7
    is dht11_reading_timestamp_seconds "$(metric dht11_reading_timestamp_seconds)" 1000
    is dht11_last_attempt_timestamp_seconds "$(metric dht11_last_attempt_timestamp_seconds)" 1120
    is dht11_reading_attempts_total "$(metric dht11_reading_attempts_total)" 3
    is dht11_reading_failures_total "$(metric dht11_reading_failures_total)" 2
}

# The same with a room label, whose series the previous file's values are
# read from (a room with a brace and a quote, which a sloppy match trips on).
@test "a room's counters and last values carried over" {
    export DHT11_ROOM='the "big" } kitchen'
    labels='pin="7",room="the \"big\" } kitchen"'
    FAKE_NOW=1000 DHT11_SIM_TEMP=19.0 run write 7
    FAKE_NOW=1060 FAKE_INVALID_FIRST=99 run write 7
    assert_recorded status=1 temp=19.0 hum=0.45 success=0 runs=5 reason=invalid_data
    FAKE_NOW=1120 DHT11_SIM_SETUP_FAIL=access run write 7
    assert_recorded status=1 temp=19.0 hum=0.45 success=0 runs=1 reason=setup
    is dht11_reading_timestamp_seconds "$(metric dht11_reading_timestamp_seconds)" 1000
    is dht11_reading_attempts_total "$(metric dht11_reading_attempts_total)" 3
    is dht11_reading_failures_total "$(metric dht11_reading_failures_total)" 2
}

# The pin as dht11 reads it names the file and the label.
@test "pin 07 is pin 7" {
    run write 07
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "the folder" "$(ls "$metrics")" dht11-7.prom
}

@test "pin 0" {
    pin=0 labels='pin="0"'
    DHT11_SIM_PIN=0 run write 00
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "the folder" "$(ls "$metrics")" dht11-0.prom
}

# Beyond 32 bits dht11 clamps the pin to 2147483647, an extension pin
# (wiringPi's 64 and up): no sensor there, a failure recorded for it.
@test "a pin beyond 32 bits is clamped" {
    pin=2147483647 labels='pin="2147483647"'
    run write 99999999999999999999
    assert_recorded status=1 temp= hum= success=0 runs=5 reason=invalid_data
    is "the folder" "$(ls "$metrics")" dht11-2147483647.prom
}

@test "not a pin number" {
    local arg
    for arg in 7x ../7 ''; do
        run write "$arg"
        is "pin '$arg': the status" "$status" 2
        is "pin '$arg': what the writer said" "$(said)" "dht11-textfile: not a pin number: '$arg'"
    done
}

# Pins that the programs refuse: no file, never a success.
@test "pins dht11 refuses" {
    local arg program
    for program in dht11-any dht11; do
        for arg in 40 63; do
            DHT11_PROGRAM=$program run write $arg
            is "$program, pin $arg: the status" "$status" 2
            is "$program, pin $arg: the folder" "$(ls -A "$metrics")" ""
            grep -q "^$program: pin $arg is no GPIO" "$work/err" || fail "$program, pin $arg: its message not passed on: $(said)"
        done
    done
}

# Exit 0 without a reading line: a failure that keeps the values.
@test "exit 0 without a reading line" {
    run write 7
    FAKE_SILENT=1 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=1 reason=no_reading
}

# Its PATH holds this machine's programs but the dht11 package's, which
# may be installed, and the other program of the two: the writer's own one
# line, naming the program it looked for.
@test "no dht11 program" {
    run write 7
    local dir program other
    for program in dht11-any dht11; do
        other=$([ "$program" = dht11 ] && echo dht11-any || echo dht11)
        rm -rf "$work/no-dht11" && mkdir "$work/no-dht11"
        for dir in /bin /usr/bin; do
            find "$dir/" -maxdepth 1 ! -type d ! -name 'dht11*' -exec ln -sf -t "$work/no-dht11" {} +
        done
        ln -s "$fakes/$other" "$work/no-dht11/$other"
        DHT11_PROGRAM=$program writer_path=$work/no-dht11 run write 7
        assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs= reason=no_program
        is "$program: the lines said" "$(wc -l <"$work/err")" 1
        grep -q "^dht11-textfile: pin 7: no_program: no $program program on PATH" "$work/err" || fail "no $program: $(said)"
    done
}

# A bounded run of dht11: one that hangs is ended and recorded, and the
# loop tries no more, so that the lock is held a moment, not minutes.
@test "a hung dht11 is ended and recorded" {
    run write 7
    FAKE_HANGS=1 DHT11_READ_TIMEOUT=0.3 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=1 reason=hung
    is "what the writer said" "$(said)" "dht11-textfile: pin 7: hung: dht11-any did not end within 0.3 s: ended"
    # Unset, the bound is the manual page's 5 s.
    FAKE_HANGS=1 run write 7
    assert_recorded status=1 temp=23.0 hum=0.45 success=0 runs=1 reason=hung
    is "what the writer said" "$(said)" "dht11-textfile: pin 7: hung: dht11-any did not end within 5 s: ended"
}

# Nothing to write to: status 3, dht11 never run, nothing left.
@test "no folder" {
    run run_writer 7 "$work/none"
    is "the status" "$status" 3
    is "what the writer said" "$(said)" "dht11-textfile: no folder $work/none (the node exporter's textfile folder; is it installed?)"
    is "the runs of dht11" "$(runs)" ""
}

@test "a lock that cannot be opened" {
    DHT11_LOCK=$work/no-such-folder/lock run write 7
    is "the status" "$status" 3
    is "what the writer said" "$(said)" "dht11-textfile: cannot open the lock $work/no-such-folder/lock"
    is "the runs of dht11" "$(runs)" ""
    is "the folder" "$(ls -A "$metrics")" ""
}

# Per-pin settings as the unit reads them from /etc/default/dht11-textfile-7.
@test "settings room and twice" {
    printf '%s\n' '# the kitchen' 'DHT11_ROOM="the \"big\" kitchen"' 'DHT11_TWICE=yes' >"$work/settings"
    # shellcheck disable=SC1091
    set -a && . "$work/settings" && set +a
    labels='pin="7",room="the \"big\" kitchen"'
    DHT11_SIM_TEMP=19.0 run write 7
    assert_recorded status=0 temp=19.0 hum=0.45 success=1 runs=2 reason=
}

# The room's name, escaped as the text format wants it, read back as it
# was set from every series of the file.
@test "rooms with a backslash or a quote" {
    local room
    for room in 'C:\cellar' 'C:\new' 'the "big" kitchen' 'a\"b'; do
        rm -f "$metrics/dht11-7.prom"
        DHT11_ROOM=$room run write 7
        is "room '$room': the status" "$status" 0
        assert_promtool_takes "$metrics/dht11-7.prom"
        # Each sample's room label, unescaped as the text format says:
        # \\ is \, \" is ", \n a line's end.
        awk '/^dht11_/ {
            at = index($0, "room=\"") + 6; got = ""
            for (i = at; (c = substr($0, i, 1)) != "\""; i++) {
                if (c == "\\") { c = substr($0, ++i, 1); if (c == "n") c = "\n" }
                got = got c
            }
            print got
        }' "$metrics/dht11-7.prom" | sort | uniq -c >"$work/rooms"
        is "room '$room': the rooms read back" "$(cat "$work/rooms")" "     17 $room"
    done
}

@test "a room with a control character refused" {
    DHT11_ROOM=$(printf 'cellar\tone') run write 7
    is "the status" "$status" 2
    is "what the writer said" "$(said)" "dht11-textfile: DHT11_ROOM holds a control character"
    is "the folder" "$(ls -A "$metrics")" ""
}

with_setting() {  # NAME=VALUE COMMAND...: run's subshell keeps it
    export "${1?}"
    shift
    "$@"
}

@test "settings refused" {
    local setting name value wants
    for setting in DHT11_TWICE=1 DHT11_LOCK_WAIT=1s DHT11_READ_TIMEOUT=5s DHT11_READ_TIMEOUT=. \
        DHT11_READ_TIMEOUT=1.2.3 DHT11_READ_TIMEOUT=-1 DHT11_READ_TIMEOUT=0x10 \
        DHT11_PROGRAM=python3 DHT11_PROGRAM=/usr/bin/dht11 DHT11_PROGRAM=dht11-sim "DHT11_PROGRAM=touch $work/ran"; do
        name=${setting%%=*} value=${setting#*=}
        case $name in
            DHT11_TWICE) wants="yes or no" ;;
            DHT11_PROGRAM) wants="dht11-any or dht11" ;;
            *) wants="a number of seconds" ;;
        esac
        run with_setting "$setting" write 7
        is "$setting: the status" "$status" 2
        is "$setting: what the writer said" "$(said)" "dht11-textfile: $name is $wants, not '$value'"
        is "$setting: the runs of dht11" "$(runs)" ""
    done
    is "the folder" "$(ls -A "$metrics")" ""
    [ ! -e "$work/ran" ] || fail "a setting ran a command"
}

@test "twice no" {
    DHT11_TWICE=no run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
}

@test "usage errors" {
    local args
    for args in "" "7 $metrics extra" "--twice"; do
        # shellcheck disable=SC2086
        run run_writer $args
        is "usage '$args': the status" "$status" 2
        is "usage '$args': what the writer said" "$(said)" 'usage: dht11-textfile [--twice] PIN [FOLDER]'
    done
}

# Ended as it writes the file (a stop, a shutdown): the old file or the new
# one whole, the attempt recorded once at most, no temporary file left.
@test "a stop while the file is written" {
    local at before
    for at in chmod mv; do
        rm -f "$metrics/dht11-7.prom" "$work/term-sent"
        FAKE_NOW=1000 run write 7
        before=$(cat "$metrics/dht11-7.prom")
        FAKE_TERM_AT=$at FAKE_TERM_SENT=$work/term-sent FAKE_NOW=1060 FAKE_INVALID_FIRST=99 run write 7
        [ -e "$work/term-sent" ] || fail "at $at: no stop sent"
        [ "$status" != 0 ] || fail "at $at: status 0"
        assert_no_temporary_file
        assert_promtool_takes "$metrics/dht11-7.prom"
        if [ "$(cat "$metrics/dht11-7.prom")" != "$before" ]; then
            is "at $at: the attempts" "$(metric dht11_reading_attempts_total)" 2
            is "at $at: the attempt's time" "$(metric dht11_last_attempt_timestamp_seconds)" 1060
            is "at $at: the failure's reason" "$(failed_for)" invalid_data
            is "at $at: the file's lines" "$(wc -l <"$metrics/dht11-7.prom")" 33
        fi
    done
}

# Each failed attempt says why in one line of the writer's own, last: the
# pin, the reason and the program's last line (or the writer's word on
# it); a reading says nothing.
@test "a failed attempt says why in one line" {
    local settings args want
    while IFS='|' read -r settings args want; do
        eval "$settings run write $args"
        is "$settings $args: the writer's last line" "$(tail -n 1 "$work/err")" "$want"
        is "$settings $args: the writer's lines" "$(grep -c '^dht11-textfile:' "$work/err")" "$([ -n "$want" ] && echo 1 || echo 0)"
    done <<'CASES'
FAKE_INVALID_FIRST=2|07|
FAKE_INVALID_FIRST=99|07|dht11-textfile: pin 7: invalid_data: Invalid Data!!
DHT11_PROGRAM=dht11 DHT11_SIM_POLL_US=6|7|dht11-textfile: pin 7: zero_reading: Temp = 0.0 *C, Hum = 0.0 %
FAKE_SILENT=1|7|dht11-textfile: pin 7: no_reading: dht11-any printed no line
DHT11_SIM_SETUP_FAIL=access|7|dht11-textfile: pin 7: setup: wiringPi's message above
FAKE_TEMPS='21.0 21.128'|--twice 7|dht11-textfile: pin 7: disagreeing: Temp = 21.0 *C, Hum = 45.0 %, then Temp = 21.128 *C, Hum = 45.0 %
CASES
}

# A misspelt setting is told, not ignored: each unknown DHT11_ name in one
# line, status 2, nothing run nor written. The board's, the tests' and the
# publisher's names are not the writer's to refuse.
@test "unknown DHT11_ settings refused, each named" {
    DHT11_ROM=kitchen run write 7
    is "DHT11_ROM: the status" "$status" 2
    is "DHT11_ROM: what the writer said" "$(said)" "dht11-textfile: DHT11_ROM is not a setting of the writer's (man dht11-textfile)"
    is "DHT11_ROM: the runs of dht11" "$(runs)" ""
    is "DHT11_ROM: the folder" "$(ls -A "$metrics")" ""
    DHT11_ROM=kitchen DHT11_twice=yes DHT11_ROOM=kitchen run write 7
    is "two unknown: the status" "$status" 2
    is "two unknown: what the writer said" "$(said | sort)" "dht11-textfile: DHT11_ROM is not a setting of the writer's (man dht11-textfile)
dht11-textfile: DHT11_twice is not a setting of the writer's (man dht11-textfile)"
    DHT11_SIM_SEED=1 DHT11_TEST_CASE=1 DHT11_MQTT_HOST=broker.home DHT11_MQTT_PORT=1883 DHT11_MQTT_CAFILE=/none \
        DHT11_MQTT_USER=pi DHT11_MQTT_PASSWORD_FILE=/none DHT11_MQTT_PREFIX=ha run write 7
    assert_recorded status=0 temp=23.0 hum=0.45 success=1 runs=1 reason=
    is "the others' names: what the writer said" "$(said)" ""
}

# The reasons the file's series carry, in order, are the table's; the
# code sets none that the table lacks, and the table holds none that the
# code never sets.
reasons_disagree() {  # WRITER: prints what disagrees
    local table set
    table=$(table_reasons "$1" | sort)
    set=$(sed "/^reason_table=/,/^EOF$/d" "$1" | grep -o 'reason=[a-z_][a-z_]*' | sed 's/^reason=//' | sort -u)
    [ -n "$table" ] || echo "no reason_table in $1"
    [ "$table" = "$set" ] || echo "the table's reasons: $(echo "$table" | tr '\n' ' '); the code's: $(echo "$set" | tr '\n' ' ')"
}

@test "the file's reasons are the writer's table" {
    run write 7
    is "the file's reasons" "$(sed -n 's/^dht11_last_attempt_failure_reason{.*,reason="\(.*\)"} [01]$/\1/p' "$metrics/dht11-7.prom")" \
        "$(table_reasons "$writer")"
    is "what disagrees" "$(reasons_disagree "$writer")" ""
    local plant
    for plant in 's/reason=busy/reason=lock_busy/' '/^setup /a cold the sensor was too cold'; do
        sed "$plant" "$writer" >"$work/planted"
        ! cmp -s "$writer" "$work/planted" || fail "planted nothing: $plant"
        [ -n "$(reasons_disagree "$work/planted")" ] || fail "a writer planted with $plant passes"
    done
}

# --help: one screen, its first line the usage line of a usage error, and
# the exit statuses the manual page gives; --version the project's.
help_disagrees() {  # WRITER PAGE CMAKELISTS: prints what disagrees
    local help usage statuses page_statuses version
    help=$(sh "$1" --help) || echo "--help: status $?"
    usage=$(sh "$1" 2>&1 >/dev/null)
    [ "$(printf '%s\n' "$help" | head -n 1)" = "$usage" ] || echo "--help does not start with the usage line: $usage"
    [ "$(printf '%s\n' "$help" | wc -l)" -le 24 ] || echo "--help is longer than a screen"
    [ "$(printf '%s\n' "$help" | awk 'length > 80' | wc -l)" = 0 ] || echo "--help is wider than 80 columns"
    printf '%s\n' "$help" | grep -qxF 'Full documentation: man dht11-textfile' || echo "--help names no man page"
    statuses=$(printf '%s\n' "$help" | sed -n 's/^  \([0-9]\)  .*/\1/p' | tr '\n' ' ')
    page_statuses=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /s/^\.B \([0-9]\)$/\1/p' "$2" | tr '\n' ' ')
    [ "$statuses" = "$page_statuses" ] || echo "--help's exit statuses: $statuses; the page's: $page_statuses"
    version=$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9.]*\)$/\1/p' "$3")
    [ "$(sh "$1" --version)" = "dht11-textfile $version" ] || echo "--version: $(sh "$1" --version), the project's $version"
    [ "$(sh "$1" -h)" = "$help" ] && [ "$(sh "$1" -v)" = "$(sh "$1" --version)" ] || echo "-h or -v is not --help or --version"
}

@test "help and version" {
    local top=$DHT11_SOURCE_DIR
    run run_writer --help
    is "--help: the status" "$status" 0
    is "--help: what the writer said" "$(said)" ""
    run run_writer --version
    is "--version: the status" "$status" 0
    is "what disagrees" "$(help_disagrees "$writer" "$top/docs/dht11-textfile.1" "$top/CMakeLists.txt")" ""
    local plant file
    for plant in "page /^\.SH FILES$/i .TP\n.B 4\nmore." "cmake s/^    VERSION .*/    VERSION 9.9.9/" \
        "writer /^  3  /d" "writer s/^  --twice .*/&, against the few wrong yet valid readings of a Zero/" "writer s/^    -v | --version)/    --version)/" "writer s/^usage: dht11-textfile \[--twice\] PIN \[FOLDER\]$/usage: dht11-textfile PIN/"; do
        cp "$writer" "$work/writer" && cp "$top/docs/dht11-textfile.1" "$work/page" && cp "$top/CMakeLists.txt" "$work/cmake"
        cp "$(dirname "$writer")/read_dht11.sh" "$work/"
        file=$work/${plant%% *}
        sed -i "${plant#* }" "$file"
        ! cmp -s "$file" "$([ "${plant%% *}" = page ] && echo "$top/docs/dht11-textfile.1" || { [ "${plant%% *}" = cmake ] && echo "$top/CMakeLists.txt"; } || echo "$writer")" ||
            fail "planted nothing: $plant"
        [ -n "$(help_disagrees "$work/writer" "$work/page" "$work/cmake")" ] || fail "a tree planted with $plant passes"
    done
}
