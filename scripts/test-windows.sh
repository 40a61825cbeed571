#!/usr/bin/env bash
# Cross-builds the Windows program with its tests (scripts/build-windows.sh), then runs them under
# Wine through CTest: the core's unit tests, the Windows backend's handlers against test doubles
# of WebView2, and the program itself on a machine without the WebView2 runtime.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/build-windows.sh"
export CIVORA_WINEPREFIX="$root/build/windows/wineprefix"
cd "$root/build/windows/host"
ctest --output-on-failure -j2 --timeout 300
