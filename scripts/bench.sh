#!/usr/bin/env bash
# Prints the project's speed and memory figures, then a table of the main ones beside their
# goals. Nothing here passes or fails on time, and every figure depends on how loaded the machine
# is: compare runs made under the same load.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
npm run build
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
export CIVORA_BENCH_SUMMARY="$summary"

echo "=== page: registry validation, stored copy and search per keystroke"
npx vitest bench --run
echo "=== page in Chromium: the picker over the national registry"
npx vitest run --config e2e/vitest.perf.config.ts
echo "=== page script of the desktop build"
node --import tsx tools/bundleWeight.ts --summary "$summary"
node --import tsx testing/bench/pushFanOut.ts
node --import tsx testing/bench/pushWorkers.ts
node --import tsx testing/bench/remoteReads.ts
echo "=== desktop host"
bash scripts/bench-host.sh --summary "$summary"

echo
echo "=== Summary (figures under this run's load)"
awk -F'\t' '{ printf "%s\n    measured: %s\n    goal:     %s\n", $1, $2, $3 }' "$summary"
