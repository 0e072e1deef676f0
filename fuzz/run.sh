#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz and runs each for FUZZ_SECONDS (default 60) on a
# fresh copy of its committed seed corpus, then prints executions per second and coverage for each.
#   FUZZ_SECONDS  seconds per target            FUZZ_TARGETS  which targets (default: all three)
#   FUZZ_BUILD    build folder (build-fuzz)     FUZZ_JOBS     targets run at once (default: cores, at most 3)
#   CMAKE_FLAGS   extra configure flags, e.g. -DBRUMEDA_PAGES_DIR=/tmp/pages
# Inputs that crash, leak, hang or run out of memory are kept in $FUZZ_BUILD/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
read -r -a targets <<<"${FUZZ_TARGETS:-decoder_fuzz console_fuzz stdin_fuzz}"
cores=$(nproc 2>/dev/null || echo 2)
jobs=${FUZZ_JOBS:-$((cores < 3 ? cores : 3))}
read -r -a extra <<<"${CMAKE_FLAGS:-}"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRUMEDA_FUZZ=ON -DBRUMEDA_TESTS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$cores"

run_target() {
    local target=$1 work="$build/fuzz-work/$1"
    rm -rf "$work" "$build/artifacts/$target"
    mkdir -p "$work/corpus" "$build/artifacts/$target"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    # -timeout: one input running this long is a hang. The log keeps libFuzzer's final statistics.
    "$build/fuzz/$target" "$work/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" >"$work/log" 2>&1 || true
}

echo "Fuzzing ${targets[*]} for $seconds s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    if (( ++running >= jobs )); then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '\n%-14s %10s %8s %8s %12s %8s\n' target exec/s cov ft executions crashes
for target in "${targets[@]}"; do
    log="$build/fuzz-work/$target/log"
    final=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$final")
    rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log")
    runs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log")
    crashes=$(find "$build/artifacts/$target" -type f | wc -l)
    printf '%-14s %10s %8s %8s %12s %8s\n' "$target" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${runs:-?}" "$crashes"
    if (( crashes > 0 )); then
        status=1
        find "$build/artifacts/$target" -type f -printf '  %p\n'
        grep -m 5 -E 'ERROR|_fuzz:|SUMMARY' "$log" | sed 's/^/  /' || true
    fi
done
exit "$status"
