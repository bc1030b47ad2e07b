#!/usr/bin/env bash
# cmake --install puts every file in place and nothing else, and the docs
# that say what the package holds name all of it.
#   installed.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
work_folder

# The names a doc's sentence "The package holds ..." leaves out (up to a
# blank line or the next changelog item): every program, unit and shared
# file installed, and the manual pages; the docs folder's own two are
# every package's.
contents_missing() {
    local doc=$1 files=$2 said file
    said=$(awk '/The package holds/ {on = 1} on && (/^ *$/ || (/^  \* / && !/The package holds/)) {exit} on' "$doc" |
        tr '`,()\n' '     ' | tr -s ' ' '\n' | sed 's/\.$//')
    for file in $files; do
        case $file in
            ./usr/share/doc/*) ;;
            ./usr/share/man/*) grep -qx pages <<<"$said" || echo "manual pages" ;;
            *) grep -qxF "$(basename "$file")" <<<"$said" || basename "$file" ;;
        esac
    done | sort -u
}

staging=$work/staging
DESTDIR=$staging cmake --install "$1" --prefix /usr >/dev/null || refuse "cmake --install $1 failed"
files=$(cd "$staging" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "$installed_files " ] || refuse "cmake --install installed: $files"
echo "installed: every file in place under /usr, nothing else"
for doc in README.md docs/package-description docs/changelog; do
    missing=$(contents_missing "$top/$doc" "$files")
    [ -z "$missing" ] || refuse "$doc: \"The package holds\" leaves out: $missing"
done
echo "installed: README.md, docs/package-description and docs/changelog name every file the install puts in place"
