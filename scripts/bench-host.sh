#!/usr/bin/env bash
# Prints the desktop host's benchmark figures (start to first frame, resident memory, program
# and stored table sizes) beside those of a bare GTK + WebKitGTK window, then the memory and
# processor time of the program running hidden. Figures only: nothing passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-host.sh"

# A copy of the page with host/bench/probe.js at its top: it reports the first frame after the
# document is ready, the stored registry once kept, and the page's long tasks in its first minute;
# its registry host answers with the national registry, stored beside the page, for the page and
# for the registry worker, which fetches it.
out="$root/build/release"
bench_dist="$out/bench-dist"
rm -rf "$bench_dist"
cp -r "$out/dist" "$bench_dist"
(cd "$root" && node --import tsx -e '
  import { writeFileSync } from "node:fs";
  import { bigRegistry } from "./tools/bigRegistry.ts";
  writeFileSync(process.argv[1], JSON.stringify(bigRegistry()));
' "$bench_dist/bench-registry.json")
/usr/bin/python3 - "$bench_dist" "$root/host/bench" <<'PY'
import glob, sys
dist, probes = sys.argv[1], sys.argv[2]
page = f"{dist}/index.html"
html = open(page).read()
probe = open(f"{probes}/probe.js").read()
open(page, "w").write(html.replace("<head>", f"<head><script>{probe}</script>", 1))
(worker,) = glob.glob(f"{dist}/assets/registry.worker-*.js")
script = open(worker).read()
open(worker, "w").write(open(f"{probes}/workerProbe.js").read() + script)
PY
grep -q bench-longtasks "$bench_dist/index.html"
grep -q bench-registry "$bench_dist"/assets/registry.worker-*.js

cmake -S "$root/host" -B "$out" -DCIVORA_BUILD_BENCH=ON -DCIVORA_BENCH_DIST="$bench_dist" >/dev/null
cmake --build "$out" -j2 --target civora-bench bare-webview

cd "$out"
/usr/bin/python3 "$root/host/bench/bench.py" --civora bench/civora-bench --bare bench/bare-webview \
  --program civora --stats generated/civora_table.cpp.stats "$@"

# The program running hidden with three watched authorities, against its shown window.
(cd "$root" && node publisher/build.js >/dev/null && node --import tsx e2e/desktop/hiddenBench.ts "$@")
