#!/bin/sh
# Every shell file of TREE through shellcheck (the lint test): each is known
# by its name (.sh, .bash, .bats) or by its first line (#!/bin/sh, a bash,
# dash or bats one). A file with no first line of its own (a sourced one,
# such as read_dht11.sh) is checked as its name says, sh, bash or bats,
# unless its first line is a directive "shellcheck shell=" that says.
#   sh tests/checks/shellcheck.sh TREE
set -eu
[ $# -eq 1 ] || { echo "usage: shellcheck.sh TREE" >&2; exit 2; }
command -v shellcheck >/dev/null || { echo "not installed: shellcheck (package shellcheck): skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
files=$("$here/source-files.sh" | tr '\0' '\n' | while IFS= read -r file; do
    case $file in
        *.sh | *.bash | *.bats) echo "$file"; continue ;;
    esac
    case $(head -n 1 "$file" 2>/dev/null) in
        '#!/bin/sh'* | '#!/bin/bash'* | '#!/bin/dash'* | '#!/usr/bin/env sh'* | '#!/usr/bin/env bash'* | '#!/usr/bin/env bats'*) echo "$file" ;;
    esac
done | sort)
[ -n "$files" ] || { echo "shellcheck: no shell file in $1" >&2; exit 1; }
failed=0
for file in $files; do
    shell=
    if [ "$(head -c 2 "$file")" != '#!' ] && ! head -n 1 "$file" | grep -q '^# shellcheck shell='; then
        case $file in
            *.bats) shell=bats ;;
            *.bash) shell=bash ;;
            *) shell='sh' ;;
        esac
    fi
    shellcheck -x ${shell:+--shell="$shell"} "$file" || failed=1
done
n=$(printf '%s\n' "$files" | wc -l)
[ "$failed" -eq 0 ] || { echo "shellcheck: the files above fail, of $n" >&2; exit 1; }
echo "shellcheck: $n shell files pass"
