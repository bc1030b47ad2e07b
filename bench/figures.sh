#!/usr/bin/env bash
# The docs' figures that are the simulated board's: dht11_window writes the
# tables, the plots' data and the phrases the prose quotes; this holds the
# docs to them, or writes them in. Each table is the body of a block of
# docs/figures.md or README.md between `<!-- bench: NAME -->` and
# `<!-- end bench -->`; the plots' data lies beside the plots, in docs/.
#   figures.sh check TREE DHT11_WINDOW FOLDER  the sweeps into FOLDER, then
#                                              compare (the lint test)
#   figures.sh compare TREE FOLDER             fails where TREE's blocks,
#                                              plot data or prose differ
#                                              from FOLDER's
#   figures.sh write TREE DHT11_WINDOW FOLDER  the sweeps, then the blocks
#                                              and data written into TREE
#   figures.sh plot TREE OUT                   draws TREE's plots from its
#                                              data into OUT (gnuplot)
# Sourced, it only defines the block helpers (bench/run.sh).
set -euo pipefail
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

block_file() { [ "$1" = readme-boards ] && echo README.md || echo docs/figures.md; }
# The body of block NAME in FILE, as committed.
committed() {  # FILE NAME
    awk -v name="$2" '$0 == "<!-- end bench -->" { inside = 0 } inside { print } $0 == "<!-- bench: " name " -->" { inside = 1 }' "$1"
}
# FILE with block NAME's body replaced by the file BODY.
write_block() {  # FILE NAME BODY
    grep -qxF "<!-- bench: $2 -->" "$1" || { echo "figures: $1 has no block $2" >&2; return 1; }
    awk -v name="$2" -v body="$3" '
        $0 == "<!-- end bench -->" && inside { inside = 0 }
        !inside { print }
        $0 == "<!-- bench: " name " -->" { inside = 1; while ((getline line < body) > 0) print line }' "$1" >"$1.new"
    mv "$1.new" "$1"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

tables="boards readme-boards window start-high preempt"
data="boards.dat decode-window.dat"
prose="boards.prose window.prose"

simulate() {  # DHT11_WINDOW FOLDER: the four sweeps side by side
    rm -rf "$2" && mkdir -p "$2"
    local pids=() failed=0
    for sweep in boards window start-high preempt; do
        "$1" "$sweep" "$2" & pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    return "$failed"
}

compare() {  # TREE FOLDER
    local drift=0 name file
    for name in $tables; do
        file=$(block_file "$name")
        if ! diff -u --label "$file ($name), committed" --label "the sweep" \
            <(committed "$1/$file" "$name") "$2/$name.md" >&2; then drift=1; fi
    done
    for name in $data; do
        diff -u --label "docs/$name, committed" --label "the sweep" "$1/docs/$name" "$2/$name" >&2 || drift=1
    done
    # Each sweep's quotes, none missing: a check of no phrases cannot fail.
    for name in $prose; do
        [ -s "$2/$name" ] || { echo "figures: the sweep quoted nothing: no $2/$name" >&2; drift=1; }
    done
    # shellcheck disable=SC2086 # $prose, a list of names
    while IFS=$'\t' read -r file phrase; do
        grep -qF -- "$phrase" "$1/$file" || { echo "figures: $file should say: $phrase" >&2; drift=1; }
    done < <(cd "$2" && cat -- $prose 2>/dev/null)
    if [ "$drift" -ne 0 ]; then
        echo "figures: the docs differ from the simulated board; bash bench/run.sh writes the tables and data (the prose by hand)" >&2
        return 1
    fi
    echo "figures: every simulated table, plot's data and quoted figure holds"
}

case ${1:-} in
    check) simulate "$3" "$4" && compare "$2" "$4" ;;
    compare) compare "$2" "$3" ;;
    write)
        simulate "$3" "$4"
        for name in $tables; do write_block "$2/$(block_file "$name")" "$name" "$4/$name.md"; done
        for name in $data; do cp "$4/$name" "$2/docs/$name"; done
        compare "$2" "$4"
        ;;
    plot)
        command -v gnuplot >/dev/null || { echo "figures: no gnuplot (bash cmake/setup.sh suite installs it)" >&2; exit 77; }
        mkdir -p "$3"
        gnuplot -e "docs='$2/docs'; out='$3'" "$bench/plots.gp"
        for plot in decode-window boards; do
            [ -s "$3/$plot.png" ] || { echo "figures: gnuplot drew no $3/$plot.png" >&2; exit 1; }
        done
        ;;
    *) echo "usage: figures.sh check|write TREE DHT11_WINDOW FOLDER | compare TREE FOLDER | plot TREE OUT" >&2; exit 2 ;;
esac
