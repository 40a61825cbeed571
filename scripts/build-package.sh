#!/usr/bin/env bash
# Builds the release desktop host (and the page it stores), then packs the program, its menu
# entry, icons and software centre metadata into a Debian package:
# build/release/civora_<version>_<arch>.deb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/build-host.sh
cd build/release
cpack -G DEB
ls "$PWD"/civora_*.deb
