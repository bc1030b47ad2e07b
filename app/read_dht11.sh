# dht11's retry loop for scripts: . /usr/share/dht11/read_dht11.sh
# Each function runs in a subshell: right under set -e, and it leaves no
# variable behind in the caller's shell. DHT11_PROGRAM names the program
# that reads: dht11-any (unset or empty: it reads right on every Pi) or
# dht11 (a Pi 1's); any other is refused with status 2, and nothing run.
read_dht11() (
    case ${DHT11_PROGRAM:-dht11-any} in
        dht11-any | dht11) program=${DHT11_PROGRAM:-dht11-any} ;;
        *) echo "read_dht11: DHT11_PROGRAM is dht11-any or dht11, not '$DHT11_PROGRAM'" >&2; return 2 ;;
    esac
    tries=0
    while :; do
        status=0
        out=$(read_dht11_run "$program" "$1") || status=$?
        line=$(printf '%s\n' "$out" | tail -n 1)   # the result: wiringPi's debug lines come first
        case "$status:$line" in
            "0:Temp = 0.0 *C, Hum = 0.0 %") ;;    # polls too slow: not a reading
            0:*) printf '%s\n' "$line"; return 0 ;;
            "1:Invalid Data!!") ;;
            *) return "$status" ;;                # set-up failed, a refused pin, ...
        esac
        tries=$((tries + 1))
        [ "$tries" -lt 5 ] || return 1
        sleep 2
    done
)

# One run of the program on the pin (dht11-textfile puts a bounded one in
# its place).
read_dht11_run() { "$1" "$2"; }

# A reading only when two taken in a row agree (dht11's wrong-but-valid ones on a Zero).
read_dht11_twice() (
    a=$(read_dht11 "$1") && sleep 2 && b=$(read_dht11 "$1") && [ "$a" = "$b" ] && printf '%s\n' "$a"
)
