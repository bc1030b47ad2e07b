#!/usr/bin/env bash
# The ARM1176 check must refuse what a later core needs: each case is a file
# built here for a later core, and the reasons the check must give for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks/planted.sh
. "$here/planted.sh"
check=$here/arm1176.sh

# What Debian's armhf cross compiler makes of an empty program: its start
# files are Thumb-2, it is attributed ARMv7 with VFPv3-D16, it needs 2.34.
echo 'int main(void) { return 0; }' | arm-linux-gnueabihf-gcc -O2 -x c - -o "$work/debian-armhf"

# ARM state, but one instruction of each kind the core lacks, in a function
# whose name is not on the test programs' list.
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

# An ARMv6 file holding the barrier of musl's ARMv7 compare-and-swap (dmb
# ish, as its raw encoding): allowed in a test program, and only there.
printf '    .arm\n    .globl __a_cas_v7\n__a_cas_v7:\n    .inst 0xf57ff05b\n    bx lr\n' >"$work/cas.s"
arm6() { arm-linux-gnueabihf-as -march=armv6 -mfpu=vfpv2 -mfloat-abi=hard "$@"; }
arm6 "$work/cas.s" -o "$work/cas.o"

# A right ARMv6 program, stripped, with its unstripped twin and a twin
# whose code differs by one instruction.
for twin in v6:0 other:1; do
    printf '    .arm\n    .globl _start\n_start:\n    mov r0, #%s\n    vadd.f32 s0, s0, s1\n    bx lr\n' "${twin#*:}" >"$work/${twin%:*}.s"
    arm6 "$work/${twin%:*}.s" -o "$work/${twin%:*}.o"
    arm-linux-gnueabihf-ld "$work/${twin%:*}.o" -o "$work/${twin%:*}"
done
arm-linux-gnueabihf-strip -o "$work/v6.stripped" "$work/v6"
mkdir "$work/none" "$work/build"
cp "$work/v6" "$work/debian-armhf" "$work/build/"

refused "Debian's armhf program" "mov.w fp, #0 (Thumb-2 encoding)" "(after ARMv6K)" \
    "Tag_CPU_arch: v7, not ARMv6" "Tag_FP_arch: VFPv3-D16, not VFPv2" "needs GLIBC_2.34" -- "$check" "$work/debian-armhf"
refused "later cores' instructions" "movw r0, #1 (after ARMv6K)" "sdiv r0, r0, r1 (after ARMv6K)" "dmb ish (after ARMv6K)" \
    "(VFPv3-D32 or NEON register)" "(VFPv3 immediate)" "(NEON register)" "vfma.f32 s0, s1, s2 (after VFPv2)" \
    "Tag_CPU_arch: v7, not ARMv6" -- "$check" "$work/later.o"
refused "musl's ARMv7 barrier outside a test program" "__a_cas_v7: dmb ish (after ARMv6K)" -- "$check" "$work/cas.o"
accepted "musl's ARMv7 barrier in a test program" "$check" --test-program "$work/cas.o"
accepted "a stripped program and its twin" "$check" "$work/v6.stripped" "$work/v6"
refused "a stripped program whose code differs from its twin's" ".text differs from $work/other's" -- \
    "$check" "$work/v6.stripped" "$work/other"
refused "a stripped program without its twin" "is stripped: name its unstripped twin" -- "$check" "$work/v6.stripped"
refused "a build folder holding one later core's program" "$work/build/debian-armhf holds code" -- "$check" "$work/build"
refused "a build folder with nothing built" "no executables under" -- "$check" "$work/none"
planted_summary arm1176
