#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each:
#   fuzz/run.sh <build folder> <seconds per target> [target ...]
# Each target grows its own working corpus in <build>/corpus/<target>, seeded from the
# committed corpus (and, for the loader, the committed wave fixtures), with its dictionary.
# A crash, leak, timeout or failed check leaves the input in <build>/artifacts and fails the run.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
root=$(cd "$(dirname "$0")/.." && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=()
    for exe in "$build"/fuzz/fuzz_*; do
        [ -x "$exe" ] && targets+=("$(basename "$exe")")
    done
fi

# Seeds beyond the committed corpus of a target, and its longest input.
seeds_of() {
    case "$1" in
        fuzz_wave) echo "$root/tests/fixtures/wave" ;;
    esac
}
max_len_of() {
    case "$1" in
        fuzz_wave) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    seeds=()
    for dir in "$root/fuzz/corpus/$name" "$(seeds_of "$target")" "$root/fuzz/regressions/$name"; do
        [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir")
    done
    dict=()
    [ -f "$root/fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
    echo "== $target: ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len_of "$target")" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" "$corpus" "${seeds[@]}" \
        >"$build/$target.log" 2>&1; then
        echo "!! $target failed; see $build/$target.log and $build/artifacts/"
        tail -n 40 "$build/$target.log"
        status=1
    else
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$build/$target.log" |
            tail -n 3
    fi
done
exit $status
