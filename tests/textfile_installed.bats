#!/usr/bin/env bats
# shellcheck disable=SC2016,SC2034,SC2154 # the helpers set and read work, metrics, pin, labels..., and quoted scripts are run by sh
# dht11-textfile as cmake --install leaves it (finding the loop in
# ../share/dht11, and dht11 beside it, reading the board that stands in for
# libwiringPi.so), writing its default folder: in a mount namespace of its
# own, on a small filesystem of its own over /var/lib. Root. Settings:
#   DHT11_TEST_BUILD_DIR  the build to install (one with dht11 on the board)

load textfile_helpers

folder=/var/lib/prometheus/node-exporter
file=$folder/dht11-7.prom

setup_file() {
    [ "$(id -u)" = 0 ] || return 0
    local work=$BATS_FILE_TMPDIR
    DESTDIR=$work/root cmake --install "$DHT11_TEST_BUILD_DIR" --prefix /usr >/dev/null
    # The small filesystem, which each command inside sees as /var/lib. A
    # namespace kept in a file and entered with nsenter would not do: entering
    # it leaves a chroot (CI's fresh root) for the machine's own root.
    mkdir "$work/var-lib" && mount -t tmpfs -o size=64k,mode=0755 dht11-test "$work/var-lib" && mkdir -p "$work/var-lib${folder#/var/lib}"
}

teardown_file() {
    umount "$BATS_FILE_TMPDIR/var-lib" 2>/dev/null || :
}

# COMMAND... in a mount namespace of its own, with that filesystem on /var/lib.
inside() {
    unshare --mount --propagation private sh -c 'mount --bind "$1" /var/lib && shift && exec "$@"' sh "$BATS_FILE_TMPDIR/var-lib" "$@"
}

# The installed writer, in the namespace, the board standing in for
# libwiringPi.so where the system would look.
installed() {
    local root=$BATS_FILE_TMPDIR/root
    PATH=$root/usr/bin:$fakes:/usr/bin:/bin LD_LIBRARY_PATH=$DHT11_TEST_BUILD_DIR/board-lib \
        inside "$root/usr/bin/dht11-textfile" "$@" 2>"$work/err"
}

served() { inside sed -n "s/^$1{pin=\"7\"} //p" $file; }

@test "installed tree on its default folder" {
    [ "$(id -u)" = 0 ] || skip "not root"
    getent passwd prometheus >/dev/null || skip "no prometheus user (package prometheus-node-exporter)"
    # umask 077 and an unwritable TMPDIR on another filesystem: the file is
    # still whole, readable by the exporter's own user, and renamed in place.
    (umask 077 && TMPDIR=/proc installed 7) || fail "no reading: $(said)"
    local text
    text=$(inside runuser -u prometheus -- cat $file) || fail "the prometheus user cannot read $file"
    case $text in *'dht11_temperature_celsius{pin="7"} 23.0'*) ;; *) fail "$file holds: $text" ;; esac
    is "the folder" "$(inside ls -A $folder)" dht11-7.prom

    # A failed attempt keeps the reading's time while the attempt's moves on.
    local read_at
    read_at=$(served dht11_reading_timestamp_seconds)
    until [ "$(date +%s)" -gt "$read_at" ]; do /bin/sleep 0.1; done
    DHT11_SIM_PIN=none run installed 7
    is "no sensor: the status" "$status" 1
    is "the reading's time" "$(served dht11_reading_timestamp_seconds)" "$read_at"
    [ "$(served dht11_last_attempt_timestamp_seconds)" -gt "$read_at" ] || fail "the attempt's time did not move"
    is "no sensor: the success" "$(served dht11_last_attempt_success)" 0

    # A refused pin: status 2, nothing recorded.
    run installed 40
    is "pin 40: the status" "$status" 2
    inside test ! -e $folder/dht11-40.prom || fail "pin 40 left a file"
    # Usage errors: 2.
    run installed
    is "no pin: the status" "$status" 2
    run installed 7 $folder more
    is "three arguments: the status" "$status" 2

    # A good reading that cannot be written (the filesystem full): status
    # 3, the old file whole, no temporary file left.
    local before
    before=$(inside cat $file)
    inside dd if=/dev/zero of=/var/lib/filler bs=4k 2>/dev/null || :
    run installed 7
    is "a full filesystem: the status" "$status" 3
    is "a full filesystem: what the writer said" "$(said)" "dht11-textfile: cannot write $file"
    is "a full filesystem: the file" "$(inside cat $file)" "$before"
    is "a full filesystem: the folder" "$(inside ls -A $folder)" dht11-7.prom
}
