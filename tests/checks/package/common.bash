# shellcheck shell=bash
# Sourced by the package checks and their cases: every file an install or
# a package holds, the programs built among them, the checks' refusal (not bats's fail), the commit's time
# for SOURCE_DATE_EPOCH, and a check's one work folder.
# shellcheck disable=SC2034 # for the checks that source it
checks=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
top=$(cd "$checks/../.." && pwd)

# shellcheck disable=SC2034
installed_files="./lib/systemd/system/dht11-textfile@.service ./lib/systemd/system/dht11-textfile@.timer \
./usr/bin/dht11 ./usr/bin/dht11-any ./usr/bin/dht11-probe ./usr/bin/dht11-textfile ./usr/share/dht11/dht11.rules.yml ./usr/share/dht11/mqtt.conf ./usr/share/dht11/read_dht11.sh \
./usr/share/doc/dht11/changelog.gz ./usr/share/doc/dht11/copyright \
./usr/share/man/man1/dht11-any.1.gz ./usr/share/man/man1/dht11-probe.1.gz ./usr/share/man/man1/dht11-textfile.1.gz \
./usr/share/man/man1/dht11.1.gz"
# The compiled programs among them, each with its manual page.
# shellcheck disable=SC2034
built_programs="dht11 dht11-any dht11-probe"

refuse() { echo "package: $*" >&2; exit 1; }

source_date_epoch() {
    git -C "$checks" log -1 --format=%ct 2>/dev/null || date +%s
}

# $work, for everything the check makes, gone however it ends (refuse exits).
work_folder() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM HUP
}
