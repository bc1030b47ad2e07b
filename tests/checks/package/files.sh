#!/usr/bin/env bash
# Every file an install or a package holds, one a line: the list the
# checks hold the install to, and the README's generated list of it.
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
# shellcheck disable=SC2086 # the list, a word a file
printf '%s\n' $installed_files
