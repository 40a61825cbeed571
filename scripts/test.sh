#!/usr/bin/env bash
# Installs whatever is missing, then runs every check and test suite. Every suite runs even
# when an earlier one fails, so one run shows all that is wrong; the exit status is non-zero
# when any failed. Given suite names as it prints them (`scripts/test.sh "unit tests" types`),
# it runs only those.
set -uo pipefail
cd "$(dirname "$0")/.."

# Each suite as `$1 NAME COMMAND...`: $1 runs it, or only notes its name.
suites() {
  "$1" "format (page)" npx prettier --check .
  "$1" "format (host)" bash -c 'git ls-files "host/*.cpp" "host/*.hpp" "host/*.h" | xargs -r clang-format-14 --dry-run --Werror'
  "$1" "lint (page)" npx eslint .
  "$1" "lint (host)" bash scripts/lint-host.sh
  "$1" "types" npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings --output human
  "$1" "build" npm run build
  "$1" "unit tests" npx vitest run
  "$1" "browser tests" npx vitest run --config e2e/vitest.config.ts
  "$1" "host tests" bash scripts/test-host.sh
  "$1" "Windows host tests (Wine)" bash scripts/test-windows.sh
  "$1" "lint (Windows host)" bash scripts/lint-windows.sh
  "$1" "desktop journeys" npx vitest run --config e2e/desktop/vitest.config.ts
}

known=()
note() { known+=("$1"); }
suites note
among() {
  local name=$1
  shift
  printf '%s\n' "$@" | grep -qxF -- "$name"
}
asked=("$@")
chosen() { ((${#asked[@]} == 0)) || among "$1" "${asked[@]}"; }
for name in "${asked[@]}"; do
  if ! among "$name" "${known[@]}"; then
    echo "No suite named \"$name\"; the suites are:" >&2
    printf '  %s\n' "${known[@]}" >&2
    exit 2
  fi
done

bash scripts/setup.sh || exit 1

failed=()
run() {
  local name=$1
  shift
  chosen "$name" || return 0
  echo
  echo "=== $name"
  "$@" || failed+=("$name")
}

suites run

echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
