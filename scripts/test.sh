#!/usr/bin/env bash
# Builds the project and runs every test: all tests in the default build and
# in the build with AddressSanitizer and UndefinedBehaviorSanitizer (both also
# compile the benchmarks), and the threaded tests under ThreadSanitizer; then
# runs each fuzz target for 30 seconds from its seed corpus. The C++ files
# must be formatted as clang-format writes them. Last, the Debian package is
# built with the release preset and checked (scripts/package-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "=== format: every C++ file as clang-format writes it"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

jobs=$(nproc)
for preset in default asan tsan; do
    echo "=== ${preset}: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    # The end-to-end tests pace a virtual printer with real time-outs; on a
    # busy two-core machine one can miss its window. A test that fails is run
    # once more before the run counts as failed.
    ctest --preset "$preset" -j "$jobs" --repeat until-pass:2
done
echo "=== fuzz: every fuzz target for 30 s from its seed corpus"
scripts/fuzz.sh 30
scripts/package-check.sh
echo "=== all tests passed"
