# shellcheck disable=SC2016,SC1003 # blocks' lines, quoted as they stand
# tests/block.sh, the one reader of the docs' marked blocks.
load /usr/lib/bats/bats-support/load
load /usr/lib/bats/bats-assert/load

setup() {
    doc=$BATS_TEST_TMPDIR/doc.md
}
block() { sh "$DHT11_SOURCE_DIR/tests/block.sh" "$doc" "$@"; }

@test "prints the block after its marker as it stands" {
    printf '%s\n' 'Prose.' '<!-- run me -->' '```sh' '  echo "$HOME" \' "    'a\\b'   # a comment" '```' 'after' >"$doc"
    run block 'run me'
    assert_success
    assert_output "$(printf '%s\n' '  echo "$HOME" \' "    'a\\b'   # a comment")"
}

@test "prints every block after the same marker in order and no other" {
    printf '%s\n' '```sh' 'not marked' '```' '<!-- run me -->' '```' 'one' '```' 'between' \
        '<!-- run me too -->' '```sh' 'other marker' '```' '<!-- run me -->' '```yaml' 'two' '```' >"$doc"
    run block 'run me'
    assert_success
    assert_output "$(printf '%s\n' one two)"
}

@test "fails where the marker is missing or not a line of its own" {
    printf '%s\n' 'see <!-- run me --> here' '```sh' 'x' '```' >"$doc"
    run block 'run me'
    assert_failure
    assert_output "block: $doc: no line \"<!-- run me -->\""
}

@test "prints the table after its marker up to its end" {
    printf '%s\n' '<!-- run me -->' '| a | b |' '|---|---|' '| `x` | 1 |' 'after' '| not | this |' >"$doc"
    run block 'run me'
    assert_success
    assert_output "$(printf '%s\n' '| a | b |' '|---|---|' '| `x` | 1 |')"
}

@test "fails where neither a fenced block nor a table follows the marker" {
    printf '%s\n' '<!-- run me -->' 'prose' '```sh' 'x' '```' >"$doc"
    run block 'run me'
    assert_failure
    assert_output "block: $doc: line 2: no fenced block or table after the marker"
}

@test "fails where the block is not closed" {
    printf '%s\n' '<!-- run me -->' '```sh' 'x' >"$doc"
    run block 'run me'
    assert_failure
    assert_output --partial 'is not closed'
}
