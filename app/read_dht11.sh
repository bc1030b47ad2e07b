# dht11's retry loop for scripts: . /usr/share/dht11/read_dht11.sh
# Each function runs in a subshell: right under set -e, and it leaves no
# variable behind in the caller's shell.
read_dht11() (
    tries=0
    while :; do
        status=0
        out=$(dht11 "$1") || status=$?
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

# A reading only when two taken in a row agree (a Zero's wrong-but-valid ones).
read_dht11_twice() (
    a=$(read_dht11 "$1") && sleep 2 && b=$(read_dht11 "$1") && [ "$a" = "$b" ] && printf '%s\n' "$a"
)
