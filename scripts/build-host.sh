#!/usr/bin/env bash
# Configures and builds the release desktop host into host/build (the program is
# host/build/civora). Builds the page first when dist/ has none.
# Extra arguments go to CMake's configure step, e.g. -DCIVORA_DEVELOPMENT=ON.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [[ ! -f dist/index.html ]]; then
  echo "dist/index.html is missing: building the page"
  npm run build
fi

cmake -S host -B host/build -DCMAKE_BUILD_TYPE=Release -DCIVORA_BUILD_BENCH=OFF "$@"
cmake --build host/build -j2
echo "Built host/build/civora"
