#!/usr/bin/env bash
# Builds the desktop host and runs all of its tests through CTest: the unit tests, then the
# desktop tests, each of which starts the real program in its own Xvfb display and D-Bus session.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/build-host.sh"
cd "$root/build/release"
# Each desktop case starts a whole desktop and web view; on two cores, one at a time.
ctest --output-on-failure -j1 --timeout 120
