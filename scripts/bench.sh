#!/usr/bin/env bash
# Prints the project's speed and memory figures, then a table of the main ones beside their
# goals. Nothing here passes or fails on time, and every figure depends on how loaded the machine
# is: compare runs made under the same load.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
npm run build
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT
export CIVORA_BENCH_SUMMARY="$summary"

echo "=== page: registry validation, stored copy and search per keystroke"
npx vitest bench --run
echo "=== page in Chromium: the picker over the national registry"
npx vitest run --config e2e/vitest.perf.config.ts
echo "=== page script of the desktop build"
node --input-type=module -e '
  import { readdirSync, readFileSync, appendFileSync } from "node:fs";
  import { brotliCompressSync, constants } from "node:zlib";
  const dir = "dist-desktop/assets";
  let plain = 0, packed = 0;
  // The registry worker is loaded after the first frame, apart from the page script; the page's
  // own registry preparation only where no worker serves.
  let worker = "", fallback = "";
  for (const name of readdirSync(dir).filter((n) => n.endsWith(".js"))) {
    const bytes = readFileSync(`${dir}/${name}`);
    const compressed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    console.log(`${name}: ${bytes.length} B, Brotli ${compressed.length} B`);
    if (name.startsWith("registry.worker-")) {
      worker = `; registry worker, after the first frame: ${bytes.length} B / ${compressed.length} B`;
      continue;
    }
    if (name.startsWith("registryHere-")) {
      fallback = `; without a worker, loaded then: ${bytes.length} B / ${compressed.length} B`;
      continue;
    }
    plain += bytes.length;
    packed += compressed.length;
  }
  appendFileSync(process.env.CIVORA_BENCH_SUMMARY,
    `page script of the desktop build, plain / Brotli\t${plain} B / ${packed} B${worker}${fallback}\t<= 75,000 B / <= 26,000 B\n`);
'
node --import tsx testing/bench/pushFanOut.ts
node --import tsx testing/bench/pushWorkers.ts
node --import tsx testing/bench/remoteReads.ts
echo "=== desktop host"
bash scripts/bench-host.sh --summary "$summary"

echo
echo "=== Summary (figures under this run's load)"
awk -F'\t' '{ printf "%s\n    measured: %s\n    goal:     %s\n", $1, $2, $3 }' "$summary"
