# shellcheck disable=SC2016 # sed scripts, quoted as they stand
# tests/minroot.sh with fakes of what it calls on PATH, so that no root is
# made nor mounted: remove ends what runs inside the root and unmounts
# it, deepest first, before it deletes; create carries this machine's
# certificates into the root, as files of its own. Each planted copy must
# fail the case that holds it.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    bin=$BATS_TEST_TMPDIR/bin log=$BATS_TEST_TMPDIR/log root=$BATS_TEST_TMPDIR/root
    mkdir -p "$bin"
    cp "$DHT11_SOURCE_DIR/tests/minroot.sh" "$BATS_TEST_TMPDIR/minroot.sh"
    export DHT11_TEST_LOG=$log DHT11_TEST_ROOT=$root
    : >"$log"
    # The root's mounts, as findmnt lists them among this machine's; each
    # umount, and the rm, logged; rm says whether the planted process
    # (DHT11_TEST_PLANTED) still lives.
    # shellcheck disable=SC2016 # the fakes' own variables
    printf '#!/bin/sh\nprintf "%%s\\n" / /proc "$DHT11_TEST_ROOT/proc" "$DHT11_TEST_ROOT/dev" "$DHT11_TEST_ROOT/dev/pts"\n' >"$bin/findmnt"
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nfor mount; do :; done\necho "umount $mount" >>"$DHT11_TEST_LOG"\n' >"$bin/umount"
    cat >"$bin/rm" <<'FAKE'
#!/bin/sh
state=ended
if stat=$(cat "/proc/${DHT11_TEST_PLANTED:-0}/stat" 2>/dev/null) && [ "$(echo "${stat##*) }" | cut -c 1)" != Z ]; then state=alive; fi
echo "rm $*, the root's process $state" >>"$DHT11_TEST_LOG"
exec /bin/rm "$@"
FAKE
    # The planted process's root is the root (a chroot, without one).
    cat >"$bin/readlink" <<'FAKE'
#!/bin/sh
[ "$1" != "/proc/${DHT11_TEST_PLANTED:-0}/root" ] || [ ! -e "$1" ] || { echo "$DHT11_TEST_ROOT/srv"; exit 0; }
exec /usr/bin/readlink "$@"
FAKE
    # mmdebstrap's root: its certificates folder with Debian's absolute
    # link into it, which must never be written through.
    cat >"$bin/mmdebstrap" <<'FAKE'
#!/bin/sh
for root; do :; done
echo "mmdebstrap $*" >>"$DHT11_TEST_LOG"
mkdir -p "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates"
ln -s /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
FAKE
    chmod +x "$bin"/*
    PATH=$bin:$PATH
}
teardown() {
    [ -z "${DHT11_TEST_PLANTED:-}" ] || kill -KILL "$DHT11_TEST_PLANTED" 2>/dev/null || true
}

minroot() { bash "$BATS_TEST_TMPDIR/minroot.sh" "$@"; }
plant() {  # SED-SCRIPT: the copy changed, the change checked to change it
    sed -i "$1" "$BATS_TEST_TMPDIR/minroot.sh"
    ! cmp -s "$BATS_TEST_TMPDIR/minroot.sh" "$DHT11_SOURCE_DIR/tests/minroot.sh"
}

# A process whose root is the root (as the fake readlink says), started
# here, outside bats's run, so that the case knows it to end it, and
# holding none of bats's output, which bats would wait on.
plant_process() {
    mkdir -p "$root/srv" "$root/proc" "$root/dev/pts"
    sleep 600 >/dev/null 2>&1 3>&- &
    export DHT11_TEST_PLANTED=$!
}
removes_after_ending_and_unmounting() {
    minroot remove "$root" || return 1
    [ "$(cat "$log")" = "$(printf '%s\n' "umount $root/proc" "umount $root/dev/pts" "umount $root/dev" \
        "rm -rf --one-file-system $root, the root's process ended")" ] || { echo "asked:"; cat "$log"; return 1; }
    [ ! -e "$root" ] || { echo "the root is left"; return 1; }
}
carries_the_certificates() {
    minroot create "$root" systemd || return 1
    grep -qx "mmdebstrap --quiet --variant=minbase --include=ca-certificates,systemd bookworm $root" "$log" || { cat "$log"; return 1; }
    # Files of the root's own, the same as this machine's.
    [ -z "$(find "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates" -type l)" ] ||
        { echo "links left in the root:"; find "$root/etc/ssl" -type l; return 1; }
    diff -r /etc/ssl/certs "$root/etc/ssl/certs" || return 1
    [ ! -d /usr/local/share/ca-certificates ] || diff -r /usr/local/share/ca-certificates "$root/usr/local/share/ca-certificates"
}

@test "remove ends the root's processes and unmounts it, deepest first, before it deletes" {
    plant_process
    run removes_after_ending_and_unmounting
    assert_success
}

@test "a copy that deletes first, or leaves the root's processes or mounts, fails" {
    for script in 's/^        end_processes "\$2"$/        :/' 's/^        unmount_all "\$2"$/        :/' \
        '/^        end_processes "\$2"$/{h;d};/^        rm -rf --one-file-system "\$2"$/{p;x}' 's/| sort -r |/| sort |/'; do
        setup
        plant "$script"
        plant_process
        run removes_after_ending_and_unmounting
        assert_failure
        kill -KILL "$DHT11_TEST_PLANTED" 2>/dev/null || true
    done
}

@test "create carries this machine's certificates into the root, as files of its own" {
    [ -d /etc/ssl/certs ] || skip "this machine has no certificates (/etc/ssl/certs)"
    run carries_the_certificates
    assert_success
}

@test "a copy that carries no certificates, or their links, fails" {
    [ -d /etc/ssl/certs ] || skip "this machine has no certificates (/etc/ssl/certs)"
    for script in 's|^        cp -rL /etc/ssl/certs .*|        :|' 's|cp -rL /etc/ssl/certs|cp -r /etc/ssl/certs|' \
        's|^        rm -rf "\$root/etc/ssl/certs"$|        :|'; do
        rm -rf "$root"
        setup
        plant "$script"
        run carries_the_certificates
        assert_failure
    done
}
