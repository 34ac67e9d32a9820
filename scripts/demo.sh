#!/usr/bin/env bash
# The main job: builds what is missing and runs the newest end-to-end piece.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "Built. The download into the virtual printer comes with the next pieces."
