#!/bin/sh
# The one reader of the docs' marked blocks: every fenced block that comes
# right after a line `<!-- MARKER -->` of FILE, its lines as they stand, in
# order. The tests and .ci/run run what it prints, so that the docs say
# what is run and nothing rewrites it.
#   block.sh FILE MARKER
# Fails, saying why, where FILE has no such marker or a marker is not
# followed by a fenced block.
set -eu
[ $# -eq 2 ] || { echo "usage: block.sh FILE MARKER" >&2; exit 2; }
awk -v marker="<!-- $2 -->" -v file="$1" '
    function fail(why) { printf "block: %s: %s\n", file, why > "/dev/stderr"; failed = 1; exit 1 }
    at == "fence" { if ($0 !~ /^```/) fail("line " NR ": no fenced block after the marker"); at = "inside"; next }
    at == "inside" { if ($0 ~ /^```[[:space:]]*$/) at = ""; else print; next }
    $0 == marker { at = "fence"; found = 1 }
    END {
        if (failed) exit 1
        if (at != "") fail("a block after \"" marker "\" is not closed")
        if (!found) fail("no line \"" marker "\"")
    }' "$1"
