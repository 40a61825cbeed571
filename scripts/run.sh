#!/usr/bin/env bash
# Installs whatever is missing, builds the page and the release desktop host, and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
npm run build
bash scripts/build-host.sh
exec host/build/civora "$@"
