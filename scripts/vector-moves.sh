#!/usr/bin/env bash
# Proves from the machine code that a Windows program cannot fault on a
# misaligned 256- or 512-bit stack spill (GCC bug 54412; why the spills are
# misaligned there: cmake/mingw-common.cmake).  Wine cannot show it, since
# whether a spill lands misaligned depends on the stack pointer of the run.
#
#   scripts/vector-moves.sh OBJDUMP FILE...       FILE: .exe, .dll or .o
#   scripts/vector-moves.sh self-test CXX OBJDUMP
#
# A file fails on
#  1. any VEX or EVEX move that requires its memory operand aligned:
#     vmovaps, vmovapd, vmovdqa, vmovdqa32, vmovdqa64, and the non-temporal
#     vmovntps, vmovntpd, vmovntdq, vmovntdqa, which have no unaligned twin
#     for the assembler to choose, so -Wa,-muse-unaligned-vector-move leaves
#     them as they are;
#  2. any function that uses a 256- or 512-bit register and is not code of
#     Highway's AVX2 or AVX-512 targets (a name in a namespace N_AVX2,
#     N_AVX3, N_AVX3_DL...): only that code is compiled by this project's
#     build, whose every object is checked for the assembler flag
#     (tests/CMakeLists.txt, compile_flags); wide code from anywhere else
#     (a library, hand-written assembly) was not, and might rely on an
#     alignment the stack does not have in some way rule 1 does not see.
# The legacy SSE forms (movaps, movdqa, and SSE arithmetic on memory) need
# 16 bytes only, which the stack always has: the 64-bit Windows ABI keeps
# it 16-byte aligned and GCC honours that, and on 32-bit Windows GCC
# realigns a frame that holds SSE spills.  They are not checked (the C
# runtime and libstdc++ are full of them); this project's own objects have
# none left either, since the flag rewrites those too.
#
# "self-test" compiles a function whose 256-bit values live across a call
# (so GCC spills them) once without the flag and once with it: the check
# must reject the first and accept the second.
set -euo pipefail
export LC_ALL=C

# Prints one line per fault of FILE, "FILE: function: instruction".
faults() {  # OBJDUMP FILE
    "$1" -d --no-show-raw-insn "$2" | awk -v file="$2" '
        /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
        /^ *[0-9a-f]+:\t/ {
            line = $0; sub(/^ *[0-9a-f]+:\t/, "", line)
            split(line, word, /[ \t]+/); op = word[1]
            if (op ~ /^(rex|data16|lock|\{evex\}|\{vex\}|\{vex3\}|notrack|bnd)$/) op = word[2]
            if (op ~ /^vmov(ap[sd]|dqa(32|64)?|nt(ps|pd|dq|dqa))$/ && line ~ /\(/)
                printf "%s: %s: aligned move with memory: %s\n", file, fn, line
            else if (line ~ /%[yz]mm[0-9]/ && fn !~ /N_AVX/ && !(fn in wide)) {
                wide[fn] = 1
                printf "%s: %s: 256- or 512-bit register outside a wide Highway target: %s\n", file, fn, line
            }
        }'
}

check() {  # OBJDUMP FILE...
    local objdump=$1 f out bad=0; shift
    [ $# -gt 0 ] || { echo "vector-moves: no file to check" >&2; exit 2; }
    for f in "$@"; do
        [ -f "$f" ] || { echo "vector-moves: no file $f" >&2; exit 2; }
        # objdump's own failure (a file it cannot read) must not pass as
        # a file without faults.
        "$objdump" -f "$f" > /dev/null || { echo "vector-moves: $objdump cannot read $f" >&2; exit 2; }
        out=$(faults "$objdump" "$f")
        if [ -n "$out" ]; then
            printf '%s\n' "$out" | head -20
            echo "vector-moves: $f: $(printf '%s\n' "$out" | wc -l) faults"
            bad=1
        else
            echo "vector-moves: $f: no aligned vector move with memory, wide registers in" \
                 "$("$objdump" -d --no-show-raw-insn "$f" | awk '
                     /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
                     /%[yz]mm[0-9]/ && !(fn in seen) { seen[fn] = 1; n++ }
                     END { print n + 0 }') functions"
        fi
    done
    return $bad
}

self_test() {  # CXX OBJDUMP
    local cxx=$1 objdump=$2 dir status=0
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' RETURN
    # Two 256-bit values live across a call, which may change every vector
    # register's upper half: GCC keeps them on the stack meanwhile.  Then
    # wide code outside a Highway-like namespace.
    cat > "$dir/spill.cpp" <<'EOF'
#include <immintrin.h>
void consume(double *);
namespace N_AVX2 {
void spill(double *p) {
  const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
  consume(p);
  _mm256_storeu_pd(p, _mm256_mul_pd(a, b));
}
}  // namespace N_AVX2
void outside(double *p) { _mm256_storeu_pd(p, _mm256_sqrt_pd(_mm256_loadu_pd(p))); }
EOF
    # Debian's mingw-w64 GCC already moves spills unaligned (a patch of its
    # own); upstream GCC moves them as if the stack were aligned, which the
    # assembly gets here by naming those moves aligned again.
    "$cxx" -O2 -mavx2 -S "$dir/spill.cpp" -o "$dir/patched.s"
    sed -E 's/\tvmovup([sd])\t(.*\(%[re]sp\))/\tvmovap\1\t\2/' "$dir/patched.s" > "$dir/upstream.s"
    grep -q 'vmovap[sd].*(%[re]sp)' "$dir/upstream.s" \
        || { echo "vector-moves self-test: FAILED: no spill in the test's assembly"; return 1; }
    "$cxx" -c "$dir/upstream.s" -o "$dir/upstream.o"
    "$cxx" -Wa,-muse-unaligned-vector-move -c "$dir/upstream.s" -o "$dir/upstream-flag.o"
    "$cxx" -O2 -mavx2 -Wa,-muse-unaligned-vector-move -c "$dir/spill.cpp" -o "$dir/compiled.o"
    # WANT is 1 for a rejected file; each PATTERN must be among the faults
    # found, and no ABSENT one.
    expect() {  # WANT WHAT FILE ABSENT PATTERN...
        local want=$1 what=$2 file=$3 absent=$4 got=0 out miss= p; shift 4
        out=$(check "$objdump" "$file") || got=1
        for p in "$@"; do grep -q -- "$p" <<< "$out" || miss=1; done
        if [ -n "$absent" ] && grep -q -- "$absent" <<< "$out"; then miss=1; fi
        if [ "$got" != "$want" ] || [ -n "$miss" ]; then
            printf '%s\n' "$out"
            echo "vector-moves self-test: FAILED: $what"
            status=1
        else
            echo "vector-moves self-test: ok: $what"
        fi
    }
    expect 1 "spills assembled without the flag are rejected" "$dir/upstream.o" "" \
        "N_AVX25spill.*aligned move with memory: vmovap" "outside.*256- or 512-bit register"
    expect 1 "with the flag the spills pass, the wide code outside a target does not" \
        "$dir/upstream-flag.o" "aligned move" "outside.*256- or 512-bit register"
    expect 1 "compiled with the flag: the same" "$dir/compiled.o" "aligned move" \
        "outside.*256- or 512-bit register"
    return $status
}

case ${1:-} in
    self-test) [ $# -eq 3 ] || { echo "usage: $0 self-test CXX OBJDUMP" >&2; exit 2; }
               self_test "$2" "$3" ;;
    ""|-*) echo "usage: $0 OBJDUMP FILE... | $0 self-test CXX OBJDUMP" >&2; exit 2 ;;
    *) check "$@" ;;
esac
