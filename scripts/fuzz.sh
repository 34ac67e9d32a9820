#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS (default 30) from
# its seed corpus, two at a time. New inputs go to a scratch folder, never
# into fuzz/corpus. Prints each target's figures; fails on the first crash,
# leak or sanitizer report.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# The conf target writes its files under TMPDIR: memory-backed when there is
# such a folder, so that flushing them costs nothing.
scratch="$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp )/qtl-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

run() {
    local target="$1" dict="$2"
    local work="$scratch/$target"
    mkdir -p "$work/corpus" "$work/tmp"
    local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/"
                -close_fd_mask=3)
    [ -n "$dict" ] && args+=(-dict="$dict")
    if TMPDIR="$work/tmp" "build/fuzz/bin/${target}_fuzz" "${args[@]}" "$work/corpus" \
        "fuzz/corpus/${target}" >"$work/log" 2>&1; then
        echo "--- ${target}_fuzz: $(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}') runs in ${seconds} s, corpus $(ls "$work/corpus" | wc -l) new inputs, $(grep -oE 'cov: [0-9]+' "$work/log" | tail -1)"
    else
        echo "--- ${target}_fuzz FAILED; its log:"
        tail -n 60 "$work/log"
        for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
            [ -e "$crash" ] && echo "input: $(od -An -c "$crash" | head -5)"
        done
        return 1
    fi
}

status=0
run registry fuzz/registry.dict & a=$!
run lm_protocol "" & b=$!
wait $a || status=1
wait $b || status=1
run answer_parser fuzz/answer_parser.dict & a=$!
run conf "" & b=$!
wait $a || status=1
wait $b || status=1
run trust "" & a=$!
run history_import "" & b=$!
wait $a || status=1
wait $b || status=1
run module_record "" & a=$!
run batch_plan "" & b=$!
wait $a || status=1
wait $b || status=1
run json "" || status=1
exit $status
