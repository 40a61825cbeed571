#!/usr/bin/env bash
# Builds the page and the release desktop host, then packs the program, its menu entry, icons
# and software centre metadata into a Debian package: host/build/civora_<version>_<arch>.deb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
npm run build
bash scripts/build-host.sh
cd host/build
cpack -G DEB
ls "$PWD"/civora_*.deb
