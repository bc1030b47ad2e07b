#!/usr/bin/env bash
# The whole test suite, as CI runs it: configure, build and test every
# preset, then the checks that only make sense on the built files.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

step "host build and tests"
cmake --preset dev
cmake --build --preset dev
ctest --preset dev

step "the real dht11, linked against the board as libwiringPi.so"
cmake --preset prodlink
cmake --build --preset prodlink
ctest --preset prodlink

step "all passed"
