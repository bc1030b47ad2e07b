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
(cd build/prodlink && cpack)
tests/check_build.sh deb "build/prodlink/dht11_${version}_amd64.deb" "$version" amd64

step "ARMv6: cross build, tests under qemu-arm"
build_and_test armv6
tests/check_build.sh arch build/armv6

step "ARMv6: the real dht11 and its Debian package"
build_and_test armv6-prodlink
tests/check_build.sh arch build/armv6-prodlink
tests/check_build.sh hardened build/armv6-prodlink/dht11
(cd build/armv6-prodlink && cpack)
tests/check_build.sh deb "build/armv6-prodlink/dht11_${version}_armhf.deb" "$version" armhf

step "host: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
build_and_test sanitize

step "fuzzing the read cycle for 60 s (libFuzzer, ASan, UBSan)"
cmake --preset fuzz
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
if ! build/fuzz/dht11_fuzz -max_total_time=60 -max_len=512 -print_final_stats=1 \
    build/fuzz/corpus tests/fuzz_corpus >build/fuzz/fuzz.log 2>&1; then
    tail -n 40 build/fuzz/fuzz.log
    exit 1
fi
grep -E 'stat::number_of_executed_units|stat::new_units_added' build/fuzz/fuzz.log

step "static analysis: clang-tidy and cppcheck"
sources=(app/*.cpp sensor/*.cpp sim/*.cpp bench/*.cpp)
clang-tidy -p build/dev --quiet "${sources[@]}"
cppcheck --enable=warning,style,performance,portability --std=c++20 --error-exitcode=1 --inline-suppr \
    --quiet -I app -I sensor -I sim app sensor sim bench

step "all passed"
