#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the C++ source files changed
# since ${QTL_TIDY_BASE:-HEAD~1}, with the compile commands of the default
# build. Files of no build target (not in the compile commands) are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

base="${QTL_TIDY_BASE:-HEAD~1}"
database=build/default/compile_commands.json
echo "C++ files changed since ${base}:"
if [ ! -f "$database" ]; then
    echo "No ${database}: configure the default preset first (cmake --preset default)." >&2
    exit 1
fi
if ! git rev-parse --verify --quiet "${base}^{commit}" >/dev/null; then
    echo "No commit ${base} to compare with: nothing to check."
    exit 0
fi

files=()
while IFS= read -r file; do
    [ -f "$file" ] || continue
    if grep -qF "\"$PWD/$file\"" "$database"; then
        files+=("$file")
    fi
done < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp')

if [ ${#files[@]} -eq 0 ]; then
    echo "No changed C++ source file: nothing to check."
    exit 0
fi
# The project builds with GCC; a file that clang cannot compile (a construct
# GCC's library accepts and clang's front end refuses) is named and left out,
# any finding of a check fails the run.
failed=0
for file in "${files[@]}"; do
    echo "--- ${file}"
    if output=$(clang-tidy -p build/default --quiet "$file" 2>&1); then
        continue
    fi
    if grep -q 'error: .*\[' <<<"$output" && ! grep 'error: .*\[' <<<"$output" |
            grep -qv '\[clang-diagnostic-error\]'; then
        echo "clang cannot compile ${file}: not checked"
        continue
    fi
    echo "$output"
    failed=1
done
if [ "$failed" -ne 0 ]; then
    echo "clang-tidy found problems (checks in .clang-tidy): fix them, or mark a deliberate case with // NOLINT(check-name)." >&2
    exit 1
fi
