#!/usr/bin/env bash
# shellcheck disable=SC2016 # it writes a shell script, quoted as it stands
# The README's on-board commands, read from it and run as they stand, in
# a fresh minimal Debian 12 root (minbase and sudo, as on a Pi; no package
# lists). What they name is made ready first, as an owner has it: the
# repository REPOSITORY beside the home folder's clone, and FILE.deb,
# wiringPi's package with LIBRARY standing in for its library, in the
# folder from which the README installs it. Its apt lines install the
# tools; build, package, install it, which brings no package but itself
# (one planted that recommends another brings that too), the crontab
# lines, remove it; install from source, two pins' readings written by
# the installed dht11-textfile, remove it all as the README says: the
# root's files and folders are as before (a reading or a folder planted
# after it is seen).
#   board.sh SOURCE_DIR LIBRARY
set -euo pipefail
# shellcheck source=tests/checks/install/common.bash
. "$(dirname "$0")/common.bash"

source=$1 library=$2
readme_blocks "$source" 'on the board: run in a fresh root by tests/checks/install/board.sh' >"$work/commands"
readme_blocks "$source" 'crontab lines: run by tests/checks/install/board.sh' >"$work/crontab"
# The crontab as cron reads it: its PATH, and the command after the times.
cron_path=$(sed -n 's/^PATH=//p' "$work/crontab")
cron_line=$(sed -n 's/^\*\/5 \* \* \* \* //p' "$work/crontab")
{ [ -n "$cron_path" ] && [ -n "$cron_line" ]; } ||
    refuse "the README's crontab lines are not PATH= and */5 * * * *: $(cat "$work/crontab")"

# The script the root runs: checks between the README's lines, each line
# itself as it stands. Every step checked must be found in the README.
hooked=
{
    cat <<'CHECKS'
set -eu
fail() { echo "install: in the root: $*" >&2; exit 1; }
reads() {  # PROGRAM: reads the board through /usr/lib/libwiringPi.so
    said=$("$1" 7) && [ "$said" = "Temp = 23.0 *C, Hum = 45.0 %" ] || fail "$1 7 printed: $said"
}
units() {  # UNIT_DIR BINDIR
    grep -qx "ExecStart=$2/dht11-textfile %i" "$1/dht11-textfile@.service" || fail "no unit in $1 starting $2/dht11-textfile"
}
cron() {  # COMMAND: the crontab's command as cron runs it, its PATH only
    rm -f /root/dht11.log
    env -i HOME=/root PATH="$CRON_PATH" /bin/sh -c "$1"
    [ "$(tail -n 1 /root/dht11.log)" = "Temp = 23.0 *C, Hum = 45.0 %" ] || fail "the crontab line logged: $(cat /root/dht11.log)"
}
packages() {  # the installed packages, one a line
    dpkg-query -W -f '${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort
}
only_dht11_since() {  # LIST: only dht11 installed since the packages LIST; $brought is what was
    brought=$(packages | comm -13 "$1" - | tr '\n' ' ')
    [ "$brought" = "dht11 " ]
}
exporter=/var/lib/prometheus/node-exporter
files() {  # every file and folder of the root but the kernel's, /run's (a tmpfs on a Pi), the build's and the test's
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root -o -path /srv \) \
        -prune -o -print | sort
}
changed_since() {  # LIST: the root's files and folders differ from LIST; $left is what is new, $taken what is gone
    files >/srv/files.now
    left=$(comm -13 "$1" /srv/files.now | tr '\n' ' ') taken=$(comm -23 "$1" /srv/files.now | tr '\n' ' ')
    [ -n "$left$taken" ]
}
CHECKS
    printf 'CRON_PATH=%q CRON_LINE=%q\n' "$cron_path" "$cron_line"
    echo 'cd /root'
    while IFS= read -r line; do
        case $line in
            *"apt install ./FILE.deb"*)
                hooked+=" wiringpi"
                # From the folder where the owner's download lies.
                echo 'back=$PWD && cd /root/Downloads' ;;
            *"apt install ./build/dht11_"*)
                hooked+=" package"
                # The check that follows refuses a package that brings more
                # than itself: one that recommends a package not installed.
                echo 'rm -rf /srv/planted && dpkg-deb -R build/dht11_*.deb /srv/planted'
                echo 'sed -i -e "/^Recommends:/d" -e "/^Depends:/a Recommends: hello" /srv/planted/DEBIAN/control'
                echo 'dpkg-deb -b /srv/planted /srv/planted.deb >/dev/null'
                echo 'packages >/srv/packages.before && apt install /srv/planted.deb >/srv/planted.log 2>&1'
                echo '! only_dht11_since /srv/packages.before || fail "a package that recommends hello brought only dht11"'
                echo '[ "$brought" = "dht11 hello " ] || fail "a package that recommends hello brought: $brought"'
                echo 'apt purge dht11 hello >/srv/planted.log 2>&1 && [ "$(packages)" = "$(cat /srv/packages.before)" ] ||'
                echo '    fail "the planted package left: $(packages | diff /srv/packages.before -)"' ;;
            *"--target install")
                hooked+=" source"
                # What the root holds before, the exporter's folder made as its package makes it.
                echo 'LOCAL=$(find /usr/local -type f | sort) && mkdir -p "$exporter" && files >/srv/files.before' ;;
        esac
        printf 'echo %q\n' "+ $line"
        # The line as it stands, its own comment ended by the newline; a
        # failure anywhere in it (an && list's too) ends the run.
        printf '{ %s\n} || fail %q\n' "$line" "the README's line failed: $line"
        case $line in
            *"apt install ./FILE.deb"*) echo 'cd "$back"' ;;
            *"apt install ./build/dht11_"*)
                echo 'only_dht11_since /srv/packages.before || fail "installing the package brought $brought, not dht11 alone"'
                echo 'reads dht11; units /lib/systemd/system /usr/bin; cron "$CRON_LINE"'
                echo 'cp build/dht11_*.deb /srv/' ;;
            "cmake -B build && "*"cpack)"*)
                hooked+=" build"
                # Without file, which the apt line names for it, cpack stops.
                echo 'mv /usr/bin/file /srv/file'
                echo 'if (cd build && cpack) >/srv/no-file.log 2>&1; then fail "cpack made a package without file"; fi'
                echo 'grep -q "file utility is not available" /srv/no-file.log || fail "cpack without file said: $(cat /srv/no-file.log)"'
                echo 'mv /srv/file /usr/bin/file' ;;
            *"apt remove dht11")
                hooked+=" remove"
                echo '! [ -e /usr/bin/dht11 ] || fail "apt remove left /usr/bin/dht11"' ;;
            *"--target install")
                echo 'reads /usr/local/bin/dht11; units /usr/local/lib/systemd/system /usr/local/bin'
                # The crontab's command with the loop's path of a source
                # install written in, as the README tells the owner.
                echo 'cron "$(echo "$CRON_LINE" | sed "s|/usr/share/dht11/|/usr/local/share/dht11/|")"'
                # Two pins' readings in the exporter's folder, as their timers leave them.
                echo 'for pin in 7 0; do dht11-textfile "$pin" || [ $? = 1 ] || fail "dht11-textfile $pin failed"; done'
                echo '[ -f "$exporter/dht11-7.prom" ] && [ -f "$exporter/dht11-0.prom" ] || fail "no readings in $exporter: $(ls -A "$exporter")"' ;;
        esac
    done <"$work/commands"
    # After the last of the README's lines, its source removal: the root
    # as it was before the install. What the check must refuse, planted
    # after it: a reading, or a folder the install made, left behind.
    cat <<'CHECKS'
[ "$(find /usr/local -type f | sort)" = "$LOCAL" ] || fail "left in /usr/local: $(find /usr/local -type f | grep -vxF "$LOCAL")"
[ -z "$(find /usr/local -name "*dht11*")" ] || fail "left in /usr/local: $(find /usr/local -name "*dht11*")"
! changed_since /srv/files.before || fail "the source removal left: $left; took away: $taken"
for planted in "$exporter/dht11-7.prom" /usr/local/lib/systemd; do
    case $planted in *.prom) : >"$planted" ;; *) mkdir "$planted" ;; esac
    changed_since /srv/files.before && [ "$left" = "$planted " ] || fail "$planted left behind passes the check (left: $left)"
    rm -d "$planted"
done
CHECKS
} >"$work/commands.sh"
[ "$hooked" = " wiringpi build package remove source" ] ||
    refuse "the README's on-board commands lack a step the check runs after: found$hooked, of wiringpi build package remove source"

[ "$(id -u)" = 0 ] || { echo "not root, as a fresh root needs: skipped"; exit 77; }
command -v mmdebstrap >/dev/null || { echo "not installed: mmdebstrap (package mmdebstrap): skipped"; exit 77; }
command -v git >/dev/null || { echo "not installed: git (package git), for the clone's repository: skipped"; exit 77; }
root=$work/root board_root=$work/root
# Nothing beyond minbase and sudo, and no package lists, as on a system
# just made: what the README's apt lines install, they must find.
"$checks/../minroot.sh" create "$root" sudo >/dev/null || refuse "cannot make a minimal root"
# apt's yes given in advance.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"
mkdir -p "$root/root/Downloads" "$root/srv"
wiringpi_deb "$library" "$(dpkg --print-architecture)" "$root/root/Downloads/FILE.deb"
# The source as cloned: the tree as it is, committed in a repository.
mkdir "$root/root/REPOSITORY"
(cd "$source" && "$checks/source-files.sh" | xargs -0 cp --parents -t "$root/root/REPOSITORY")
git -C "$root/root/REPOSITORY" init -q && git -C "$root/root/REPOSITORY" add -A &&
    git -C "$root/root/REPOSITORY" -c user.name=test -c user.email=test@test.invalid commit -qm source

cp "$work/commands.sh" "$root/srv/commands.sh"
"$checks/../minroot.sh" run "$root" sh /srv/commands.sh >"$work/root.log" 2>&1 ||
    { tail -n 40 "$work/root.log"; refuse "the README's on-board commands failed in a fresh minimal root"; }
grep '^+ ' "$work/root.log"
"$checks/package/contents.sh" "$root"/srv/dht11_*.deb
echo "board: the README's on-board commands, as they stand, pass in a fresh minimal root, with only what its apt lines" \
    "install and a libwiringPi.so; the package brings nothing but itself; the source removal leaves the root as it was"
