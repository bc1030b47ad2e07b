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

# Each workflow stands alone. Two lanes run side by side, because the
# host's tests mostly wait (on containers, timers, a broker, a fleet's
# alerts) while the cross and sanitizer builds mostly compute: on 2 cores
# that overlap is minutes. Each line is said
# with its workflow's name; each workflow's output is also its log, whole.
# The bench last, alone: its fixture builds again into the dev, stand-in
# and arm1176-package folders, which the lanes use, and then measures.
workflow() {  # NAME
    printf '=== workflow %s (%s)\n' "$1" "$(date +%T)"
    cmake --workflow --preset "$1" 2>&1 | tee "build/workflow-$1.log" | sed -u "s/^/$1: /" ||
        { printf '=== workflow %s failed (%s)\n' "$1" "$(date +%T)"; return 1; }
    # (Called in a list, where set -e holds nothing: each status by hand.)
    [ -z "${CI:-}" ] || sh tests/checks/all_ran.sh "build/workflow-$1.log" || return 1
    printf '=== workflow %s passed (%s)\n' "$1" "$(date +%T)"
}
lane() {  # NAME...: in turn, the first failure ending the lane
    local name
    for name; do workflow "$name" || return 1; done
}
# A lane that fails, or a signal, ends the other lane too: each runs in a
# process group of its own (set -m), ended whole.
set -m
lanes=
end_lanes() {
    local lane
    for lane in $lanes; do kill -TERM -- "-$lane" 2>/dev/null || true; done
    wait  # for what they take away as they end
}
trap end_lanes EXIT
trap 'exit 130' INT TERM HUP
# No input for the lanes: in a process group of their own, a test that
# read the terminal would be stopped.
lane stand-in dev fuzz </dev/null &
lanes="$lanes $!"
# The computing lane yields to the waiting one (nice): a fleet's scrape
# or a container's timer that waits on a compiler is what would fail.
# (renice sets a niceness, not a step: ten above the run's own.)
{ renice -n $(($(nice) + 10)) -p "$BASHPID" >/dev/null && lane arm1176 arm1176-package sanitize; } </dev/null &
lanes="$lanes $!"
for lane in $lanes; do
    wait -n || { echo '=== a lane failed: the other ended' >&2; exit 1; }
done
lanes=
set +m
lane bench
printf '\n=== all passed (%s)\n' "$(date +%T)"
