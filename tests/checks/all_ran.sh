#!/bin/sh
# Fails where ctest's output lists tests that did not run (skipped or
# disabled). Where every tool is installed (CI, after setup.sh suite) a skip
# only hides a missing install step; tests/run_all.sh runs this on each
# workflow's output when CI is set.
#   all_ran.sh LOG
if grep -q '^The following tests did not run:' "$1"; then
    echo "all_ran: these tests did not run, which is a failure where every tool is installed:"
    sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' "$1" | grep '^[[:space:]]'
    exit 1
fi
