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

step "host: the programs' own sources as C++17, as g++ 8 on the board builds them"
for source in app/*.cpp sensor/*.cpp; do
    g++ -std=c++17 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -Iapp -Isensor "$source"
done
echo "app/ and sensor/ compile as C++17 without extensions"

step "host: the real dht11, the board standing in for libwiringPi.so"
build_and_test prodlink
for program in dht11 dht11-probe; do
    tests/check_build.sh hardened "build/prodlink/$program"
done
tests/check_build.sh imports build/prodlink/dht11
tests/check_build.sh imports build/prodlink/dht11-probe micros
tests/check_build.sh exports build/prodlink/board-lib/libwiringPi.so
bash tests/check_build_test.sh
staging=$(mktemp -d)
DESTDIR=$staging cmake --install build/prodlink --prefix /usr >/dev/null
[ "$(cd "$staging" && find . -type f | sort | tr '\n' ' ')" = "./lib/systemd/system/dht11-textfile@.service \
./lib/systemd/system/dht11-textfile@.timer ./usr/bin/dht11 ./usr/bin/dht11-probe ./usr/bin/dht11-textfile \
./usr/share/dht11/read_dht11.sh ./usr/share/doc/dht11/changelog.gz ./usr/share/doc/dht11/copyright \
./usr/share/man/man1/dht11-probe.1.gz ./usr/share/man/man1/dht11-textfile.1.gz ./usr/share/man/man1/dht11.1.gz " ] ||
    { echo "cmake --install installed: $(cd "$staging" && find . -type f | sort | tr '\n' ' ')" >&2; exit 1; }
rm -rf "$staging"
tests/check_build.sh man docs/dht11.1 docs/dht11-probe.1 docs/dht11-textfile.1

step "host: the README's commands on the board, against a wiringPi outside the system's folders, without GoogleTest"
# No preset: the build type defaults to Release, configure goes on without
# GoogleTest, the installed programs find the library where configure found
# it, and the package (dpkg-shlibdeps for its Depends) finds it where the
# system looks.
outside=$(mktemp -d)
mkdir -p "$outside/wiringpi/lib"
cp build/prodlink/board-lib/libwiringPi.so "$outside/wiringpi/lib/"
cmake -S . -B "$outside/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DWIRINGPI_ROOT="$outside/wiringpi" >"$outside/configure.log"
grep -x -- '-- GoogleTest: not found; the tests are not built (libgtest-dev has it)' "$outside/configure.log" ||
    { cat "$outside/configure.log"; echo "configure without GoogleTest did not say so" >&2; exit 1; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$outside/build/CMakeCache.txt"
cmake --build "$outside/build" -j 4 >/dev/null
DESTDIR=$outside/staging cmake --build "$outside/build" --target install >/dev/null
[ "$("$outside/staging/usr/local/bin/dht11" 7)" = "Temp = 23.0 *C, Hum = 45.0 %" ]
echo "installed dht11 reads through $(readelf -d "$outside/staging/usr/local/bin/dht11" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')/libwiringPi.so"
(cd "$outside/build" && cpack >/dev/null)
tests/check_build.sh package "$outside/build/dht11_${version}_$(dpkg --print-architecture).deb"
rm -rf "$outside"

step "host: without wiringPi, install and package refuse plainly"
# The dev build found no GPIO library: it has no dht11 to install.
staging=$(mktemp -d)
if DESTDIR=$staging cmake --build build/dev --target install >build/dev/install.log 2>&1; then
    echo "the install target succeeded without dht11" >&2
    exit 1
fi
grep -q 'dht11 was not built' build/dev/install.log
[ -z "$(find "$staging" -type f)" ] || { echo "the install target left files without dht11" >&2; exit 1; }
rm -rf "$staging"
if (cd build/dev && cpack >cpack.log 2>&1); then
    echo "cpack made a package without dht11" >&2
    exit 1
fi
grep -q 'dht11 was not built' build/dev/cpack.log
! ls build/dev/*.deb >/dev/null 2>&1 || { echo "cpack left a package without dht11" >&2; exit 1; }
echo "the install target and cpack say: $(grep -o 'dht11 was not built[^.]*' build/dev/install.log | head -n 1)"

step "ARM1176: the check of the core refuses ARMv7 files"
bash tests/check_arm1176_test.sh

step "ARM1176: the whole suite on the Pi 1's exact core under qemu-arm -cpu arm1176"
cmake --preset arm1176
# Zig builds musl's start files at the first link, and warns about musl's
# own code as it does: link one small program first, quietly.
cmake --build --preset arm1176 --target bench_trivial >/dev/null 2>&1 || true
cmake --build --preset arm1176
ctest --preset arm1176
tests/check_build.sh arm1176 build/arm1176 --test-program

step "ARM1176: dht11 as packaged, glibc 2.28 and later"
cmake --preset arm1176-package
cmake --build --preset arm1176-package
tests/check_build.sh arm1176 build/arm1176-package
deb=build/arm1176-package/dht11_${version}_armhf.deb
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
(cd build/arm1176-package && export SOURCE_DATE_EPOCH=$epoch && cpack -G DEB >cpack.log && mv "${deb##*/}" by-name.deb &&
    cpack >>cpack.log)
cmp "$deb" build/arm1176-package/by-name.deb || { echo "cpack and cpack -G DEB made two packages" >&2; exit 1; }
echo "cpack and cpack -G DEB make the same $deb"
tests/check_build.sh deb "$deb" "$version" build/arm1176-package
tests/check_build.sh reproducible arm1176-package
# No ARMv6 glibc here: Debian's ARMv7 one shows that the dynamic program
# loads and reads through libwiringPi.so (qemu's default core).
[ "$(qemu-arm -L /usr/arm-linux-gnueabihf build/arm1176-package/dht11 7)" = "Temp = 23.0 *C, Hum = 45.0 %" ]
qemu-arm -L /usr/arm-linux-gnueabihf build/arm1176-package/dht11-probe 7 | grep '^verdict: fits' >/dev/null
echo "dht11 and dht11-probe (armhf) read the board through libwiringPi.so"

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
# clang-tidy counts, on standard error, the warnings it suppressed in system
# headers: only its findings are shown.
clang-tidy -p build/dev --quiet "${sources[@]}" 2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2)
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr \
    --quiet -I app -I sensor -I sim app sensor sim bench

step "all passed"
