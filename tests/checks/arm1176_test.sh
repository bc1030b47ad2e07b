#!/usr/bin/env bash
# The ARM1176 check must refuse what a later core needs: each case is a file
# built here for ARMv7, and the reasons the check must give for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What Debian's armhf cross compiler makes of an empty program: its start
# files are Thumb-2, it is attributed ARMv7 with VFPv3-D16, it needs 2.34.
echo 'int main(void) { return 0; }' | arm-linux-gnueabihf-gcc -O2 -x c - -o "$work/debian-armhf"

# ARM state, but one instruction of each kind the core lacks, in a function
# whose name is not on the test programs' list.
cat >"$work/later.s" <<'ASM'
    .arch armv7-a
    .fpu neon
    .arm
    .globl later
later:
    movw r0, #1
    dmb ish
    vldmia r0, {d16-d31}
    vmov.f32 s0, #1.0
    vadd.i32 q0, q0, q0
    bx lr
ASM
arm-linux-gnueabihf-as "$work/later.s" -o "$work/later.o"

# An ARMv6 file holding the barrier of musl's ARMv7 compare-and-swap (dmb
# ish, as its raw encoding): allowed in a test program, and only there.
printf '    .arm\n    .globl __a_cas_v7\n__a_cas_v7:\n    .inst 0xf57ff05b\n    bx lr\n' >"$work/cas.s"
arm-linux-gnueabihf-as -march=armv6 -mfpu=vfpv2 -mfloat-abi=hard "$work/cas.s" -o "$work/cas.o"

cases=0 failures=0
expect_refused() {  # FILE REASON... : the check fails, giving every reason
    local file=$1 said missing=0
    shift
    cases=$((cases + 1))
    if said=$("$here/arm1176.sh" "$file" 2>&1); then
        echo "FAIL: $file passed the check"; failures=$((failures + 1)); return
    fi
    for reason in "$@"; do
        grep -qF -- "$reason" <<<"$said" || { echo "FAIL: $file: no '$reason' in:"; echo "$said"; missing=1; }
    done
    failures=$((failures + missing))
}
expect_refused "$work/debian-armhf" "mov.w fp, #0 (Thumb-2 encoding)" "(after ARMv6K)" \
    "Tag_CPU_arch: v7, not ARMv6" "Tag_FP_arch: VFPv3-D16, not VFPv2" "needs GLIBC_2.34"
expect_refused "$work/later.o" "movw r0, #1 (after ARMv6K)" "dmb ish (after ARMv6K)" \
    "(VFPv3-D32 or NEON register)" "(VFPv3 immediate)" "(NEON register)" \
    "Tag_CPU_arch: v7, not ARMv6"
expect_refused "$work/cas.o" "__a_cas_v7: dmb ish (after ARMv6K)"
cases=$((cases + 1))
"$here/arm1176.sh" --test-program "$work/cas.o" >/dev/null ||
    { echo "FAIL: cas.o refused as a test program"; failures=$((failures + 1)); }

echo "arm1176: $((cases - failures)) cases passed, $failures failed"
[ "$failures" -eq 0 ]
