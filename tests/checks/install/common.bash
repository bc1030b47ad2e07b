# shellcheck shell=bash
# Sourced by the install checks: their refusal, one work folder for
# everything the check makes, gone however it ends (refuse exits; a fresh
# root in it, mounts and all, first), the README's marked blocks, and a
# wiringPi package.
checks=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
refuse() { echo "install: $*" >&2; exit 1; }

work=$(mktemp -d) board_root=
finish() {
    [ -z "$board_root" ] || "$checks/../minroot.sh" remove "$board_root"
    rm -rf --one-file-system "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# The lines of the README's blocks that follow MARKER, in order.
readme_blocks() { sh "$checks/../block.sh" "$1/README.md" "$2"; }  # SOURCE_DIR MARKER

# A wiringPi package, as the project's release packages lay it out.
wiringpi_deb() {  # LIBRARY ARCH DEB
    local tree
    tree=$(mktemp -d -p "$work")
    mkdir -p "$tree/DEBIAN" "$tree/usr/lib"
    cp "$1" "$tree/usr/lib/libwiringPi.so.3.20"
    ln -s libwiringPi.so.3.20 "$tree/usr/lib/libwiringPi.so"
    printf 'Package: wiringpi\nVersion: 3.20\nArchitecture: %s\nMaintainer: none <none@none.invalid>\nDescription: libwiringPi.so\n' \
        "$2" >"$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "$3" >/dev/null
}
