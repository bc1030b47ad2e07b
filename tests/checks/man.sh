#!/usr/bin/env bash
# Manual pages render without a warning: groff, man and mandoc -Tlint.
#   man.sh PAGE...
set -euo pipefail
fail() { echo "man: $*" >&2; exit 1; }

check_man() {
    local page warnings
    for page in "$@"; do
        warnings=$( { groff -ww -z -man "$page"; MANWIDTH=80 man --warnings -l "$page" >/dev/null;
            mandoc -Tlint "$page"; } 2>&1 || true)
        [ -z "$warnings" ] || fail "$page: $warnings"
        echo "man: $page renders cleanly"
    done
}

check_man "$@"
