#!/usr/bin/env bash
# Every derived figure or table of the docs lies in a marked block, and
# this is the one diff that holds them: a block's body, as committed, is
# what its generator wrote, or, for the program's block, within the
# tolerances the bench wrote beside its rows. A block lies between
# `<!-- bench: NAME -->` and `<!-- end bench -->`, in a manual page between
# `.\" bench: NAME` and `.\" end bench`; the prose around it is free.
# dht11_docs writes the simulated board's blocks and the plots' data;
# bench/run.sh the program's block.
#   figures.sh check TREE DHT11_DOCS FOLDER    the simulated blocks into
#                                              FOLDER, then compare (the
#                                              lint test)
#   figures.sh compare TREE FOLDER [NAME...]   fails where TREE's blocks
#                                              (default: the simulated
#                                              ones) or plot data differ
#                                              from FOLDER's
#   figures.sh write TREE DHT11_DOCS FOLDER    the simulated blocks and
#                                              data written into TREE
#   figures.sh plot TREE OUT                   draws TREE's plots from its
#                                              data into OUT (gnuplot), and
#                                              fails where TREE's own differ
#   figures.sh fleet TREE FIGURES...           records fleet runs' figures
#                                              (tests/fleet.sh run) in
#                                              docs/fleet.dat, each run in
#                                              place of one of its Pis and
#                                              factor, and writes the block
#   figures.sh blocks                          each block's name and file
# Sourced, it only defines the block helpers (bench/run.sh).
set -euo pipefail
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Each block and the file it lies in. All but `program` are the simulated
# board's, written by dht11_docs, but `contents`, the package's files as
# tests/checks/package/files.sh holds the install to them, and
# `textfile-defaults-man`, the writer's defaults as app/dht11-textfile sets
# them, and `textfile-reasons` and `textfile-reasons-man`, its failure
# reasons as its table has them, and `loop` and `loop-man`, the retry loop
# as the package ships it,
# and `fleet`, the fleet runs' figures as docs/fleet.dat records them.
blocks='program docs/figures.md
readme-boards README.md
probe README.md
exit-statuses README.md
contents README.md
loop README.md
boards docs/figures.md
window docs/figures.md
thresholds docs/figures.md
start-high docs/figures.md
preempt docs/figures.md
profiles docs/board.md
aliases docs/board.md
levels docs/board.md
settings docs/board.md
board-examples docs/board.md
development-examples docs/development.md
probe-man docs/dht11-probe.1
exit-statuses-man docs/dht11.1
exit-statuses-any-man docs/dht11-any.1
textfile-defaults-man docs/dht11-textfile.1
textfile-reasons README.md
textfile-reasons-man docs/dht11-textfile.1
loop-man docs/dht11.1
fleet docs/fleet.md'
simulated=$(awk '$1 != "program" { print $1 }' <<<"$blocks" | paste -sd ' ' -)
block_file() { awk -v name="$1" '$1 == name { print $2 }' <<<"$blocks"; }
# A manual page's markers are roff comments; anything else's, HTML ones.
opening() { case $1 in *.[1-9]) echo ".\\\" bench: $2" ;; *) echo "<!-- bench: $2 -->" ;; esac; }
closing() { case $1 in *.[1-9]) echo '.\" end bench' ;; *) echo '<!-- end bench -->' ;; esac; }

# The body of block NAME in FILE, as committed.
committed() {  # FILE NAME
    # The markers through the environment: awk -v would read roff's \" as ".
    open=$(opening "$1" "$2") ending=$(closing "$1") awk \
        '$0 == ENVIRON["ending"] { inside = 0 } inside { print } $0 == ENVIRON["open"] { inside = 1 }' "$1"
}
# FILE with block NAME's body replaced by the file BODY.
write_block() {  # FILE NAME BODY
    local open
    open=$(opening "$1" "$2")
    grep -qxF -- "$open" "$1" || { echo "figures: $1 has no block $2" >&2; return 1; }
    # A block never closed would take the rest of the doc with it: refused.
    open=$open ending=$(closing "$1") awk -v body="$3" '
        $0 == ENVIRON["ending"] && inside { inside = 0 }
        !inside { print }
        $0 == ENVIRON["open"] { inside = 1; while ((getline line < body) > 0) print line }
        END { exit inside }' "$1" >"$1.new" ||
        { rm -f "$1.new"; echo "figures: $1's block $2 has no end" >&2; return 1; }
    mv "$1.new" "$1"
}

# The program's block against ROWS: a tab-separated line a row, as
# bench/run.sh writes them. Cell by cell: the figure's words, the tolerance
# and the goal as they are; the measured cell's words the same and each of
# its numbers within the row's tolerance; and the figure, as measured,
# meets its goal.
program_header=$'| figure | measured | held to | goal |\n|---|---|---|---|'
judge_rows() {  # ROWS FILE NAME
    local drift=0 body
    body=$(committed "$2" "$3")  # held here, not in a file of /tmp
    [ "$(printf '%s\n' "$body" | head -n 2)" = "$program_header" ] ||
        { echo "figures: $2's $3 block does not start with" "$program_header" >&2; return 1; }
    awk -F '\t' -v file="$2" '
        function numbers(text, out,   n) {
            n = 0
            while (match(text, /[0-9]+(\.[0-9]+)?/)) { out[++n] = substr(text, RSTART, RLENGTH) + 0; text = substr(text, RSTART + RLENGTH) }
            return n
        }
        function words(text) { gsub(/[0-9]+(\.[0-9]+)?/, "#", text); return text }
        function cells(line, out,   n) {
            sub(/^\| /, "", line); sub(/ \|$/, "", line)
            return split(line, out, / \| /)
        }
        function shown(figure, measured, tolerance, goal) { return "| " figure " | " measured " | " tolerance " | " goal " |" }
        function say(what) { printf "figures: %s: %s\n", file, what; drift = 1 }
        NR == FNR {
            rows = FNR; figure[FNR] = $1; measured[FNR] = $2; tolerance[FNR] = $3; goal[FNR] = $4
            kind[FNR] = $5; limit[FNR] = $6; value[FNR] = $7
            if ($3 == "exact") share[FNR] = 0
            else if ($3 == "not held") share[FNR] = -1
            else if ($3 ~ /^[0-9.]+ %$/) share[FNR] = $3 / 100
            else say("row \"" $1 "\" has no tolerance the check knows: " $3)
            next
        }
        {
            now = shown(figure[FNR], measured[FNR], tolerance[FNR], goal[FNR])
            if (FNR > rows) { say("a row the bench does not measure:\n    " $0); next }
            n = cells($0, was)
            bad = n != 4 || was[1] != figure[FNR] || was[3] != tolerance[FNR] || was[4] != goal[FNR] ||
                  words(was[2]) != words(measured[FNR])
            if (!bad && share[FNR] >= 0) {
                count = numbers(was[2], a); numbers(measured[FNR], b)
                for (i = 1; i <= count; i++)
                    if ((a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) > share[FNR] * (a[i] > b[i] ? a[i] : b[i])) bad = 1
            }
            if (bad) say("says\n    " $0 "\n  the bench measures\n    " now)
        }
        END {
            if (FNR < rows) say(sprintf("%d rows, the bench %d", FNR, rows))
            for (r = 1; r <= rows; r++) {
                v = value[r]; l = limit[r]
                if (kind[r] == "at most" && !(v + 0 <= l + 0) || kind[r] == "under" && !(v + 0 < l + 0))
                    say(figure[r] ": " v ", its goal " kind[r] " " l)
                if (kind[r] == "version at most") {
                    split(v, got, /[_.]/); split(l, most, /[_.]/)
                    if (got[2] + 0 > most[2] + 0 || got[2] + 0 == most[2] + 0 && got[3] + 0 > most[3] + 0)
                        say(figure[r] ": " v ", its goal at most " l)
                }
                if (kind[r] == "only") {
                    count = split(v, got, / /)
                    for (i = 1; i <= count; i++) if (index(" " l " ", " " got[i] " ") == 0) say(figure[r] ": " got[i] ", its goal only " l)
                }
            }
            exit drift
        }' "$1" <(printf '%s\n' "$body" | tail -n +3) >&2 || drift=1
    return "$drift"
}

# Every block NAME of TREE against FOLDER's NAME.rows (judged within the
# rows' tolerances) or NAME.md (exactly); the plots' data, exactly, where
# the simulated blocks are compared; and no block in the docs that no
# generator writes.
compare() {  # TREE FOLDER [NAME...]
    local tree=$1 folder=$2 drift=0 name file marked
    shift 2
    # shellcheck disable=SC2086 # $simulated, a list of names
    [ $# -gt 0 ] || set -- $simulated
    for name in "$@"; do
        file=$(block_file "$name")
        [ -n "$file" ] || { echo "figures: no block is named $name" >&2; drift=1; continue; }
        if ! grep -qxF -- "$(opening "$file" "$name")" "$tree/$file"; then
            echo "figures: $file has no block $name" >&2; drift=1
        elif [ -f "$folder/$name.rows" ]; then
            judge_rows "$folder/$name.rows" "$tree/$file" "$name" || drift=1
        elif [ -f "$folder/$name.md" ]; then
            diff -u --label "$file ($name), committed" --label "as generated" \
                <(committed "$tree/$file" "$name") "$folder/$name.md" >&2 || drift=1
        else
            echo "figures: nothing generated for block $name in $folder" >&2; drift=1
        fi
    done
    if [ "$*" = "$simulated" ]; then
        for name in boards.dat decode-window.dat; do
            diff -u --label "docs/$name, committed" --label "as generated" "$tree/docs/$name" "$folder/$name" >&2 || drift=1
        done
    fi
    marked=$(for doc in "$tree"/README.md "$tree"/docs/*.md "$tree"/docs/*.[1-9]; do [ ! -f "$doc" ] || cat "$doc"; done |
        sed -n 's/^<!-- bench: \([a-z0-9-]*\) -->$/\1/p; s/^\.\\" bench: \([a-z0-9-]*\)$/\1/p')
    for name in $marked; do
        [ -n "$(block_file "$name")" ] || { echo "figures: a block $name that nothing generates" >&2; drift=1; }
    done
    if [ "$drift" -ne 0 ]; then
        echo "figures: the docs' blocks differ from what generates them; bash bench/run.sh --write writes them" >&2
        return 1
    fi
    echo "figures: every block holds: $*"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

simulate() {  # DHT11_DOCS FOLDER: dht11_docs's modes side by side
    rm -rf "$2" && mkdir -p "$2"
    local pids=() failed=0
    for mode in boards window start-high preempt tables probe examples; do
        "$1" "$mode" "$2" & pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    # What the package holds, as its checks have it.
    # shellcheck disable=SC2016 # the backquotes are Markdown's
    bash "$bench/../tests/checks/package/files.sh" | sed 's/^\.\(.*\)$/- `\1`/' >"$2/contents.md" || failed=1
    # The writer's settings that have a default, as it spells them (not one
    # it works out, which the page says in words).
    # shellcheck disable=SC2016 # the writer's ${...}, matched
    grep -o '\${DHT11_[A-Z_]*:-[^}$][^}]*}' "$bench/../app/dht11-textfile" | sort -u |
        sed 's/^\${\([A-Z0-9_]*\):-\(.*\)}$/.TP\n.B \1\n\2/; s/-/\\-/g' >"$2/textfile-defaults-man.md" || failed=1
    # The writer's failure reasons, from its one table, in the README and
    # in roff.
    sed -n "/^reason_table=\$(cat <<'EOF'\$/,/^EOF\$/p" "$bench/../app/dht11-textfile" | sed '1d; $d' >"$2/reasons" || failed=1
    [ -s "$2/reasons" ] || { echo "figures: no reason_table in app/dht11-textfile" >&2; failed=1; }
    # shellcheck disable=SC2016 # the backquotes are Markdown's
    sed 's/^\([^ ]*\) \(.*\)$/- `\1`: \2./' "$2/reasons" >"$2/textfile-reasons.md" || failed=1
    # A manual page's text lines within 80 columns, as its lint wants them.
    sed 's/\\/\\e/g; s/-/\\-/g' "$2/reasons" | awk '{
        print ".TP"; print ".B " $1; line = ""
        for (i = 2; i <= NF; i++) {
            word = $i (i == NF ? "." : "")
            if (line != "" && length(line " " word) > 78) { print line; line = word } else line = line (line == "" ? "" : " ") word
        }
        print line
    }' >"$2/textfile-reasons-man.md" || failed=1
    rm -f "$2/reasons"
    # The retry loop, as the package ships it, in the README and in roff.
    loop=$bench/../app/read_dht11.sh
    { echo '```sh' && cat "$loop" && echo '```'; } >"$2/loop.md" || failed=1
    { echo .EX && sed 's/\\/\\e/g; s/-/\\-/g; s/'"'"'/\\(aq/g; s/^\./\\\&./' "$loop" && echo .EE; } >"$2/loop-man.md" || failed=1
    # The fleet runs' figures, as recorded, beside the README's delays.
    bash "$bench/fleet_text.sh" table "$bench/../README.md" "$bench/../docs/fleet.dat" >"$2/fleet.md" || failed=1
    return "$failed"
}

case ${1:-} in
    check) simulate "$3" "$4" && compare "$2" "$4" ;;
    compare) shift; compare "$@" ;;
    blocks) echo "$blocks" ;;
    write)
        simulate "$3" "$4"
        for name in $simulated; do write_block "$2/$(block_file "$name")" "$name" "$4/$name.md"; done
        for name in boards.dat decode-window.dat; do cp "$4/$name" "$2/docs/$name"; done
        compare "$2" "$4"
        ;;
    fleet)
        [ $# -ge 3 ] || { echo "usage: figures.sh fleet TREE FIGURES..." >&2; exit 2; }
        tree=$2 data=$2/docs/fleet.dat
        shift 2
        for run in "$@"; do
            key=$(awk '$1 == "fleet" { print $2, $3 }' "$run")
            [ -n "$key" ] || { echo "figures: $run holds no fleet run's figures" >&2; exit 1; }
            { grep '^#' "$data" || true
              { awk -v key="$key" '!/^#/ && $2 " " $3 != key' "$data"; cat "$run"; } | sort -s -k3,3n -k2,2n
            } >"$data.new"
            mv "$data.new" "$data"
        done
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
        trap 'exit 130' INT TERM HUP
        bash "$bench/fleet_text.sh" table "$tree/README.md" "$data" >"$work/fleet.md"
        write_block "$tree/docs/fleet.md" fleet "$work/fleet.md"
        compare "$tree" "$work" fleet
        ;;
    plot)
        command -v gnuplot >/dev/null || { echo "figures: no gnuplot (bash cmake/setup.sh suite installs it)" >&2; exit 77; }
        mkdir -p "$3"
        gnuplot -e "docs='$2/docs'; out='$3'" "$bench/plots.gp"
        # The committed picture is the one its committed data draws: a plot
        # left behind by new data fails (the same gnuplot, cairo and fonts
        # draw the same bytes; Debian 12's, here and in CI).
        stale=0
        for plot in decode-window boards; do
            cmp -s "$3/$plot.png" "$2/docs/$plot.png" ||
                { echo "figures: docs/$plot.png is not what docs/$plot.dat draws; bash bench/run.sh --write draws it" >&2; stale=1; }
        done
        exit "$stale"
        ;;
    *) echo "usage: figures.sh check|write TREE DHT11_DOCS FOLDER | compare TREE FOLDER [NAME...] | fleet TREE FIGURES... |" \
        "plot TREE OUT | blocks" >&2; exit 2 ;;
esac
