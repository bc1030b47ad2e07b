#!/usr/bin/env bash
# The armhf package: what every package holds (contents.sh), its metadata
# and its Depends met on buster, its manual pages and lintian, and its
# programs checked as built.
#   deb.sh PACKAGE VERSION BUILD_DIR
set -euo pipefail
# shellcheck source=tests/checks/package/common.bash
. "$(dirname "$0")/common.bash"
work_folder

deb=$1 version=$2 build=$3
[ "$(dpkg-deb -f "$deb" Package)" = dht11 ] || refuse "$deb: wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || refuse "$deb: version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || refuse "$deb: architecture is not armhf"
# It installs on Raspberry Pi OS buster, the oldest system the README names,
# as released: every dependency met by buster's own package. Stated here,
# not taken from the build, which would follow a floor raised by mistake.
buster="libc6=2.28-10+rpi1 wiringpi=2.50"
IFS=, read -ra wants <<<"$(dpkg-deb -f "$deb" Depends)"
for want in "${wants[@]}"; do
    read -r name relation least <<<"${want//[()]/ }"
    have=$(tr ' ' '\n' <<<"$buster" | sed -n "s/^$name=//p")
    [ -n "$have" ] || refuse "$deb: depends on $name, which buster's Pi has not"
    [ -z "$relation" ] || dpkg --compare-versions "$have" "$relation" "$least" ||
        refuse "$deb: depends on $name ($relation $least): buster's is $have, so it would not install there"
done
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
"$checks/package/contents.sh" "$deb" "$unpacked"
# No error, no warning; the info tags are told in docs/figures.md.
# Its scratch under our work folder: lintian leaves some of it behind.
findings=$(TMPDIR=$work lintian --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$findings" ] || refuse "$deb: lintian: $findings"
gzip -t "$unpacked"/usr/share/man/man1/*.gz "$unpacked/usr/share/doc/dht11/changelog.gz"
for page in $built_programs dht11-textfile; do
    gunzip -c "$unpacked/usr/share/man/man1/$page.1.gz" >"$unpacked/$page.1"
    grep -qF "\"dht11 $version\"" <<<"$(grep '^\.TH ' "$unpacked/$page.1")" || refuse "$deb: $page(1) is not of dht11 $version"
    "$checks/man.sh" "$unpacked/$page.1"
done
for program in $built_programs; do
    "$checks/binary/hardened.sh" "$unpacked/usr/bin/$program"
    "$checks/arm1176.sh" "$unpacked/usr/bin/$program" "$build/$program"
    # Only the probe reads wiringPi's clock.
    if [ "$program" = dht11-probe ]; then
        "$checks/binary/imports.sh" "$unpacked/usr/bin/$program"
    else
        "$checks/binary/imports.sh" "$unpacked/usr/bin/$program" --not micros
    fi
done
echo "deb: $deb"
