# shellcheck disable=SC2154 # checks: set in planted.bash
# The ARM1176 check (arm1176.sh) refuses what a later core needs: each case
# a file built here for a later core, and the reasons the check must give
# for it, or a right ARMv6 one that it must pass.
load planted

setup() {
    work=$BATS_TEST_TMPDIR/work
    mkdir -p "$work"
}
arm6() { arm-linux-gnueabihf-as -march=armv6 -mfpu=vfpv2 -mfloat-abi=hard "$@"; }

# What Debian's armhf cross compiler makes of an empty program: its start
# files are Thumb-2, it is attributed ARMv7 with VFPv3-D16, it needs 2.34.
debian_armhf() {
    echo 'int main(void) { return 0; }' | arm-linux-gnueabihf-gcc -O2 -x c - -o "$work/debian-armhf"
}

# ARM state, but one instruction of each kind the core lacks, in a function
# whose name is not on the test programs' list.
later() {
    cat >"$work/later.s" <<'ASM'
    .arch armv7-a
    .arch_extension idiv
    .fpu neon-vfpv4
    .arm
    .globl later
later:
    movw r0, #1
    sdiv r0, r0, r1
    dmb ish
    vldmia r0, {d16-d31}
    vmov.f32 s0, #1.0
    vadd.i32 q0, q0, q0
    vfma.f32 s0, s1, s2
    bx lr
ASM
    arm-linux-gnueabihf-as "$work/later.s" -o "$work/later.o"
}

# An ARMv6 file holding the barrier of musl's ARMv7 compare-and-swap (dmb
# ish, as its raw encoding): allowed in a test program, and only there.
cas() {
    printf '    .arm\n    .globl __a_cas_v7\n__a_cas_v7:\n    .inst 0xf57ff05b\n    bx lr\n' >"$work/cas.s"
    arm6 "$work/cas.s" -o "$work/cas.o"
}

# A right ARMv6 program, stripped, with its unstripped twin and a twin
# whose code differs by one instruction.
twins() {
    local twin
    for twin in v6:0 other:1; do
        printf '    .arm\n    .globl _start\n_start:\n    mov r0, #%s\n    vadd.f32 s0, s0, s1\n    bx lr\n' "${twin#*:}" >"$work/${twin%:*}.s"
        arm6 "$work/${twin%:*}.s" -o "$work/${twin%:*}.o"
        arm-linux-gnueabihf-ld "$work/${twin%:*}.o" -o "$work/${twin%:*}"
    done
    arm-linux-gnueabihf-strip -o "$work/v6.stripped" "$work/v6"
}

@test "Debian's armhf program fails" {
    debian_armhf
    check "$checks/arm1176.sh" "$work/debian-armhf"
    assert_failure
    assert_output --partial "mov.w fp, #0 (Thumb-2 encoding)"
    assert_output --partial "(after ARMv6K)"
    assert_output --partial "Tag_CPU_arch: v7, not ARMv6"
    assert_output --partial "Tag_FP_arch: VFPv3-D16, not VFPv2"
    assert_output --partial "needs GLIBC_2.34"
}

@test "later cores' instructions fail" {
    later
    check "$checks/arm1176.sh" "$work/later.o"
    assert_failure
    assert_output --partial "movw r0, #1 (after ARMv6K)"
    assert_output --partial "sdiv r0, r0, r1 (after ARMv6K)"
    assert_output --partial "dmb ish (after ARMv6K)"
    assert_output --partial "(VFPv3-D32 or NEON register)"
    assert_output --partial "(VFPv3 immediate)"
    assert_output --partial "(NEON register)"
    assert_output --partial "vfma.f32 s0, s1, s2 (after VFPv2)"
    assert_output --partial "Tag_CPU_arch: v7, not ARMv6"
}

@test "musl's ARMv7 barrier outside a test program fails" {
    cas
    check "$checks/arm1176.sh" "$work/cas.o"
    assert_failure
    assert_output --partial "__a_cas_v7: dmb ish (after ARMv6K)"
}

@test "musl's ARMv7 barrier in a test program passes" {
    cas
    check "$checks/arm1176.sh" --test-program "$work/cas.o"
    assert_success
}

@test "a stripped program and its twin pass" {
    twins
    check "$checks/arm1176.sh" "$work/v6.stripped" "$work/v6"
    assert_success
}

@test "a stripped program whose code differs from its twin's fails" {
    twins
    check "$checks/arm1176.sh" "$work/v6.stripped" "$work/other"
    assert_failure
    assert_output --partial ".text differs from $work/other's"
}

@test "a stripped program without its twin fails" {
    twins
    check "$checks/arm1176.sh" "$work/v6.stripped"
    assert_failure
    assert_output --partial "is stripped: name its unstripped twin"
}

@test "a build folder holding one later core's program fails" {
    debian_armhf
    twins
    mkdir "$work/build"
    cp "$work/v6" "$work/debian-armhf" "$work/build/"
    check "$checks/arm1176.sh" "$work/build"
    assert_failure
    assert_output --partial "$work/build/debian-armhf holds code"
}

@test "a build folder with nothing built fails" {
    mkdir "$work/none"
    check "$checks/arm1176.sh" "$work/none"
    assert_failure
    assert_output --partial "no executables under"
}
