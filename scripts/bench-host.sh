#!/usr/bin/env bash
# Prints the desktop host's benchmark figures (start to first frame, resident memory, program
# and stored table sizes) beside those of a bare GTK + WebKitGTK window, then the memory and
# processor time of the program running hidden. Figures only: nothing passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-host.sh"

# A copy of the page with host/bench/probe.js at its top: it reports the first frame after the
# document is ready, the stored registry once kept, and the page's long tasks in its first minute;
# its registry host answers with the national registry, stored beside the page.
out="$root/build/release"
bench_dist="$out/bench-dist"
rm -rf "$bench_dist"
cp -r "$out/dist" "$bench_dist"
(cd "$root" && node --import tsx -e '
  import { writeFileSync } from "node:fs";
  import { bigRegistry } from "./tools/bigRegistry.ts";
  writeFileSync(process.argv[1], JSON.stringify(bigRegistry()));
' "$bench_dist/bench-registry.json")
/usr/bin/python3 - "$bench_dist/index.html" "$root/host/bench/probe.js" <<'PY'
import sys
page, probe = sys.argv[1], open(sys.argv[2]).read()
html = open(page).read()
open(page, "w").write(html.replace("<head>", f"<head><script>{probe}</script>", 1))
PY
grep -q bench-longtasks "$bench_dist/index.html"

cmake -S "$root/host" -B "$out" -DCIVORA_BUILD_BENCH=ON -DCIVORA_BENCH_DIST="$bench_dist" >/dev/null
cmake --build "$out" -j2 --target civora-bench bare-webview

cd "$out"
/usr/bin/python3 "$root/host/bench/bench.py" --civora bench/civora-bench --bare bench/bare-webview \
  --program civora --stats generated/civora_table.cpp.stats "$@"

# The program running hidden with three watched authorities, against its shown window.
(cd "$root" && node publisher/build.js >/dev/null && node --import tsx e2e/desktop/hiddenBench.ts "$@")
