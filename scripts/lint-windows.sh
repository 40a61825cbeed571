#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of host/.clang-tidy over the Windows backend and its tests,
# with the compile commands of the Windows build (scripts/build-windows.sh makes them), as the
# MinGW-w64 compiler sees them; any warning fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build=build/windows/host
[[ -f $build/compile_commands.json ]] || bash scripts/build-windows.sh >/dev/null
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
run-clang-tidy-14 -p "$build" -j2 -quiet -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-nostdinc++ -extra-arg=-isystem"$gcc_dir/include/c++" \
  -extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
  -extra-arg=-isystem"$gcc_dir/include/c++/backward" \
  "$root/host/(src|tests)/windows/" 2>&1 |
  { grep -Ev '^(clang-tidy-14 .* -quiet /|[0-9]+ warnings? generated\.$)' || true; }
echo "clang-tidy found nothing in the Windows backend's sources"
