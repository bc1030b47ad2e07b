#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what the machine lacks, then
# configures, builds and tests every preset, then checks the built files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash cmake/setup.sh suite

step() { printf '\n=== %s\n' "$*"; }
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1)

build_and_test() {
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}

step "host: build and tests"
build_and_test dev

step "host: the real dht11, the board standing in for libwiringPi.so"
build_and_test prodlink
tests/check_build.sh hardened build/prodlink/dht11
staging=$(mktemp -d)
DESTDIR=$staging cmake --install build/prodlink --prefix /usr >/dev/null
[ "$(cd "$staging" && find . -type f | sort | tr '\n' ' ')" = "./usr/bin/dht11 ./usr/share/man/man1/dht11.1.gz " ]
rm -rf "$staging"
tests/check_build.sh man docs/dht11.1

step "ARM1176: the check of the core refuses ARMv7 files"
bash tests/check_arm1176_test.sh

step "ARM1176: the whole suite on the Pi 1's exact core under qemu-arm -cpu arm1176"
build_and_test arm1176
tests/check_build.sh arm1176 build/arm1176 --test-program
# Where no GPIO library was found there is no dht11, and so no package.
if (cd build/arm1176 && cpack >cpack.log 2>&1); then
    echo "cpack made a package without dht11" >&2
    exit 1
fi
grep -q 'dht11 was not built' build/arm1176/cpack.log

step "ARM1176: dht11 as packaged, glibc 2.28 and later"
cmake --preset arm1176-package
cmake --build --preset arm1176-package
tests/check_build.sh arm1176 build/arm1176-package
tests/check_build.sh hardened build/arm1176-package/dht11
(cd build/arm1176-package && cpack)
tests/check_build.sh deb "build/arm1176-package/dht11_${version}_armhf.deb" "$version" build/arm1176-package/dht11
# No ARMv6 glibc here: Debian's ARMv7 one shows that the dynamic program
# loads and reads through libwiringPi.so (qemu's default core).
[ "$(qemu-arm -L /usr/arm-linux-gnueabihf build/arm1176-package/dht11 7)" = "Temp = 23.0 *C, Hum = 45.0 %" ]
echo "dht11 (armhf) read the board through libwiringPi.so"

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
