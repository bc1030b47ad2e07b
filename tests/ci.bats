# shellcheck disable=SC2016 # sed scripts and expected lines, quoted as they stand
# .ci/run, run on a small tree of its own with a minroot.sh that logs what
# it is asked and runs nothing: it runs the README's marked block, line by
# line, each with CI set and no input, fails where the run left the root's
# /tmp otherwise than it found it, and removes its root however it ends.
# Each planted copy of .ci/run must fail the case that holds it.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    tree=$BATS_TEST_TMPDIR/tree
    mkdir -p "$tree/.ci" "$tree/tests"
    cp "$DHT11_SOURCE_DIR/.ci/run" "$tree/.ci/run"
    cp "$DHT11_SOURCE_DIR/tests/block.sh" "$tree/tests/block.sh"
    log=$BATS_TEST_TMPDIR/log
    export DHT11_TEST_CI_LOG=$log
    # A fake tests/minroot.sh: a line a call; a root whose /tmp holds an
    # entry already; a command that says "fails" fails, one that says
    # "hangs" lasts while its root is there (and the case goes on), one
    # that says "leaves" leaves a folder in the root's /tmp and one that
    # says "takes" removes the entry there.
    cat >"$tree/tests/minroot.sh" <<'FAKE'
#!/bin/sh
what=$1 root=$2
shift 2
case $what in
    create)
        echo create >>"$DHT11_TEST_CI_LOG"; echo "$root" >>"$DHT11_TEST_CI_LOG.roots"
        mkdir -p "$root/tmp/.X11-unix"
        ;;
    remove) echo remove >>"$DHT11_TEST_CI_LOG"; rm -rf "$root" ;;
    run)
        line="run $(readlink /proc/$$/fd/0)"
        for word in "$@"; do line="$line | $word"; done
        echo "$line" >>"$DHT11_TEST_CI_LOG"
        case $* in
            *fails*) exit 1 ;;
            *hangs*) while [ -d "$root" ] && [ ! -e "$DHT11_TEST_CI_LOG.done" ]; do sleep 0.1; done ;;
            *leaves*) mkdir "$root/tmp/tmp.password" ;;
            *takes*) rmdir "$root/tmp/.X11-unix" ;;
        esac
        ;;
esac
FAKE
    # Blocks before and after the marked one, which .ci/run must not run.
    readme 'first   # a comment' 'second command'
    : >"$BATS_TEST_TMPDIR/input"
}

# What a planted copy left: its roots, and a command still hanging.
teardown() {
    touch "$log.done"
    [ ! -e "$log.roots" ] || xargs rm -rf <"$log.roots"
}

readme() {  # FIRST SECOND: the marked block's two lines
    printf '%s\n' '# A tree' '```sh' 'echo not this' '```' '<!-- newcomer: run by .ci/run in a fresh root -->' \
        '```sh' "$1" "$2" '```' '```sh' 'echo nor this' '```' >"$tree/README.md"
}

# .ci/run's own case, as a function a planted copy must fail.
ci() { bash "$tree/.ci/run" <"$BATS_TEST_TMPDIR/input" >"$BATS_TEST_TMPDIR/said" 2>&1; }
root_left() { [ -e "$(tail -n 1 "$log.roots")" ]; }  # the last run's

runs_the_marked_block() {
    ci || { cat "$BATS_TEST_TMPDIR/said"; return 1; }
    [ "$(cat "$log")" = "$(printf '%s\n' create \
        'run /dev/null | env | CI=true | bash | -c | cd /dht11 && first   # a comment' \
        'run /dev/null | env | CI=true | bash | -c | cd /dht11 && second command' remove)" ] ||
        { echo "asked:"; cat "$log"; return 1; }
    ! root_left
}

removes_the_root_when_a_command_fails() {
    readme 'this fails' 'never run'
    ! ci || { echo "a failing command passed"; return 1; }
    if [ "$(tail -n 2 "$log" | head -n 1)" != 'run /dev/null | env | CI=true | bash | -c | cd /dht11 && this fails' ] ||
        [ "$(tail -n 1 "$log")" != remove ]; then
        echo "asked:"; cat "$log"; return 1
    fi
    ! root_left || { echo "a root is left"; return 1; }
}

removes_the_root_when_interrupted() {
    readme 'this hangs' 'never run'
    bash "$tree/.ci/run" <"$BATS_TEST_TMPDIR/input" >"$BATS_TEST_TMPDIR/said" 2>&1 &
    local ci=$! i=0 status=0
    until grep -q hangs "$log" 2>/dev/null || [ $i -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
    kill -TERM "$ci"
    wait "$ci" || status=$?
    [ "$status" != 0 ] || { echo "ended by TERM, .ci/run passed"; return 1; }
    [ "$(tail -n 1 "$log")" = remove ] || { echo "asked:"; cat "$log"; return 1; }
    ! root_left || { echo "a root is left"; return 1; }
}

# A run that left the root's /tmp changed fails, naming what it left or
# took, and its root goes all the same.
fails_on_what_it_left_in_tmp() {
    local row
    for row in 'this leaves|left in the root'"'"'s /tmp: tmp.password; took from it: nothing' \
        'this takes|left in the root'"'"'s /tmp: nothing; took from it: .X11-unix'; do
        readme "${row%%|*}" 'second command'
        ! ci || { echo "${row%%|*}: passed"; return 1; }
        grep -qF "ci: the run ${row#*|}" "$BATS_TEST_TMPDIR/said" || { echo "${row%%|*}, said:"; cat "$BATS_TEST_TMPDIR/said"; return 1; }
        [ "$(tail -n 1 "$log")" = remove ] || { echo "asked:"; cat "$log"; return 1; }
        ! root_left || { echo "a root is left"; return 1; }
    done
}

plant() {  # SED-SCRIPT: .ci/run changed, the change checked to change it
    sed -i "$1" "$tree/.ci/run"
    ! cmp -s "$tree/.ci/run" "$DHT11_SOURCE_DIR/.ci/run"
}

@test "runs the marked block line by line with CI set and no input" {
    run runs_the_marked_block
    assert_success
}

@test "removes its root when a command fails" {
    run removes_the_root_when_a_command_fails
    assert_success
}

@test "removes its root when interrupted" {
    run removes_the_root_when_interrupted
    assert_success
}

@test "fails on what the run left in or took from the root's /tmp" {
    run fails_on_what_it_left_in_tmp
    assert_success
}

@test "a copy that reads every sh block fails" {
    plant 's|^commands=.*|commands=$(awk '"'"'/^```sh$/ { i = 1; next } /^```/ { i = 0 } i'"'"' "$top/README.md")|'
    run runs_the_marked_block
    assert_failure
}

@test "a copy that drops CI=true fails" {
    plant 's/env CI=true /env /'
    run runs_the_marked_block
    assert_failure
}

@test "a copy that hands the commands its input fails" {
    plant 's| </dev/null &$| \&|'
    run runs_the_marked_block
    assert_failure
}

@test "a copy that never removes its root fails" {
    plant '/remove "$root"/d'
    run removes_the_root_when_a_command_fails
    assert_failure
    run removes_the_root_when_interrupted
    assert_failure
}

@test "a copy that never looks at the root's /tmp fails" {
    plant 's/^if \[ "\$tmp_after" != "\$tmp_before" \]; then$/if false; then/'
    run fails_on_what_it_left_in_tmp
    assert_failure
}
