#!/usr/bin/env bash
# Configures and builds the release desktop host, with its tests, into build/release (the
# program is build/release/civora), around the desktop build of the page that it makes first
# into build/release/dist: again whenever the page's sources or build configuration changed, so
# that the program always stores what they give.
# Extra arguments go to CMake's configure step: -DCIVORA_DEVELOPMENT=ON makes a development
# build, which shows the page of the Vite server on http://localhost:5173/ (npm run dev). Without
# it the build is the release one again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/release"
cd "$root"
source scripts/lib/build.sh
lock_build "$out"

build_page "$out" "of the release program"
cmake -S host -B "$out" -DCIVORA_DIST_DIR="$out/dist" -DCMAKE_BUILD_TYPE=Release \
  -DCIVORA_BUILD_BENCH=OFF -DCIVORA_DEVELOPMENT=OFF -DCIVORA_BUILD_KIND=release "$@"
cmake --build "$out" -j2
echo "Built build/release/civora"
