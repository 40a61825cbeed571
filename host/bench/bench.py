#!/usr/bin/python3
"""Prints the host's figures beside those of a bare GTK + WebKitGTK window showing an empty page,
both run the same way in one private desktop (see tests/desktop/desktop_tests.py):

- start to first frame: from starting the program to the page's first frame after its document
  is ready (a requestAnimationFrame probe in each page; the host's copy of the page sends its time
  as a notification, the bare one puts it in its window title);
- resident memory of the program and of its web view processes, 2 s after that frame;
- program size, and the stored file table against the plain files.

No figure passes or fails.

    bench.py --civora civora-bench --bare bare-webview --program civora --stats table.stats
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "desktop"))
from desktop_tests import Desktop, wait_for  # noqa: E402

HELPERS = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def rss_mib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def memory(pid):
    figures = {"host": rss_mib(pid), "web": 0.0, "network": 0.0}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name in HELPERS:
            figures[HELPERS[name]] += rss_mib(int(entry.name))
    return figures


def run_civora(desktop, binary):
    seen = len(desktop.notifications("bench-paint"))
    started = time.time() * 1000
    app = desktop.launch(binary, CIVORA_LOG_REQUESTS=None)
    entry = wait_for("the host's first frame",
                     lambda: len(desktop.notifications("bench-paint")) > seen
                     and desktop.notifications("bench-paint")[-1], 60)
    painted = float(entry["body"]) - started
    time.sleep(2)
    figures = memory(app.process.pid)
    app.stop()
    return painted, figures


def run_bare(desktop, binary):
    started = time.time() * 1000
    app = desktop.launch(binary)
    window = wait_for("the bare window's first frame", lambda: desktop.x(
        "xdotool", "search", "--onlyvisible", "--name", "^painted:").split(), 60)[0]
    painted = float(desktop.x("xdotool", "getwindowname", window).strip()[len("painted:"):])
    time.sleep(2)
    figures = memory(app.process.pid)
    app.stop()
    return painted - started, figures


def stripped_kib(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name) / 1024


def row(name, civora, bare, unit):
    ratio = f"{civora / bare:6.2f}" if bare else "     -"
    print(f"{name:<34} {civora:>10.1f} {bare:>10.1f}  {unit:<4} {ratio}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--civora", required=True, help="host built around the probed page")
    parser.add_argument("--bare", required=True)
    parser.add_argument("--program", required=True, help="the release program, for its size")
    parser.add_argument("--stats", required=True, help="the release table's .stats file")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    results = {"civora": [], "bare": []}
    with Desktop(args) as desktop:
        for _ in range(args.rounds):
            # Alternating, so that neither profits alone from a warmer cache.
            results["civora"].append(run_civora(desktop, args.civora))
            results["bare"].append(run_bare(desktop, args.bare))

    def median(who, pick):
        return statistics.median(pick(r) for r in results[who])

    print(f"\nDesktop host against a bare GTK + WebKitGTK window, median of {args.rounds} runs "
          f"(ratio = host / bare)\n")
    print(f"{'':<34} {'host':>10} {'bare':>10}        ratio")
    for label, pick, unit in [
        ("start to first frame", lambda r: r[0], "ms"),
        ("resident memory, program", lambda r: r[1]["host"], "MiB"),
        ("resident memory, web process", lambda r: r[1]["web"], "MiB"),
        ("resident memory, network process", lambda r: r[1]["network"], "MiB"),
        ("resident memory, all", lambda r: sum(r[1].values()), "MiB"),
    ]:
        row(label, median("civora", pick), median("bare", pick), unit)
    first = results["civora"][0][0], results["bare"][0][0]
    row("first run's start to first frame", first[0], first[1], "ms")
    row("program size", os.path.getsize(args.program) / 1024, os.path.getsize(args.bare) / 1024,
        "KiB")
    row("program size, stripped", stripped_kib(args.program), stripped_kib(args.bare), "KiB")

    files = [line.split() for line in Path(args.stats).read_text().splitlines() if line]
    plain = sum(int(f[-2]) for f in files) / 1024
    packed = sum(int(f[-1]) for f in files) / 1024
    print(f"\nStored file table: {len(files)} files, {packed:.1f} KiB compressed against "
          f"{plain:.1f} KiB plain ({100 * packed / plain:.0f} %)")
    for f in files:
        print(f"  {' '.join(f[:-2]):<40} {int(f[-2]):>8} -> {int(f[-1]):>7} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
