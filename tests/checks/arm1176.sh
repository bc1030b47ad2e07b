#!/usr/bin/env bash
# Can the Pi 1's and Zero's ARM1176 core run this file? Judged over the whole
# linked file, start files and C runtime included, not only our own objects.
#   arm1176.sh [--test-program] FILE [UNSTRIPPED]
# Four checks:
#   1. the disassembly holds no Thumb-2 encoding and no instruction that came
#      after ARMv6K (movw, ubfx, sdiv, dmb, cbz, it, ...);
#   2. no VFPv3 or NEON: no d16-d31 or q registers, no vmov immediate;
#   3. the file's attributes say ARMv6 (v6, v6K, v6KZ) and VFPv2;
#   4. it needs no glibc symbol version newer than buster's, DHT11_GLIBC_FLOOR
#      (CTest sets it from cmake/glibc-floor.cmake).
# A stripped FILE has lost the mapping symbols that tell ARM from Thumb code:
# UNSTRIPPED is then its unstripped twin, whose code must be the same bytes.
#
# --test-program: a static test program carries musl's and libunwind's
# routines for later cores. They are chosen at run time (musl's atomics by
# the CPU the kernel reports; libunwind's VFPv3 save and restore only for
# unwind tables that name d16-d31, which code for this core never has), so
# they are listed, by name, and allowed there. The shipped program has none.
set -euo pipefail

fail() { echo "arm1176: $*" >&2; exit 1; }
floor=${DHT11_GLIBC_FLOOR:?set DHT11_GLIBC_FLOOR, as CTest does, to the oldest glibc the package is for}
failed=0
finding() { echo "arm1176: $*" >&2; failed=1; }  # every check runs; all are told

runtime_dispatched='__a_barrier_v7|__a_cas_v7|_ZN9libunwind13Registers_arm9saveVFPv3EPv|_ZN9libunwind13Registers_arm12restoreVFPv3EPv'
allowed='^$' test_program=
if [ "${1:-}" = --test-program ]; then
    allowed="^($runtime_dispatched)\$" test_program=--test-program
    shift
fi
file=${1:?usage: arm1176.sh [--test-program] FILE [UNSTRIPPED] | BUILD_DIR}
if [ -d "$file" ]; then
    files=$(find "$file" -type f \( -perm -u+x -o -name '*.so' \) -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*' \
        -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print | sort)
    [ -n "$files" ] || fail "no executables under $file"
    status=0
    for each in $files; do
        "$0" $test_program "$each" || status=1
    done
    exit "$status"
fi
code=$file
# Here-strings, not pipes into grep -q: under pipefail, a grep -q that stops
# reading early fails the pipe with its writer's SIGPIPE.
if ! grep -q '\.symtab' <<<"$(readelf -S "$file")"; then
    code=${2:?$file is stripped: name its unstripped twin}
    for section in .text .init .fini .plt; do
        cmp -s <(arm-linux-gnueabihf-objcopy -O binary --only-section="$section" "$file" /dev/stdout) \
            <(arm-linux-gnueabihf-objcopy -O binary --only-section="$section" "$code" /dev/stdout) ||
            fail "$file: $section differs from $code's"
    done
fi

# 1 and 2: one pass over the disassembly. Fields: address, encoding,
# mnemonic, operands. A Thumb encoding of two halfwords is Thumb-2 unless it
# is bl or blx, which Thumb-1 has too.
findings=$(arm-linux-gnueabihf-objdump -d "$code" | awk -F'\t' -v allowed="$allowed" '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
    NF < 3 || $3 ~ /^\.(word|short|byte)/ { next }
    {
        encoding = $2; sub(/ +$/, "", encoding); op = $3
        args = $4; sub(/[ \t]*(@|<).*$/, "", args)  # drop the comment and branch target
        cond = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
        why = ""
        if (encoding ~ /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f] [0-9a-f]+$/ && op !~ /^blx?$/) why = "Thumb-2 encoding"
        else if (op ~ "^(movw|movt|ubfx|sbfx|bfi|bfc|sdiv|udiv|mls|rbit)" cond "(\\.w)?$") why = "after ARMv6K"
        else if (op ~ /^(dmb|dsb|isb|pli|dbg|cbz|cbnz|tbb|tbh)$/ || op ~ /^it[te]*$/) why = "after ARMv6K"
        else if (args ~ /(^|[^a-z0-9_])d(1[6-9]|2[0-9]|3[01])([^0-9a-z_]|$)/) why = "VFPv3-D32 or NEON register"
        else if (args ~ /(^|[^a-z0-9_])q([0-9]|1[0-5])([^0-9a-z_]|$)/) why = "NEON register"
        else if (op ~ /^v/ && (op ~ /\.(i8|i16|i32|i64|p8|p16)$/ || op ~ /^v(ld|st)[1-4]/)) why = "NEON"
        else if (op ~ /^vmov/ && args ~ /#/) why = "VFPv3 immediate"
        else if (op ~ /^(vfma|vfms|vfnma|vfnms|vcvtb|vcvtt)/ || (op ~ /^vcvt/ && args ~ /#/)) why = "after VFPv2"
        if (why == "") next
        if (fn ~ allowed) { seen[fn] = 1; next }
        printf "%s: %s %s (%s)\n", fn, op, args, why
    }
    END { for (f in seen) printf "allowed: %s\n", f }')
not_allowed=$(grep -v '^allowed: ' <<<"$findings" || true)
if [ -n "$not_allowed" ]; then
    sed -n 1,20p <<<"$not_allowed" >&2
    finding "$file holds code the ARM1176 cannot run"
fi

# 3: what the file says of itself.
attributes=$(readelf -A "$code")
grep -qE '^  Tag_CPU_arch: v6(K|KZ)?$' <<<"$attributes" ||
    finding "$file is attributed $(grep Tag_CPU_arch: <<<"$attributes" | sed 's/^ *//'), not ARMv6"
grep -qx '  Tag_FP_arch: VFPv2' <<<"$attributes" ||
    finding "$file is attributed $(grep Tag_FP_arch: <<<"$attributes" | sed 's/^ *//'), not VFPv2"

# 4: the newest glibc it needs.
newest=$(readelf -V -W "$code" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1 || true)
if [ -n "$newest" ] && [ "$(printf '%s\n' "$newest" "$floor" | sort -V | tail -n 1)" != "$floor" ]; then
    finding "$file needs GLIBC_$newest, newer than $floor"
fi
[ "$failed" -eq 0 ] || exit 1

dispatched=$(grep '^allowed: ' <<<"$findings" | sed 's/^allowed: //' | sort | tr '\n' ' ' || true)
echo "arm1176: $file runs on the ARM1176 (glibc ${newest:-none})${dispatched:+; chosen at run time only on later cores: $dispatched}"
