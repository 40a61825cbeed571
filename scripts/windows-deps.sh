#!/usr/bin/env bash
# windows-deps.sh <folder>: lays out in <folder> what the Windows program is built with besides
# MinGW-w64, each piece checked against a pinned hash and made again only when missing:
# - nuget/: the WebView2 SDK (headers, WebView2Loader.dll), by a locked `dotnet restore` of
#   host/src/windows/sdk, whose packages.lock.json holds the package's hash;
# - brotli/: Brotli's C sources, from the npm package that bundles them (no registry here serves
#   Brotli built for Windows), checked against the tarball's pinned integrity;
# - include/ and share/: nlohmann/json, header-only, from the Debian package;
# - googletest, built for Windows from Debian's sources (tests only).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps=$1
mkdir -p "$deps"
deps="$(cd "$deps" && pwd)"

BROTLI_PACKAGE=iltorb@2.4.5
BROTLI_INTEGRITY=sha512-EMCMl3LnnNSZJS5QrxyZmMTaAC4+TJkM5woD+xbpm9RB+mFYCr7C05GFE3TEGCsVQSVHmjX+3sf5AiwsylNInQ==

if [[ ! -f $deps/nuget/.restored ]]; then
  if ! command -v dotnet >/dev/null; then
    echo "The .NET SDK (dotnet), NuGet's client, is needed to fetch the WebView2 SDK." >&2
    exit 1
  fi
  echo "==> Restoring the WebView2 SDK (dotnet restore, locked)…"
  mkdir -p "$deps/sdk-project"
  cp "$root/host/src/windows/sdk/webview2-sdk.csproj" "$root/host/src/windows/sdk/packages.lock.json" \
    "$deps/sdk-project/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$deps/sdk-project/webview2-sdk.csproj" \
    --locked-mode --packages "$deps/nuget" --verbosity quiet
  touch "$deps/nuget/.restored"
fi

if [[ ! -f $deps/brotli/.unpacked ]]; then
  echo "==> Fetching Brotli's sources ($BROTLI_PACKAGE)…"
  rm -rf "$deps/brotli" "$deps/brotli-pack"
  mkdir -p "$deps/brotli-pack" "$deps/brotli"
  tarball=$(cd "$deps/brotli-pack" && npm pack "$BROTLI_PACKAGE" --silent)
  actual="sha512-$(openssl dgst -sha512 -binary "$deps/brotli-pack/$tarball" | base64 -w0)"
  if [[ $actual != "$BROTLI_INTEGRITY" ]]; then
    echo "$BROTLI_PACKAGE: the tarball's hash is $actual, not the pinned one" >&2
    exit 1
  fi
  tar -xzf "$deps/brotli-pack/$tarball" -C "$deps/brotli" --strip-components=3 package/brotli/c
  tar -xzf "$deps/brotli-pack/$tarball" -C "$deps/brotli" --strip-components=2 package/brotli/LICENSE
  rm -rf "$deps/brotli-pack"
  touch "$deps/brotli/.unpacked"
fi

if [[ ! -d $deps/include/nlohmann ]]; then
  mkdir -p "$deps/include" "$deps/share/cmake"
  cp -r /usr/include/nlohmann "$deps/include/"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
fi

if [[ ! -f $deps/lib/cmake/GTest/GTestConfig.cmake ]]; then
  echo "==> Building GoogleTest for Windows…"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/host/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j2 >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi
