#!/usr/bin/env bash
# cmake --install puts every file in place and nothing else (the README's
# list of them is generated from the same list: files.sh).
#   installed.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
work_folder

staging=$work/staging
DESTDIR=$staging cmake --install "$1" --prefix /usr >/dev/null || refuse "cmake --install $1 failed"
files=$(cd "$staging" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "$installed_files " ] || refuse "cmake --install installed: $files"
echo "installed: every file in place under /usr, nothing else"
