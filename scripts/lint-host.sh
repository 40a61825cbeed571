#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of host/.clang-tidy over the host's own sources (its
# programs, build tool and tests), with the compile commands of a build configured for it in
# build/lint; any warning fails. Nothing is compiled, so the page need not be built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build=build/lint
# The stored page's table is generated at build time, which the lint never reaches: an empty
# folder stands for the page.
mkdir -p "$build/page"
cmake -S host -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCIVORA_DIST_DIR="$root/$build/page" \
  -DCIVORA_BUILD_KIND=release -DCIVORA_BUILD_TESTS=ON -DCIVORA_BUILD_BENCH=OFF \
  -DCIVORA_DEVELOPMENT=OFF >/dev/null
# The positional argument keeps the generated sources out: they are the tools' output. Only the
# findings are shown, not each command nor the count of warnings hidden in system headers.
run-clang-tidy-14 -p "$build" -j2 -quiet "$root/host/(src|tools|tests)/" 2>&1 |
  { grep -Ev '^(clang-tidy-14 .* -quiet /|[0-9]+ warnings? generated\.$)' || true; }
echo "clang-tidy found nothing in the host's sources"
