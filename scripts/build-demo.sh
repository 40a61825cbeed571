#!/usr/bin/env bash
# Builds the page and the desktop host that read the local publisher instead of the national
# registry: build/<kind>/dist and build/<kind>/host/civora.
#   scripts/build-demo.sh <registry origin> [demo|test]
# The page takes its registry from <registry origin> and polls for alerts every 15 s; the host
# trusts the local publisher's certificate authority on loopback hosts. A test build also lets
# WebKitWebDriver drive its window, and comes with civora-release, the release host around the
# same page, on which the tests show what a release build refuses.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
registry=${1:?usage: build-demo.sh <registry origin> [demo|test]}
kind=${2:-demo}
out="$root/build/$kind"

cd "$root"
CIVORA_REGISTRY_HOST="$registry" CIVORA_POLL_INTERVAL_MS=15000 \
  npx vite build --mode desktop --outDir "$out/dist" --emptyOutDir --logLevel warn
cmake -S host -B "$out/host" -DCMAKE_BUILD_TYPE=Release -DCIVORA_BUILD_KIND="$kind" \
  -DCIVORA_BUILD_TESTS=OFF -DCIVORA_BUILD_BENCH=OFF -DCIVORA_DEVELOPMENT=OFF \
  -DCIVORA_DIST_DIR="$out/dist" >/dev/null
targets=(civora)
[[ $kind == test ]] && targets+=(civora-release)
cmake --build "$out/host" -j2 --target "${targets[@]}"
echo "Built $out/host/civora"
