#!/usr/bin/env bash
# Prints the project's speed and memory figures. Nothing here passes or fails on time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
npm run build
echo "=== page: registry validation and search per keystroke"
npx vitest bench --run
echo "=== page in Chromium: picker input to next paint"
npx vitest run --config e2e/vitest.perf.config.ts
echo "=== desktop host"
bash scripts/bench-host.sh
