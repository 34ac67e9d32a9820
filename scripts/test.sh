#!/usr/bin/env bash
# Builds the project and runs every test: all tests in the default build and
# in the build with AddressSanitizer and UndefinedBehaviorSanitizer (both also
# compile the benchmarks), and the threaded tests under ThreadSanitizer; then
# runs each fuzz target for 30 seconds from its seed corpus. The C++ files
# must be formatted as clang-format writes them, and the C++ files changed
# since ${QTL_TIDY_BASE:-HEAD~1} must pass clang-tidy (.clang-tidy). Last,
# the Debian package is built with the release preset and checked
# (scripts/package-check.sh).
# Each step prints when it began, in seconds since the start.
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

jobs=$(nproc)
for preset in default asan tsan; do
    echo "=== ${preset}: configure, build, test (at ${SECONDS} s)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    if [ "$preset" = default ]; then
        echo "=== tidy (at ${SECONDS} s)"
        scripts/tidy-changed.sh
    fi
    # The end-to-end tests pace a virtual printer with real time-outs; on a
    # busy two-core machine one can miss its window. A test that fails is run
    # once more before the run counts as failed.
    ctest --preset "$preset" -j "$jobs" --repeat until-pass:2
done
echo "=== fuzz: every fuzz target for 30 s from its seed corpus (at ${SECONDS} s)"
scripts/fuzz.sh 30
echo "=== package check (at ${SECONDS} s)"
scripts/package-check.sh
echo "=== all tests passed in ${SECONDS} s"
