#!/usr/bin/env bash
# Brings a fresh Debian machine to the point where the project builds and its tests run, and
# builds the publishing kit that the demo and the tests run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh

# npm ci only when the installed tree is missing or older than the lock file.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "==> Installing the Node packages (npm ci)…"
  npm ci --no-audit --no-fund
fi

# The bin runs the kit's built bundle: build it again from the sources as they are (a second).
npm run build --silent --workspace @civora/publisher
