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

# The publishing kit's bin runs its built bundle: build it again from the sources as they are
# (under a second; what `npm run build -w @civora/publisher` runs).
node publisher/build.js
