#!/usr/bin/env bash
# Prints the desktop host's benchmark figures (start to first frame, resident memory, program
# and stored table sizes) beside those of a bare GTK + WebKitGTK window, then the memory and
# processor time of the program running hidden. Figures only: nothing passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-host.sh"

# A copy of the page whose first frame after its document is ready reports the time, and that of
# the navigation's start.
out="$root/build/release"
bench_dist="$out/bench-dist"
rm -rf "$bench_dist"
cp -r "$out/dist" "$bench_dist"
probe="<script>addEventListener('DOMContentLoaded',()=>{const loaded=performance.now();requestAnimationFrame(()=>setTimeout(()=>window.__CIVORA_BRIDGE__.invoke('plugin:notification|notify',{options:{title:'bench-paint',body:[Date.now(),performance.timeOrigin,loaded].join(' ')}})))});</script>"
sed -i "s#<head>#<head>${probe}#" "$bench_dist/index.html"
grep -q bench-paint "$bench_dist/index.html"

cmake -S "$root/host" -B "$out" -DCIVORA_BUILD_BENCH=ON -DCIVORA_BENCH_DIST="$bench_dist" >/dev/null
cmake --build "$out" -j2 --target civora-bench bare-webview

cd "$out"
/usr/bin/python3 "$root/host/bench/bench.py" --civora bench/civora-bench --bare bench/bare-webview \
  --program civora --stats generated/civora_table.cpp.stats "$@"

# The program running hidden with three watched authorities, against its shown window.
(cd "$root" && node publisher/build.js >/dev/null && node --import tsx e2e/desktop/hiddenBench.ts "$@")
