#!/usr/bin/env bash
# Cross-builds the Windows program on Debian with MinGW-w64 into build/windows: civora.exe with
# WebView2Loader.dll beside it, and both in build/windows/civora-windows-x64.zip for Windows
# residents; with the Windows tests, which run under Wine (scripts/test-windows.sh). The page's
# desktop build is made first into build/windows/dist, again whenever its sources changed.
# Extra arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/windows"
cd "$root"
source scripts/lib/build.sh
lock_build "$out"

bash scripts/windows-deps.sh "$out/deps"
build_page "$out" "of the Windows program"
sdk=("$out"/deps/nuget/microsoft.web.webview2/*/build/native)
export CIVORA_WINEPREFIX="$out/wineprefix"
cmake -S host -B "$out/host" -DCMAKE_TOOLCHAIN_FILE="$root/host/cmake/mingw-w64-x86_64.cmake" \
  -DCIVORA_WINDOWS_DEPS="$out/deps" -DCIVORA_BROTLI_SOURCE_DIR="$out/deps/brotli" \
  -DCIVORA_WEBVIEW2_SDK_DIR="${sdk[0]}" -DCIVORA_DIST_DIR="$out/dist" -DCMAKE_BUILD_TYPE=Release \
  -DCIVORA_BUILD_BENCH=OFF -DCIVORA_DEVELOPMENT=OFF -DCIVORA_BUILD_KIND=release \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
cmake --build "$out/host" -j2
cmake --install "$out/host" --prefix "$out" --strip >/dev/null
rm -f "$out/civora-windows-x64.zip"
(cd "$out" && zip -q -9 civora-windows-x64.zip civora.exe WebView2Loader.dll)
echo "Built build/windows/civora.exe and build/windows/civora-windows-x64.zip"
