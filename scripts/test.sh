#!/usr/bin/env bash
# Installs whatever is missing, then runs every check and test suite. Every suite runs even
# when an earlier one fails, so one run shows all that is wrong; the exit status is non-zero
# when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

failed=()
run() {
  local name=$1
  shift
  echo
  echo "=== $name"
  "$@" || failed+=("$name")
}

run "format (page)" npx prettier --check .
run "format (host)" bash -c 'git ls-files "host/*.cpp" "host/*.hpp" "host/*.h" | xargs -r clang-format-14 --dry-run --Werror'
run "lint (page)" npx eslint .
run "lint (host)" bash scripts/lint-host.sh
run "types" npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings --output human
run "build" npm run build
run "unit tests" npx vitest run
run "browser tests" npx vitest run --config e2e/vitest.config.ts
run "host tests" bash scripts/test-host.sh
run "Windows host tests (Wine)" bash scripts/test-windows.sh
run "lint (Windows host)" bash scripts/lint-windows.sh
run "desktop journeys" npx vitest run --config e2e/desktop/vitest.config.ts

echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
