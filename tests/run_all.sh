#!/usr/bin/env bash
# The whole test suite, as CI runs it: every preset configured, built and
# tested, then the checks that only make sense on the built files.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)

build_and_test() {
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}

step "host: build and tests"
build_and_test dev

step "host: the real dht11 linked against the board as libwiringPi.so"
build_and_test prodlink
tests/check_build.sh hardened build/prodlink/dht11
staging=$(mktemp -d)
DESTDIR=$staging cmake --install build/prodlink --prefix /usr >/dev/null
[ "$(cd "$staging" && find . -type f | sort | tr '\n' ' ')" = "./usr/bin/dht11 ./usr/share/man/man1/dht11.1.gz " ]
rm -rf "$staging"
tests/check_build.sh man docs/dht11.1

step "ARMv6: cross build, tests under qemu-arm"
build_and_test armv6
tests/check_build.sh arch build/armv6

step "ARMv6: the real dht11 and its Debian package"
build_and_test armv6-prodlink
tests/check_build.sh arch build/armv6-prodlink
tests/check_build.sh hardened build/armv6-prodlink/dht11
(cd build/armv6-prodlink && cpack)
tests/check_build.sh deb "build/armv6-prodlink/dht11_${version}_armhf.deb" "$version" armhf

step "all passed"
