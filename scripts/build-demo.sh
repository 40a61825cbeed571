#!/usr/bin/env bash
# Builds the page and the desktop host that read the local publisher instead of the national
# registry: build/<kind>/dist and build/<kind>/host/civora.
#   scripts/build-demo.sh <registry origin> [demo|test]
# The page takes its registry from <registry origin> and polls for alerts every 15 s; the host
# trusts the local publisher's certificate authority on loopback hosts. A test build also lets
# WebKitWebDriver drive its window, and comes with civora-release, the release host around the
# same page, on which the tests show what a release build refuses.
#
# A build whose inputs did not change since the last one is skipped: a digest of its inputs
# (sources, lock file, configuration, registry origin, kind) is kept beside its output. Two
# builds of one kind never run at once; a program already running keeps its own copy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
registry=${1:?usage: build-demo.sh <registry origin> [demo|test]}
kind=${2:-demo}
out="$root/build/$kind"
shown=${out#"$root"/}

cd "$root"
source scripts/lib/build.sh
lock_build "$out"

build_page "$out" "for the registry $registry" CIVORA_REGISTRY_HOST="$registry" \
  CIVORA_POLL_INTERVAL_MS=15000
host_inputs="kind=$kind $page_inputs $(digest host scripts/build-demo.sh)"

programs=("$out/host/civora")
[[ $kind == test ]] && programs+=("$out/host/civora-release")

if up_to_date "$out/host.inputs" "$host_inputs" "${programs[@]}"; then
  echo "The desktop program $shown/host/civora is up to date."
else
  echo "==> Building the desktop program in $shown/host (cmake; the first build takes minutes)…"
  rm -f "$out/host.inputs"
  cmake -S host -B "$out/host" -DCMAKE_BUILD_TYPE=Release -DCIVORA_BUILD_KIND="$kind" \
    -DCIVORA_BUILD_TESTS=OFF -DCIVORA_BUILD_BENCH=OFF -DCIVORA_DEVELOPMENT=OFF \
    -DCIVORA_DIST_DIR="$out/dist" >/dev/null
  targets=("${programs[@]##*/}")
  cmake --build "$out/host" -j2 --target "${targets[@]}"
  echo "$host_inputs" >"$out/host.inputs"
  echo "Built $out/host/civora"
fi
