#!/usr/bin/env bash
# Builds the project and runs every test once: all tests in the default build
# (which also compiles the benchmarks) and in the build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer
# (that build compiles only what they run); then runs each fuzz target for 30
# seconds from its seed corpus. While a step's tests run, the next step's
# build goes on at the lowest priority. The C++ files must be formatted as
# clang-format writes them, and the C++ files changed since
# ${QTL_TIDY_BASE:-HEAD~1} must pass clang-tidy (.clang-tidy). Last, the
# Debian package is made from the default build's objects and checked
# (scripts/package-check.sh, which waits for any other package check on this
# machine).
# Each step prints when it began, in seconds since the start; each test step
# ends with its ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# A compiler cache keeps the objects of earlier runs (in ~/.cache/ccache), so
# that a run after a small change rebuilds only what changed. Paths are hashed
# relative to the checkout, so that clones in other folders share the cache.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
fi

echo "=== format: every C++ file as clang-format writes it (at ${SECONDS} s)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The ten slowest tests of a ctest run, from its progress lines
# ("  12/345 Test  #67: Name ....   Passed    1.23 sec").
slowest_tests() {
    echo "--- the ten slowest tests:"
    # awk reads to the end (head would leave sort writing into a closed pipe,
    # which pipefail counts as a failure).
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$1" |
        sort -rn | awk 'NR <= 10 { printf "%9.2f s  %s\n", $1, $2 }'
}

jobs=$(nproc)
# Most tests wait for a virtual printer or a time-out rather than compute, so
# twice as many tests as cores run at once.
test_jobs=$((2 * jobs))

# While one step's tests run, the next step's build goes on in the background
# at the lowest priority: it takes the processor time the tests leave while
# they wait, and the next step finds its build (mostly) done. Its output is
# shown when it fails.
background_pid=""
background_preset=""
# A build left running when the script ends (a test failed) is stopped: it
# runs in a process group of its own, which the end of the script ends.
stop_background_build() {
    [ -n "$background_pid" ] || return 0
    kill -- "-$background_pid" 2>/dev/null || kill "$background_pid" 2>/dev/null || true
}
trap stop_background_build EXIT
build_in_background() {
    background_preset=$1
    mkdir -p build
    setsid -w bash -c 'cmake --preset "$1" >/dev/null && exec nice -n 19 cmake --build --preset "$1" -j "$2"' \
        _ "$1" "$jobs" >"build/background-$1.txt" 2>&1 &
    background_pid=$!
}
wait_for_background_build() {
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    if [ "$status" -ne 0 ]; then
        cat "build/background-${background_preset}.txt"
        echo "the ${background_preset} build failed (its output above)" >&2
        exit "$status"
    fi
    echo "--- ${background_preset} built (at ${SECONDS} s)"
}

next_build=(asan tsan fuzz)
for preset in default asan tsan; do
    echo "=== ${preset}: configure, build, test (at ${SECONDS} s)"
    if [ "$preset" = default ]; then
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j "$jobs"
    else
        wait_for_background_build
    fi
    build_in_background "${next_build[0]}"
    next_build=("${next_build[@]:1}")
    if [ "$preset" = default ]; then
        echo "=== tidy (at ${SECONDS} s)"
        scripts/tidy-changed.sh
    fi
    # Every test runs once: a test that passes only on a second try is a
    # fault to mend, not to hide.
    log=build/$preset/ctest-output.txt
    status=0
    ctest --preset "$preset" -j "$test_jobs" | tee "$log" || status=$?
    slowest_tests "$log"
    [ "$status" -eq 0 ] || exit "$status"
done
wait_for_background_build
echo "=== fuzz: every fuzz target for 30 s from its seed corpus (at ${SECONDS} s)"
scripts/fuzz.sh 30
echo "=== package check (at ${SECONDS} s)"
scripts/package-check.sh
echo "=== all tests passed in ${SECONDS} s"
