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
echo "${files[*]}"
printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P "$(nproc)" clang-tidy -p build/default --quiet
