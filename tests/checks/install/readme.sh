#!/usr/bin/env bash
# The README's build as a Pi owner runs it: a plain configure (no preset:
# the build type defaults to Release, and only the installed programs are
# built), build, install target and cpack, against a libwiringPi.so
# outside the system's folders: the installed dht11 and dht11-any find it
# where configure found it, the package (dpkg-shlibdeps for its Depends)
# where the system looks.
#   readme.sh SOURCE_DIR LIBRARY
set -euo pipefail
# shellcheck source=tests/checks/install/common.bash
. "$(dirname "$0")/common.bash"

source=$1 library=$2 outside=$work/readme
mkdir -p "$outside/wiringpi/lib"
cp "$library" "$outside/wiringpi/lib/"
cmake -S "$source" -B "$outside/build" -DWIRINGPI_ROOT="$outside/wiringpi" \
    >"$outside/configure.log" || { cat "$outside/configure.log"; refuse "configure failed"; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$outside/build/CMakeCache.txt" || refuse "a plain configure is not a Release build"
cmake --build "$outside/build" -j 4 >/dev/null || refuse "the build failed"
# Only what is installed: on a Pi 1 every other target costs minutes.
built=$(cd "$outside/build" && find . -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort | tr '\n' ' ')
[ "$built" = "dht11 dht11-any dht11-probe " ] || refuse "a plain build made more than the installed programs: $built"
DESTDIR=$outside/staging cmake --build "$outside/build" --target install >/dev/null || refuse "the install target failed"
for program in dht11 dht11-any; do
    read=$(DHT11_SIM_SEED=1 "$outside/staging/usr/local/bin/$program" 7) || refuse "the installed $program failed: $read"
    [ "$read" = "Temp = 23.0 *C, Hum = 45.0 %" ] || refuse "the installed $program printed: $read"
done
echo "readme: installed dht11 reads through" \
    "$(readelf -d "$outside/staging/usr/local/bin/dht11" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')/libwiringPi.so"
(cd "$outside/build" && cpack >/dev/null) || refuse "cpack failed"
"$checks/package/contents.sh" "$outside"/build/dht11_*_"$(dpkg --print-architecture)".deb
