#!/usr/bin/env bash
# The sanitizer builds: every test under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan), and
# the threaded tests, the ones named Threaded* (the console's and the terminal platform's), under
# ThreadSanitizer (build-tsan). Both with g++.
#   JOBS         parallel jobs (default: the number of cores)
#   CMAKE_FLAGS  extra configure flags for both trees, e.g. -DBRUMEDA_PAGES_DIR=/tmp/pages
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
read -r -a extra <<<"${CMAKE_FLAGS:-}"

./scripts/ensure-packages.sh cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev

configure() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DBRUMEDA_TESTS=ON -DBRUMEDA_SANITIZE="$2" "${extra[@]}"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== AddressSanitizer and UndefinedBehaviorSanitizer: every test (build-asan)"
configure build-asan address
cmake --build build-asan -j "$jobs"
# Failed tests in one tree do not keep the other from running; the script fails at the end.
failed=()
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300) || failed+=(AddressSanitizer)

# ThreadSanitizer needs a memory layout it knows; with many random bits of address-space layout
# randomisation the kernel may place mappings where it does not expect them. Running without
# randomisation (setarch -R) avoids that where the system allows it. The test programs run at build time
# too, to list their tests.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_layout=(setarch "$(uname -m)" -R)
fi
echo "== ThreadSanitizer: the threaded tests (build-tsan)"
configure build-tsan thread
"${fixed_layout[@]}" cmake --build build-tsan --target console_tests terminal_tests -j "$jobs"
(cd build-tsan && "${fixed_layout[@]}" ctest --output-on-failure -j "$jobs" --timeout 300 -R '^Threaded' \
    --no-tests=error) || failed+=(ThreadSanitizer)

if ((${#failed[@]} > 0)); then
    echo "sanitizer tests failed: ${failed[*]}" >&2
    exit 1
fi
