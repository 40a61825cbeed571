#!/usr/bin/env bash
# Configures and builds the release desktop host into host/build (the program is
# host/build/civora). Builds the page first when its desktop build, dist-desktop/, is missing.
# Extra arguments go to CMake's configure step: -DCIVORA_DEVELOPMENT=ON makes a development
# build, which shows the page of the Vite server on http://localhost:5173/ (npm run dev). Without
# it the build is the release one again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [[ ! -f dist-desktop/index.html ]]; then
  echo "dist-desktop/index.html is missing: building the page"
  npm run build
fi

cmake -S host -B host/build -DCIVORA_DIST_DIR="$root/dist-desktop" -DCMAKE_BUILD_TYPE=Release -DCIVORA_BUILD_BENCH=OFF -DCIVORA_DEVELOPMENT=OFF \
  -DCIVORA_BUILD_KIND=release "$@"
cmake --build host/build -j2
echo "Built host/build/civora"
