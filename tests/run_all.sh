#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what the machine lacks, then
# runs each preset's workflow (configure, build, test, and package where
# there is one). Every check is a CTest test: `ctest --preset NAME -N -L
# LABEL` lists them, `ctest --preset NAME -R PATTERN` runs one.
#   bash tests/run_all.sh [--no-setup]   --no-setup: on a machine that has
#                                        everything, install nothing
# With CI set, a skipped test fails the run (elsewhere a test may skip
# where a tool is missing, naming its package).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${1:-}" = --no-setup ] || bash cmake/setup.sh suite
mkdir -p build

# Each workflow stands alone (the bench's fixture builds the stand-in and
# arm1176-package presets it measures); this order only spares the bench
# building them again.
for workflow in dev stand-in arm1176 arm1176-package sanitize fuzz bench; do
    printf '\n=== workflow %s (%s)\n' "$workflow" "$(date +%T)"
    cmake --workflow --preset "$workflow" 2>&1 | tee "build/workflow-$workflow.log"
    [ -z "${CI:-}" ] || sh tests/checks/all_ran.sh "build/workflow-$workflow.log"
done
printf '\n=== all passed (%s)\n' "$(date +%T)"
