#!/usr/bin/env bash
# The manual page check must refuse a page that any of its renderers warns
# about: a right page, then one flaw planted for each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks/planted.sh
. "$here/planted.sh"
page() {  # NAME LAST_LINE: a small right page ending in LAST_LINE
    printf '%s\n' '.TH PLANTED 1 2024-01-01 "planted 1.0"' '.SH NAME' 'planted \- a page of the check'"'"'s self-test' \
        '.SH DESCRIPTION' "$2" >"$work/$1.1"
}
page right 'It does nothing.'
page unknown-macro '.XY nothing'
page trailing-blank 'It does nothing. '
accepted "a right page" "$here/man.sh" "$work/right.1"
refused "a macro no renderer knows (groff, man)" "unknown-macro.1:5: warning: macro 'XY' not defined" \
    "<standard input>:5: warning: macro 'XY' not defined" -- "$here/man.sh" "$work/unknown-macro.1"
refused "what only mandoc -Tlint rejects" "mandoc: $work/trailing-blank.1:5:17: STYLE: whitespace at end of input line" -- \
    "$here/man.sh" "$work/trailing-blank.1"
planted_summary man.sh
