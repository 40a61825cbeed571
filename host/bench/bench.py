#!/usr/bin/python3
"""Prints the host's figures beside those of a bare GTK + WebKitGTK window showing an empty page,
both run the same way in one private desktop (testing/desktop):

- start to first frame: from starting the program to the page's first frame after its document
  is ready (a requestAnimationFrame probe in each page; the host's copy of the page sends its time
  as a notification, the bare one puts it in its window title), split at the page's navigation
  start (its performance.timeOrigin): launch to navigation is the program and the web view
  starting, navigation to first frame is loading, running and painting the page;
- resident memory of the program and of its web view processes, 2 s after that frame;
- program size, and the stored file table against the plain files.

The two programs take turns, each round in the other order, and each ratio (host / bare) is
taken within its round, so that a load that comes and goes weighs on both sides of a ratio; the
ratios are printed as min / median / max over the rounds. No figure passes or fails.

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

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing" / "desktop"))
from private_desktop import PrivateDesktop, wait_for  # noqa: E402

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


def timings(started, probe):
    """The start's stages, from the probe's "<frame> <navigation start> <DOMContentLoaded>" (the
    first two since the epoch, the last since the navigation's start)."""
    painted, origin, loaded = (float(value) for value in probe.split())
    return {"navigation": origin - started, "frame": painted - origin, "start": painted - started,
            "loaded": loaded, "painted": painted - origin - loaded}


def run_civora(desktop, binary):
    seen = len(desktop.notifications("bench-paint"))
    started = time.time() * 1000
    app = desktop.launch(binary, CIVORA_LOG_REQUESTS=None)
    entry = wait_for("the host's first frame",
                     lambda: len(desktop.notifications("bench-paint")) > seen
                     and desktop.notifications("bench-paint")[-1], 60)
    figures = timings(started, entry["body"])
    time.sleep(2)
    figures.update(memory(app.process.pid))
    app.stop()
    return figures


def run_until(desktop, binary, title, what, seconds):
    """Runs the host until its page sends the notification `title`; gives that notification's body."""
    seen = len(desktop.notifications(title))
    app = desktop.launch(binary, CIVORA_LOG_REQUESTS=None)
    entry = wait_for(what, lambda: len(desktop.notifications(title)) > seen
                     and desktop.notifications(title)[-1], seconds)
    app.stop()
    return entry["body"]


def run_bare(desktop, binary):
    started = time.time() * 1000
    app = desktop.launch(binary)
    window = wait_for("the bare window's first frame", lambda: desktop.x(
        "xdotool", "search", "--onlyvisible", "--name", "^painted:").split(), 60)[0]
    title = desktop.x("xdotool", "getwindowname", window).strip()
    figures = timings(started, title[len("painted:"):].replace(":", " "))
    time.sleep(2)
    figures.update(memory(app.process.pid))
    app.stop()
    return figures


def stripped_kib(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name) / 1024


def row(name, civora, bare, unit, ratios=None):
    if ratios:
        ratio = " / ".join(f"{r:.2f}" for r in (min(ratios), statistics.median(ratios), max(ratios)))
    else:
        ratio = f"{civora / bare:.2f}" if bare else "-"
    print(f"{name:<40} {civora:>9.1f} {bare:>9.1f}  {unit:<4} {ratio}")


def summarise(path, rows):
    """Appends rows of the benchmarks' summary table (figure, measured, goal) to `path`."""
    if path:
        with open(path, "a") as summary:
            for figure, measured, goal in rows:
                summary.write(f"{figure}\t{measured}\t{goal}\n")


# What makes the host's first frame later than the bare window's, as this benchmark splits it.
CAUSES = """\
Where the host's start goes beyond the bare window's (see the stages above):
- launch to navigation (about the same, the host's often shorter): the host first connects to
  the session bus for its notifications, loads its icons and opens a persistent data folder for
  the page's storage, and its web view's processes start sooner;
- navigation to DOMContentLoaded (most of the difference): the bare page is empty, while the
  host's page asks for its style sheet and its module script (each decompressed from the stored
  table, on the program's own thread, which is also drawing the window then), and receiving and
  compiling the script takes about as long as what follows: mounting the application, which
  opens the local store and reads the followed authorities before its first screen (the registry
  itself is read by its worker after the first frame);
- DOMContentLoaded to the first frame: the first screen is styled and laid out (its fonts looked
  up the first time in the web process: fontconfig, for each weight) and painted, where the bare
  window paints an empty page. That is the engine's cost of any screen, script or none: the host
  showing an empty page starts as soon as the bare window, and the first screen copied as plain
  HTML with its style sheet, no script at all, already starts over a tenth later than it;
- now and then (a round in three or four) the style sheet arrives while the script is still
  compiling: WebKit then draws the page once without the application, and the next frame waits
  until the program has shown that one: about 100 ms more for that round;
- taken out already: the native bridge, Web Push, the service worker and the module preload
  polyfill are not in the desktop build; no font name the system lacks is looked up, and no date
  format is made before a screen shows a date; where there is no GPU the host paints with the CPU
  instead of compiling shaders for Mesa's software GL at each clean start (which the bare window
  still does)."""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--civora", required=True, help="host built around the probed page")
    parser.add_argument("--bare", required=True)
    parser.add_argument("--program", required=True, help="the release program, for its size")
    parser.add_argument("--stats", required=True, help="the release table's .stats file")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--summary", help="file to which the summary rows are appended")
    args = parser.parse_args()

    rounds = []
    with PrivateDesktop() as desktop:
        # Every start measured is one with the national registry stored, as after the first.
        run_until(desktop, args.civora, "bench-stored", "the national registry stored", 300)
        for number in range(args.rounds):
            # Taking turns, so that neither profits alone from a warmer cache or a quieter moment.
            if number % 2 == 0:
                civora = run_civora(desktop, args.civora)
                bare = run_bare(desktop, args.bare)
            else:
                bare = run_bare(desktop, args.bare)
                civora = run_civora(desktop, args.civora)
            rounds.append((civora, bare))
        # The page's thread over its first minute, the stored registry's document served again.
        total, tasks, longest, over = (float(v) for v in run_until(
            desktop, args.civora, "bench-longtasks", "the first minute watched", 180).split())

    print(f"\nDesktop host against a bare GTK + WebKitGTK window, {args.rounds} rounds; medians, "
          f"and the ratio host / bare per round as min / median / max\n")
    print(f"{'':<40} {'host':>9} {'bare':>9}        ratio")
    ratios = {}
    for label, pick, unit in [
        ("start to first frame", lambda r: r["start"], "ms"),
        ("  launch to navigation", lambda r: r["navigation"], "ms"),
        ("  navigation to first frame", lambda r: r["frame"], "ms"),
        ("    to DOMContentLoaded (scripts run)", lambda r: r["loaded"], "ms"),
        ("    then to the first frame", lambda r: r["painted"], "ms"),
        ("resident memory, program", lambda r: r["host"], "MiB"),
        ("resident memory, web process", lambda r: r["web"], "MiB"),
        ("resident memory, network process", lambda r: r["network"], "MiB"),
        ("resident memory, all", lambda r: r["host"] + r["web"] + r["network"], "MiB"),
    ]:
        per_round = [pick(c) / pick(b) for c, b in rounds if pick(b) > 0]
        ratios[label] = per_round
        row(label, statistics.median(pick(c) for c, _ in rounds),
            statistics.median(pick(b) for _, b in rounds), unit, per_round)
    first = rounds[0][0]["start"], rounds[0][1]["start"]
    row("first round's start to first frame", first[0], first[1], "ms")
    row("program size", os.path.getsize(args.program) / 1024, os.path.getsize(args.bare) / 1024,
        "KiB")
    row("program size, stripped", stripped_kib(args.program), stripped_kib(args.bare), "KiB")
    print(f"\nlong tasks in the first 60 s (heartbeat gaps over 50 ms): {total:.0f} ms in {tasks:.0f}; "
          f"longest after the first frame {longest:.0f} ms, {over:.0f} over 100 ms")
    print()
    print(CAUSES)

    def spread(label):
        values = ratios[label]
        return (f"{statistics.median(values):.2f} x (min {min(values):.2f}, "
                f"max {max(values):.2f}, {len(values)} rounds)")

    summarise(args.summary, [
        ("desktop start to first frame, host / bare, national registry stored",
         spread("start to first frame"), "<= 1.05 x"),
        ("desktop host: long tasks in the first 60 s, national registry stored, refresh unchanged "
         "(gaps of a 10 ms heartbeat)",
         f"{total / 1000:.2f} s in {tasks:.0f} tasks; longest after the first frame "
         f"{longest:.0f} ms ({over:.0f} over 100 ms)",
         "<= 0.5 s, none over 100 ms after the first frame"),
        ("web process memory, host / bare", spread("resident memory, web process"), "<= 1.08 x"),
    ])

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
