#!/usr/bin/env bash
# The tree's files, NUL-separated, run in the tree: git's list in a
# checkout, else all but the build folder (a tree copied in without git).
set -euo pipefail
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z
else
    find . \( -path ./build -o -path ./.git \) -prune -o -type f -print0
fi
