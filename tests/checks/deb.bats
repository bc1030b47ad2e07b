# shellcheck disable=SC2154 # checks, work: set in planted.bash and fake_tree.bash
# The armhf package check (package/deb.sh) refuses the package as built
# with one field of its control file planted. Settings: DHT11_DEB, the
# package, and DHT11_BUILD_DIR, its build.
load planted
load fake_tree

# The package with FIELD set to VALUE, through deb.sh.
plant() {  # FIELD VALUE
    repack "$DHT11_DEB" planted "sed -i 's/^$1: .*/$1: $2/' DEBIAN/control"
    check "$checks/package/deb.sh" "$work/planted.deb" "$(dpkg-deb -f "$DHT11_DEB" Version)" "$DHT11_BUILD_DIR"
}

@test "another package name fails" {
    plant Package dht12
    assert_failure
    assert_output --partial "wrong package name"
}

@test "another version fails" {
    plant Version 0.9
    assert_failure
    assert_output --partial "version is not $(dpkg-deb -f "$DHT11_DEB" Version)"
}

@test "another architecture fails" {
    plant Architecture amd64
    assert_failure
    assert_output --partial "architecture is not armhf"
}

# A glibc floor raised past buster's, as a build with its floor raised
# would write it.
@test "a Depends that buster cannot meet fails" {
    plant Depends 'libc6 (>= 2.31), wiringpi'
    assert_failure
    assert_output --partial "depends on libc6 (>= 2.31): buster's is 2.28-10+rpi1, so it would not install there"
}

# dht11-any's manual page of another version, its checksum made right.
@test "a manual page of another version fails" {
    local page=usr/share/man/man1/dht11-any.1.gz
    repack "$DHT11_DEB" planted "gunzip -c $page | sed '/^\.TH /s/\"dht11 [0-9.]*\"/\"dht11 0.9\"/' | gzip -9n >page &&
        mv page $page && sed -i '\| $page\$|d' DEBIAN/md5sums && md5sum $page >>DEBIAN/md5sums"
    check "$checks/package/deb.sh" "$work/planted.deb" "$(dpkg-deb -f "$DHT11_DEB" Version)" "$DHT11_BUILD_DIR"
    assert_failure
    assert_output --partial "dht11-any(1) is not of dht11 $(dpkg-deb -f "$DHT11_DEB" Version)"
}

@test "a lintian warning fails" {
    plant Priority extra
    assert_failure
    assert_output --partial "lintian: W: dht11: priority-extra-is-replaced-by-priority-optional"
}
