#!/bin/sh
# The one reader of the docs' marked blocks: every fenced block, or table,
# that comes right after a line `<!-- MARKER -->` of FILE, its lines as they
# stand (a fenced block's without its fences), in order. The tests and
# .ci/run run or read what it prints, so that the docs say what is run and
# nothing rewrites it.
#   block.sh FILE MARKER
# Fails, saying why, where FILE has no such marker or a marker is followed
# by neither.
set -eu
[ $# -eq 2 ] || { echo "usage: block.sh FILE MARKER" >&2; exit 2; }
awk -v marker="<!-- $2 -->" -v file="$1" '
    function fail(why) { printf "block: %s: %s\n", file, why > "/dev/stderr"; failed = 1; exit 1 }
    at == "next" {
        if ($0 ~ /^```/) { at = "fenced"; next }
        if ($0 !~ /^\|/) fail("line " NR ": no fenced block or table after the marker")
        at = "table"
    }
    at == "fenced" { if ($0 ~ /^```[[:space:]]*$/) at = ""; else print; next }
    at == "table" { if ($0 ~ /^\|/) { print; next } at = "" }
    $0 == marker { at = "next"; found = 1 }
    END {
        if (failed) exit 1
        if (at == "fenced") fail("a block after \"" marker "\" is not closed")
        if (at == "next") fail("nothing after \"" marker "\"")
        if (!found) fail("no line \"" marker "\"")
    }' "$1"
