#!/usr/bin/env bash
# The README's check of a wiringPi package, its block as it stands, run
# where FILE.deb is one that holds LIBRARY (an ARM1176 build): it says v6;
# and one that holds an ARMv7 library: v7; once (the same line with a
# glob, which reads the link and the file, refused).
#   armv6.sh SOURCE_DIR LIBRARY
set -euo pipefail
# shellcheck source=tests/checks/install/common.bash
. "$(dirname "$0")/common.bash"

source=$1 library=$2 debs=$work/armv6
mkdir "$debs"
line=$(readme_blocks "$source" "wiringPi's check: run on an ARMv6 and an ARMv7 library by tests/checks/install/armv6.sh")
[ -n "$line" ] || refuse "the README has no check of wiringPi"
# Its tag once: a line that reads the link and the file (a glob) says it twice.
says() {  # LINE LIBRARY ARCH
    rm -rf "${debs:?}"/*
    wiringpi_deb "$2" armhf "$debs/FILE.deb"
    said=$(cd "$debs" && sh -c "$1") || { echo "failed on $(basename "$2"): $said"; return 1; }
    [ "$(tr -d ' ' <<<"$said")" = "Tag_CPU_arch:$3" ] || { echo "said of an ARM$3 library: $said"; return 1; }
}
for case in "$library:v6" "/usr/arm-linux-gnueabihf/lib/libc.so.6:v7"; do
    said=$(says "$line" "${case%:*}" "${case##*:}") || refuse "the README's check $said"
done
globbed=${line/libwiringPi.so /libwiringPi.so* }
[ "$globbed" != "$line" ] || refuse "the README's check names no libwiringPi.so to plant a glob on: $line"
! said=$(says "$globbed" "$library" v6) || refuse "a check that reads the link and the file passes: $globbed"
echo "armv6: the README's check says Tag_CPU_arch: v6 of the ARM1176 build, v7 of an ARMv7 library, once;" \
    "read through a glob, it $said"
