#!/usr/bin/env bash
# A fresh minimal Debian 12 root, as a newcomer's bare machine is, for the
# tests that must not see what this machine happens to have installed. No
# kept tool makes such a root, runs a command in it with the kernel's file
# systems mounted, and always takes the mounts down again: mmdebstrap makes
# it, this script does the rest.
#   minroot.sh create ROOT [PACKAGE...]   make ROOT, with these packages
#   minroot.sh run ROOT COMMAND...        run COMMAND inside, as root, with
#                                         /proc, /dev and /sys mounted; they
#                                         are unmounted however it ends
#                                         (the environment is the root's
#                                         own: HOME, PATH and TERM only)
#   minroot.sh remove ROOT                end what still runs inside, unmount
#                                         what is left, delete ROOT
set -euo pipefail

unmount_all() {
    local root=$1 mount
    [ -d "$root" ] || return 0
    root=$(cd "$root" && pwd -P)
    # Deepest first, so that /dev/pts goes before /dev.
    { findmnt -rn -o TARGET | grep -E "^$root(/|$)" || true; } | sort -r | while read -r mount; do
        umount -l "$mount" 2>/dev/null || true
    done
}

# Whatever still runs with its root inside, so that neither the mounts nor
# the files are busy (a run interrupted from outside leaves its processes).
end_processes() {
    local root=$1 signal process alive
    [ -d "$root" ] || return 0
    root=$(cd "$root" && pwd -P)
    for signal in TERM KILL; do
        alive=
        for process in /proc/[0-9]*; do
            case $(readlink "$process/root" 2>/dev/null) in
                "$root" | "$root"/*) kill -s "$signal" "${process#/proc/}" 2>/dev/null && alive=1 ;;
            esac
        done
        [ -n "$alive" ] || return 0
        sleep 1
    done
}

case ${1:-} in
    create)
        [ $# -ge 2 ] || { echo "usage: minroot.sh create ROOT [PACKAGE...]" >&2; exit 2; }
        root=$2; shift 2
        # Installed by cmake/setup.sh suite, and by .ci/run on a bare machine:
        # a test installs nothing.
        command -v mmdebstrap >/dev/null || { echo "not installed: mmdebstrap (package mmdebstrap): skipped"; exit 77; }
        include=ca-certificates
        for package in "$@"; do include+=",$package"; done
        mmdebstrap --quiet --variant=minbase --include="$include" bookworm "$root"
        # Trust what this machine trusts, also after the root's own
        # update-ca-certificates runs again.
        # (The root's own links name absolute paths: replace them, never
        # write through them into this machine's files.)
        # (DHT11_TEST_CERTS: a folder in place of this machine's, for the
        # planted copies' cases.)
        rm -rf "$root/etc/ssl/certs"
        cp -rL "${DHT11_TEST_CERTS:-/etc/ssl/certs}" "$root/etc/ssl/certs"
        if [ -d /usr/local/share/ca-certificates ]; then
            cp -rL /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
        fi
        ;;
    run)
        [ $# -ge 3 ] || { echo "usage: minroot.sh run ROOT COMMAND..." >&2; exit 2; }
        root=$2; shift 2
        [ -x "$root/bin/sh" ] || { echo "minroot: $root is no root (make it with: minroot.sh create $root)" >&2; exit 2; }
        trap 'unmount_all "$root"' EXIT
        trap 'exit 130' INT TERM
        # The root a mount point of its own, as on a machine, so that what
        # asks for its / to be one (systemd-nspawn) works inside.
        mount --rbind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount --make-rslave "$root/dev"
        mount --rbind /sys "$root/sys"
        mount --make-rslave "$root/sys"
        cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
        status=0
        chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" || status=$?
        exit "$status"
        ;;
    remove)
        [ $# -eq 2 ] || { echo "usage: minroot.sh remove ROOT" >&2; exit 2; }
        end_processes "$2"
        unmount_all "$2"
        rm -rf --one-file-system "$2"
        ;;
    *) echo "usage: minroot.sh create|run|remove ROOT ..." >&2; exit 2 ;;
esac
