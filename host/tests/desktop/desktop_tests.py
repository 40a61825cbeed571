#!/usr/bin/python3
"""Desktop tests of the host: the real program in a private desktop (testing/desktop), with the
foreign site of foreign/ served on loopback. One case per run, so that CTest bounds and reports
each; --list names the cases, one a line, which CMake registers as tests:

    desktop_tests.py <case> --release civora --fixture civora-fixture --no-runtime ... --dist dist
    desktop_tests.py --list

The fixture program is the same host storing tests/fixture/, a page that exercises the commands
and reports what it saw through notifications. Its address takes a query from the environment
(CIVORA_FIXTURE_QUERY): what to exercise, and where the foreign site is served."""

import argparse
import functools
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import unquote, urlencode, urlsplit

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parents[2]
sys.path.insert(0, str(REPOSITORY / "testing" / "desktop"))
from private_desktop import Failure, PrivateDesktop, check, wait_for  # noqa: E402

PROGRAM_ICON = REPOSITORY / "host/icons/window/icon-256.png"
REFUSED_UNSIGNED = "command refused: message not sent by the host's page script"


class ForeignSite(SimpleHTTPRequestHandler):
    """The files of foreign/, under /attachment/ a file that asks to be downloaded, and under
    /redirect/ a redirect to the attachment of the same name."""

    def do_GET(self):
        if self.path.startswith("/tick/"):
            # When the page's timer fired, as near as this side can tell.
            self.server.ticks.append(time.monotonic())
            self.send_response(204)
            self.end_headers()
            return None
        if self.path.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", "/attachment/" + self.path.rsplit("/", 1)[-1])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if not self.path.startswith("/attachment/"):
            return super().do_GET()
        body = "contenu du site\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Disposition",
                         f'attachment; filename="{self.path.rsplit("/", 1)[-1]}"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the download was cancelled

    def log_message(self, *args):
        pass


class Desktop(PrivateDesktop):
    """The private desktop of one case: the script's options, the foreign site once served, and
    the fixture page's reports."""

    def __init__(self, args):
        super().__init__()
        self.args = args
        self.server = None
        self.foreign_origin = None

    def __exit__(self, *exc):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
        super().__exit__(*exc)

    def serve_foreign_site(self):
        handler = functools.partial(ForeignSite, directory=str(HERE / "foreign"))
        # Port 0: the system picks a free one, which the fixture page learns from its address.
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.ticks = []
        self.foreign_origin = f"http://127.0.0.1:{self.server.server_port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def launch(self, binary, scenario=None, frame=None, args=(), **extra_env):
        """Starts a host program with `args`; the fixture's page is told the scenario to run, the
        foreign site and the page of it to frame."""
        query = {"scenario": scenario, "foreign": self.foreign_origin, "frame": frame}
        query = urlencode({key: value for key, value in query.items() if value})
        return super().launch(binary, args, CIVORA_FIXTURE_QUERY=query or None, **extra_env)

    def ticks(self):
        """When the foreign site heard each tick of the fixture page's timer (scenario "ticks")."""
        return list(self.server.ticks)

    # What the user chose about the program running on with its window closed.
    def choice_file(self):
        return self.root / "config/fr.civora.desktop/background"

    def keep_choice(self, text):
        self.choice_file().parent.mkdir(parents=True, exist_ok=True)
        self.choice_file().write_text(text)

    def choice(self):
        return self.choice_file().read_text() if self.choice_file().exists() else ""

    def reports(self, summary, count=1, timeout=30.0):
        """What the fixture page reported in its first `count` notifications `summary`."""
        found = wait_for(f"{count} notification(s) '{summary}'",
                         lambda: len(self.notifications(summary)) >= count and
                         self.notifications(summary), timeout)
        return [json.loads(entry["body"]) for entry in found]


def stored_assets(dist):
    """The script and style sheet files that the release document asks for."""
    html = (Path(dist) / "index.html").read_text()
    return sorted(set(re.findall(r'(?:src|href)="(/assets/[^"]+)"', html)))


# Cases.

def case_window_geometry(desktop):
    desktop.launch(desktop.args.fixture)
    window = wait_for("the window", lambda: desktop.windows())[0]
    wait_for("960 × 720", lambda: desktop.size(window) == (960, 720), 10)

    hints = desktop.x("xprop", "-id", window, "WM_NORMAL_HINTS")
    check("minimum size: 360 by 520" in hints, f"minimum size hint missing: {hints}")
    icon = desktop.x("xprop", "-id", window, "-notype", "-len", "99999999", "_NET_WM_ICON")
    for size in (16, 24, 32, 48, 64, 256):
        check(f"Icon ({size} x {size})" in icon,
              f"window icon of {size} px missing: {re.findall(r'Icon [(].*[)]', icon)}")

    # No window manager enforces the hint here: the toolkit itself must refuse the smaller size.
    desktop.x("xdotool", "windowsize", window, "200", "200")
    time.sleep(1.0)
    width, height = desktop.size(window)
    check(width >= 360 and height >= 520, f"shrunk to {width} × {height}")
    desktop.x("xdotool", "windowsize", window, "1100", "800")
    wait_for("resized to 1100 × 800", lambda: desktop.size(window) == (1100, 800), 10)


def case_window_size_remembered(desktop):
    first = desktop.launch(desktop.args.fixture)
    window = wait_for("the window", lambda: desktop.windows())[0]
    wait_for("960 × 720", lambda: desktop.size(window) == (960, 720), 10)
    desktop.x("xdotool", "windowsize", window, "1100", "800")
    wait_for("resized to 1100 × 800", lambda: desktop.size(window) == (1100, 800), 10)
    check(first.stop() == 0, "the first run did not end cleanly")
    kept = desktop.root / "home/.local/state/fr.civora.desktop/window"
    check(kept.read_text() == "width=1100\nheight=800\nmaximized=false\n", kept.read_text())

    second = desktop.launch(desktop.args.fixture)
    window = wait_for("the window", lambda: desktop.windows())[0]
    wait_for("reopened at 1100 × 800", lambda: desktop.size(window) == (1100, 800), 10)
    check(second.stop() == 0, "the second run did not end cleanly")

    # A size below the minimum (written by hand, or kept from a build with a smaller minimum).
    kept.write_text("width=200\nheight=300\nmaximized=false\n")
    desktop.launch(desktop.args.fixture)
    window = wait_for("the window", lambda: desktop.windows())[0]
    wait_for("reopened at the minimum", lambda: desktop.size(window) == (360, 520), 10)


def ended(app, what, timeout=15):
    """Waits for `app` to end, and checks that it ended cleanly."""
    try:
        status = app.process.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the program still runs")
    check(status == 0, f"{what}: exit status {status}")


STAYS = "alerts-accepted=true\nwhen-closed=stay\nwith-session=false\n"


def case_keyboard_shortcuts(desktop):
    # The user chose to keep the program running with its window closed.
    desktop.keep_choice(STAYS)
    app = desktop.launch(desktop.args.fixture)
    instance = desktop.reports("fixture-report")[0]["instance"]
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.x("xdotool", "windowfocus", "--sync", window)
    # A release build leaves Ctrl+R to the page: the key arrives and the page stays loaded.
    desktop.x("xdotool", "key", "ctrl+r")
    check(desktop.reports("fixture-key")[0] == {"key": "r", "instance": instance},
          f"Ctrl+R: {desktop.notifications('fixture-key')}")
    check(len(desktop.notifications("fixture-report")) == 1, "Ctrl+R reloaded the page")

    # Ctrl+W closes the window, and the program stays; Ctrl+Q quits.
    desktop.press(window, "ctrl+w")
    wait_for("the window closed", lambda: not desktop.windows(), 15)
    check(app.process.poll() is None, "Ctrl+W ended the program")
    ended(desktop.launch(desktop.args.fixture), "the second launch", 30)
    window = wait_for("the window shown again", lambda: desktop.windows(), 15)[0]
    desktop.press(window, "ctrl+q")
    ended(app, "Ctrl+Q")
    keys = [json.loads(n["body"])["key"] for n in desktop.notifications("fixture-key")]
    check(keys == ["r"], f"keys that reached the page: {keys}")

    # Without that choice, Ctrl+W quits.
    desktop.keep_choice("")
    app = desktop.launch(desktop.args.fixture, scenario="idle")
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.press(window, "ctrl+w")
    ended(app, "Ctrl+W")


def case_release_page_served(desktop):
    app = desktop.launch(desktop.args.release)
    wait_for("the window", lambda: desktop.windows())
    expected = ["/"] + stored_assets(desktop.args.dist)
    check(len(expected) >= 2, "the release document names no asset")
    for path in expected:
        wait_for(f"{path} served from the table",
                 lambda: f"GET civora://localhost{path} 200" in app.output(), 30)
    served = re.findall(r"GET civora://localhost(\S+) (\d+)", app.output())
    for path, status in served:
        check(status == "200" or path == "/manifest.webmanifest",
              f"{path} answered {status}")
    check(app.process.poll() is None, "the program stopped")
    check(app.stop() == 0, "closing the window did not end the program cleanly")


def case_commands_round_trip(desktop):
    desktop.launch(desktop.args.fixture)
    report = desktop.reports("fixture-report")[0]
    check(report["secureContext"] is True, "the page is not a secure context")
    check(report["origin"] == "civora://localhost", f"origin {report['origin']}")
    check(report["hostFlag"] == {"value": True, "writable": False, "configurable": False},
          f"host flag {report['hostFlag']}")
    check(report["style"] == "rgb(1, 2, 3)", "the style sheet was not applied")
    check(report["permissionAtStart"] == "default", report["permissionAtStart"])
    check(report["isGranted"] == {"ok": True, "value": True}, report["isGranted"])
    check(report["request"] == {"ok": True, "value": "granted"}, report["request"])
    check(report["notify"] == {"ok": True, "value": None}, report["notify"])
    check(report["openUrl"] == {"ok": True, "value": None}, report["openUrl"])
    for opened in ("mailto", "tel"):
        check(report[opened] == {"ok": True, "value": None}, f"{opened}: {report[opened]}")
    check(report["unknown"]["ok"] is False, "an unknown command was not refused")
    for url, answer in report["refusedUrls"].items():
        check(answer["ok"] is False, f"{url} was not refused")
    check(report["requestPermission"] == "granted", report["requestPermission"])
    check(report["permissionAfterRequest"] == "granted", report["permissionAfterRequest"])
    check(report["missing"] == 404 and report["folder"] == 404, "unstored paths not 404")
    check(report["nested"] == {"status": 200, "text": "fichier dans un dossier avec espace\n"},
          f"percent-escaped path: {report['nested']}")
    taken = {name for name, prevented in report["links"].items() if prevented}
    check(taken == {"blank", "shift", "ctrlMailto", "blankTel", "alreadyPrevented"},
          f"link rule took {sorted(taken)}")

    shown = desktop.notifications("Urgent : Crue de la Loire")
    check(len(shown) == 1 and shown[0]["body"] == "Ville-Test : évacuation des quais",
          f"notification: {shown}")
    check(shown[0]["app_name"] == "Civora", shown[0]["app_name"])
    check(shown[0]["desktop_entry"] == "fr.civora.desktop", shown[0]["desktop_entry"])
    check(shown[0]["urgency"] == 2, f"urgent alert not critical: {shown[0]['urgency']}")
    constructed = wait_for(
        "the constructed Notification", lambda: desktop.notifications("Notification construite"))
    check(constructed[0]["body"] == "par new Notification", constructed[0])

    # Each e-mail and telephone address twice: by the command, and by the Ctrl-clicked or
    # new-window link.
    want = sorted(["https://example.org/opened", "https://example.org/blank-link",
                   "https://example.org/shift-link"] +
                  ["mailto:mairie@example.org", "tel:+33123456789"] * 2)
    wait_for("the URLs opened", lambda: len(desktop.opened_urls()) >= len(want), 15)
    time.sleep(0.5)
    check(sorted(desktop.opened_urls()) == want, f"opened: {desktop.opened_urls()}")


def case_foreign_frame_refused(desktop):
    desktop.serve_foreign_site()
    app = desktop.launch(desktop.args.fixture)
    result = desktop.reports("fixture-frames")[0]
    check(result["permissionLater"] == "granted", "Notification.permission after load")
    frames = result["frames"]
    check(set(frames) == {"foreign", "sandboxed"}, f"frames reported: {sorted(frames)}")
    for label, seen in frames.items():
        check(seen["hostFlag"] == "undefined" and seen["bridge"] == "undefined",
              f"{label}: host script injected into a frame: {seen}")
        check(seen["handler"] == "object", f"{label}: channel not visible, nothing was tried")
        for attempt in ("noSecret", "guessedSecret", "object"):
            check(seen[attempt]["ok"] is False, f"{label}: {attempt} answered: {seen[attempt]}")
        check(seen["ownBridge"] == "refused", f"{label}: own bridge {seen['ownBridge']}")
        check(seen["parentBridge"].startswith("blocked"), f"{label}: {seen['parentBridge']}")
    # Per frame: three signed wrongly or not at all, one that is not even the envelope.
    check(app.output().count(REFUSED_UNSIGNED) == 6, "the host did not see every attempt")
    check(app.output().count("command refused: malformed message") == 2, "object message")

    # A user's clicks on the foreign site's links (three side by side at the top left): two take
    # the top frame, to a reachable site and to an unknown host, one asks for a new window. The
    # window must stay on the app each time, the address going to the browser.
    window = wait_for("the window", lambda: desktop.windows())[0]
    links = [(66, f"{desktop.foreign_origin}/escaped.html"), (200, "https://unreachable.invalid/"),
             (333, "https://example.org/popup")]
    for clicks, (x, url) in enumerate(links, start=1):
        desktop.x("xdotool", "mousemove", "--window", window, str(x), "100", "click", "1")
        wait_for(f"{url} in the browser", lambda: url in desktop.opened_urls(), 15)
        alive = desktop.reports("fixture-alive", clicks)[-1]
        check(alive["href"].startswith("civora://localhost/"), f"page left: {alive}")
    for url in links[0][1], links[1][1]:
        check(f"top-level navigation refused: {url}" in app.output(), f"{url} not refused")

    check(not desktop.notifications("forged"), "a frame showed a notification")
    check(not [u for u in desktop.opened_urls() if "forged" in u], "a frame opened a URL")


def case_single_instance(desktop):
    first = desktop.launch(desktop.args.fixture)
    desktop.reports("fixture-report")
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.focus_elsewhere()
    # A second launch hands over to the running copy, which brings its window forward.
    second = desktop.launch(desktop.args.fixture)
    check(second.process.wait(30) == 0, f"second launch: {second.output()}")
    wait_for("the first window in front", lambda: desktop.focused() == window, 15)
    check(desktop.windows() == [window], f"windows: {desktop.windows()}")
    # One page, so one notification for what the page announces once per start.
    check(len(desktop.notifications("fixture-report")) == 1, "a second page started")
    check(len(desktop.notifications("Urgent : Crue de la Loire")) == 1, "notified twice")
    check(first.process.poll() is None, "the first copy stopped")
    wm = desktop.x("xprop", "-id", window, "_GTK_APPLICATION_ID")
    check('"fr.civora.desktop"' in wm, f"application identifier: {wm}")
    check(first.stop() == 0, "the first copy did not end cleanly")

    # Once it has gone, a launch starts a copy of its own again.
    desktop.launch(desktop.args.fixture)
    check(len(desktop.reports("fixture-report", 2)) == 2, "no page after a new start")


def case_notification_opens_app(desktop):
    desktop.launch(desktop.args.fixture)
    instance = desktop.reports("fixture-report")[0]["instance"]
    window = wait_for("the window", lambda: desktop.windows())[0]
    alert = wait_for("the tagged notification",
                     lambda: desktop.notifications("Urgent : Crue de la Loire"))[0]
    check(alert["actions"][:1] == ["default"], f"no default action: {alert['actions']}")
    check_program_icon(desktop, alert)

    # Any of the program's notifications brings the window forward...
    desktop.focus_elsewhere()
    desktop.click_notification(desktop.notifications("fixture-report")[0]["id"])
    wait_for("the window in front", lambda: desktop.focused() == window, 15)
    # ... and a tagged one also tells the page which it was, even from a hidden window (as a
    # window manager hides a minimised one), whose page goes on running and notifying.
    desktop.focus_elsewhere()
    desktop.x("xdotool", "windowunmap", "--sync", window)
    check(desktop.windows() == [], "the window is still shown")
    desktop.click_notification(alert["id"])
    check(desktop.reports("fixture-opened")[0] == {"tag": "ville-test", "instance": instance},
          f"opened: {desktop.notifications('fixture-opened')}")
    wait_for("the window shown again", lambda: desktop.windows() == [window], 15)
    wait_for("the window in front", lambda: desktop.focused() == window, 15)

    # Another action, and a notification that is not the program's, do nothing; the page's own
    # Notification objects are tagged like the rest. The desktop reports in order, so by the time
    # the last one reaches the page the others would have.
    desktop.click_notification(alert["id"], "other")
    desktop.click_notification(alert["id"] + 1000)
    desktop.click_notification(desktop.notifications("Notification construite")[0]["id"])
    opened = desktop.reports("fixture-opened", 2)
    check(opened == [{"tag": "ville-test", "instance": instance},
                     {"tag": "t", "instance": instance}], f"opened: {opened}")


def case_storage_survives_restart(desktop):
    first = desktop.launch(desktop.args.fixture)
    check(desktop.reports("fixture-report")[0]["count"] == 1, "storage not empty at first start")
    time.sleep(1.5)  # the web view writes local storage in batches
    check(first.stop() == 0, "the first run did not end cleanly")
    check(any((desktop.root / "data/fr.civora.desktop").iterdir()), "no per-user data folder")
    desktop.launch(desktop.args.fixture)
    reports = desktop.reports("fixture-report", 2)
    check(reports[1]["count"] == 2, f"local storage lost: count {reports[1]['count']}")


def case_start_failures(desktop):
    # No display at all.
    headless = desktop.launch(desktop.args.fixture, DISPLAY=None)
    status = headless.process.wait(30)
    output = headless.output()
    check(status != 0, "started without a display")
    check(output.startswith("the app failed to start: cannot open the display"), output)

    # A display, but no web view runtime: a dialog, then the message and a failure status.
    missing = desktop.launch(desktop.args.no_runtime)
    dialog = wait_for("the dialog", lambda: desktop.windows())[0]
    check(missing.process.poll() is None, "the program did not wait for the dialog")
    desktop.x("xdotool", "windowfocus", "--sync", dialog)
    desktop.x("xdotool", "key", "Return")
    status = missing.process.wait(15)
    output = missing.output()
    check(status != 0, "a missing runtime ended with success")
    check("the app failed to start: the web view runtime (WebKitGTK) is missing" in output, output)


def case_notification_text(desktop):
    app = desktop.launch(desktop.args.fixture, scenario="notifications")
    results = desktop.reports("fixture-notifications")[0]
    check(all(r["ok"] for r in results.values()), f"a notification was refused: {results}")
    check(app.process.poll() is None, "the program stopped")
    oversized = desktop.notifications("T" * 299 + "…")
    check(len(oversized) == 1 and oversized[0]["body"] == "B" * 3999 + "…",
          f"oversized notification: {[len(n['body']) for n in oversized]}")
    unpaired = desktop.notifications("Crue\ufffdLoire \ufffdfin")
    check(len(unpaired) == 1 and unpaired[0]["body"] == "Ville : \ufffd évacuation",
          f"NUL and lone surrogates: {desktop.notifications()[1:]}")
    # A server that does not read markup is given the text as it is.
    markup = desktop.notifications("Alerte <i>pluie</i> & vent")
    check(len(markup) == 1 and markup[0]["body"] ==
          '<b>gras</b> & <a href="file:///etc/passwd">lien</a> <img src="file:///tmp/x.png">',
          f"body for a plain server: {markup}")
    check(app.stop() == 0, "closing the window did not end the program cleanly")


def case_notification_markup(desktop):
    desktop.use_markup_server()
    desktop.launch(desktop.args.fixture, scenario="markup")
    check(desktop.reports("fixture-markup")[0]["ok"], "the notification was refused")
    shown = desktop.notifications("Alerte <i>pluie</i> & vent")
    check(len(shown) == 1 and shown[0]["body"] ==
          "&lt;b&gt;gras&lt;/b&gt; &amp; &lt;a href=\"file:///etc/passwd\"&gt;lien&lt;/a&gt; "
          "&lt;img src=\"file:///tmp/x.png\"&gt;", f"body for a markup server: {shown}")


def case_bus_closed(desktop):
    app = desktop.launch(desktop.args.fixture, scenario="bus")
    desktop.reports("fixture-bus")
    desktop.close_bus()
    for url in "https://example.org/after-the-bus", "https://example.org/still-running":
        wait_for(f"{url} after the bus closed", lambda: url in desktop.opened_urls(), 30)
    check(app.process.poll() is None, "the program stopped with the bus")
    check(app.stop() == 0, "closing the window did not end the program cleanly")


def case_secret_not_readable(desktop):
    app = desktop.launch(desktop.args.fixture, scenario="secret")
    result = desktop.reports("fixture-secret")[0]
    check(result["read"] == 0, f"page script read the secret {result['read']} time(s): {result}")
    check(result["answered"] == {"ok": True, "value": True}, f"query: {result['answered']}")
    check(result["withArgs"] == {"ok": True, "value": None}, f"notification: {result['withArgs']}")
    check(desktop.notifications("Sous toJSON")[0]["body"] == "toujours envoyée",
          "the notification sent under the page's toJSON")
    check(not desktop.notifications("forged"), "a message signed with a read secret was obeyed")
    check(app.process.poll() is None, "the program stopped")


def files_under(folder):
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def case_downloads_go_to_browser(desktop):
    home = desktop.root / "home"
    (home / "Downloads").mkdir()
    (home / "Downloads/rapport.txt").write_text("à moi\n")
    (desktop.root / "config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    before = files_under(home)
    desktop.serve_foreign_site()
    app = desktop.launch(desktop.args.fixture, scenario="idle", frame="download.html")
    # Forty downloads that the framed site starts on its own, and a blob: address: none is
    # written, none opens the browser.
    unasked = {f"{desktop.foreign_origin}/attachment/auto-{i}.txt" for i in range(40)}
    refused = lambda: set(re.findall(r"download refused: (\S+)", app.output()))
    wait_for("the downloads refused", lambda: refused() >= unasked, 30)
    wait_for("the blob: download refused",
             lambda: f"download refused: blob:{desktop.foreign_origin}/" in app.output(), 15)
    # The one the user asks for, by a click on a link that redirects to it, goes to the browser.
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.x("xdotool", "mousemove", "--window", window, "200", "100", "click", "1")
    asked = f"{desktop.foreign_origin}/attachment/demande.txt"
    wait_for("the asked download in the browser", lambda: asked in desktop.opened_urls(), 30)
    alive = desktop.reports("fixture-alive")[0]
    check(alive["href"].startswith("civora://localhost/"), f"page left: {alive}")
    check(desktop.opened_urls() == [asked], f"browser got {desktop.opened_urls()}")
    check(files_under(home) == before, f"the home folder changed: {sorted(files_under(home))}")
    check(app.process.poll() is None, "the program stopped")


def case_app_framed_only_by_itself(desktop):
    desktop.serve_foreign_site()
    desktop.launch(desktop.args.fixture, scenario="nested", frame="nested.html")
    loaded = desktop.reports("fixture-nested")[0]["loaded"]
    check(loaded == ["direct"], f"copies of the app's page that loaded in a frame: {loaded}")


def case_blank_top_refused(desktop):
    desktop.serve_foreign_site()
    app = desktop.launch(desktop.args.fixture, scenario="idle", frame="blank.html")
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.reports("fixture-framed")
    # The foreign frame is one link to about:blank, with the top frame as its target.
    desktop.x("xdotool", "mousemove", "--window", window, "66", "100", "click", "1")
    alive = desktop.reports("fixture-alive")[0]
    check(alive["href"].startswith("civora://localhost/"), f"page left: {alive}")
    check("navigation refused: about:blank" in app.output(), "about:blank not refused")
    check(app.process.poll() is None, "the program stopped")


def system_has_program_icon():
    return any(next(Path(base, "icons/hicolor").glob("*/apps/fr.civora.desktop.*"), None)
               for base in ("/usr/local/share", "/usr/share"))


def check_program_icon(desktop, notification, installed=False):
    """Where the program's icon is installed its name is enough; run from its build folder, the
    program gives its own image, written where the notification server can read it."""
    icon = notification["app_icon"]
    if installed or system_has_program_icon():
        check(icon == "fr.civora.desktop", f"icon of an installed program: {icon}")
        return
    check(icon.startswith("file:///"), f"icon of a program not installed: {icon!r}")
    path = Path(unquote(urlsplit(icon).path))
    check(path.is_relative_to(desktop.root / "runtime"), f"icon outside the runtime folder: {path}")
    check(path.is_file() and path.read_bytes() == PROGRAM_ICON.read_bytes(),
          f"{path} is not the program's icon")


def case_notification_levels(desktop):
    desktop.launch(desktop.args.fixture, scenario="levels")
    results = desktop.reports("fixture-levels")[0]
    check(all(r["ok"] for r in results.values()), f"a notification was refused: {results}")
    urgencies = {n["summary"][len("Niveau "):]: n["urgency"] for n in desktop.notifications()
                 if n["summary"].startswith("Niveau ")}
    # 2 critical (stays until the user acts), 1 normal, 0 low.
    check(urgencies == {"urgent": 2, "important": 1, "information": 0, "inconnu": 1, "nombre": 1,
                        "absent": 1}, f"urgencies: {urgencies}")
    names = {n["app_name"] for n in desktop.notifications()}
    check(names == {"Civora"}, f"application names: {names}")


def case_notification_icon(desktop):
    app = desktop.launch(desktop.args.fixture)
    shown = wait_for("the notification", lambda: desktop.notifications("Urgent : Crue de la Loire"))
    check_program_icon(desktop, shown[0])
    check(app.stop() == 0, "the program did not end cleanly")

    # Once installed in the user's icon theme, the icon goes by its name, which follows the theme.
    theme = desktop.root / "data/icons/hicolor/256x256/apps"
    theme.mkdir(parents=True)
    shutil.copy(PROGRAM_ICON, theme / "fr.civora.desktop.png")
    desktop.launch(desktop.args.fixture)
    shown = wait_for("the second notification",
                     lambda: desktop.notifications("Urgent : Crue de la Loire")[1:])
    check_program_icon(desktop, shown[0], installed=True)


def permission_reports(desktop, count):
    prefix = "https://example.org/fixture-permission?"
    found = wait_for(f"{count} permission report(s)", lambda: len(
        [u for u in desktop.opened_urls() if u.startswith(prefix)]) >= count and [
        json.loads(unquote(u[len(prefix):])) for u in desktop.opened_urls()
        if u.startswith(prefix)])
    return found


def case_notification_permission(desktop):
    # No notification service on the bus: nothing could be shown, and the page is told that none
    # runs; the web's own permission says denied.
    desktop.stop_notifier()
    app = desktop.launch(desktop.args.fixture, scenario="permission")
    denied = permission_reports(desktop, 1)[0]
    check(denied == {"isGranted": {"ok": True, "value": False},
                     "request": {"ok": True, "value": "unavailable"}, "afterLoad": "denied",
                     "requestPermission": "denied", "permission": "denied"},
          f"without a notification service: {denied}")
    check(app.stop() == 0, "the program did not end cleanly")

    # A service that the bus starts on demand is there: the page's notification starts it.
    desktop.make_notifier_activatable()
    desktop.launch(desktop.args.fixture, scenario="permission")
    granted = permission_reports(desktop, 2)[1]
    check(granted == {"isGranted": {"ok": True, "value": True},
                      "request": {"ok": True, "value": "granted"}, "afterLoad": "granted",
                      "requestPermission": "granted", "permission": "granted"},
          f"with an activatable notification service: {granted}")
    check(desktop.reports("fixture-permission") == [granted], "the service was not started")


def case_contact_links_open_outside(desktop):
    desktop.serve_foreign_site()
    app = desktop.launch(desktop.args.fixture, scenario="idle", frame="contact.html")
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.reports("fixture-framed")
    wait_for("the scripted address refused",
             lambda: "navigation refused: mailto:scripted@example.org" in app.output(), 15)
    # A user's clicks on the framed site's four links, side by side: the first is refused, the
    # others reach the desktop's mail or telephone application. The window stays on the app.
    links = [(50, None), (150, "mailto:mairie@example.org?subject=Bonjour"),
             (250, "tel:+33123456789"), (350, "mailto:accueil@example.org")]
    for clicks, (x, url) in enumerate(links, start=1):
        desktop.x("xdotool", "mousemove", "--window", window, str(x), "100", "click", "1")
        if url:
            wait_for(f"{url} opened", lambda: url in desktop.opened_urls(), 15)
        alive = desktop.reports("fixture-alive", clicks)[-1]
        check(alive["href"].startswith("civora://localhost/"), f"page left: {alive}")
    check("navigation refused: mailto:mairie@example.org?attach=/etc/passwd" in app.output(),
          "the address with an attachment was not refused")
    check(sorted(desktop.opened_urls()) == sorted(url for _, url in links if url),
          f"opened: {desktop.opened_urls()}")
    check(app.process.poll() is None, "the program stopped")


def bytes_read(process):
    """What a running process has read so far, files and pipes together."""
    io = Path(f"/proc/{process.pid}/io").read_text()
    return int(re.search(r"^rchar: (\d+)$", io, re.MULTILINE).group(1))


def case_window_state_unusual(desktop):
    kept = desktop.root / "home/.local/state/fr.civora.desktop/window"
    kept.parent.mkdir(parents=True)

    def opens_at(size, what):
        app = desktop.launch(desktop.args.fixture)
        window = wait_for(f"the window, with {what} kept", lambda: desktop.windows())[0]
        wait_for(f"{size[0]} × {size[1]}, with {what} kept", lambda: desktop.size(window) == size,
                 10)
        return app

    # A FIFO that no one writes to, and a huge sparse file (2 GiB of nothing): the window opens
    # at its usual size, without reading the file.
    os.mkfifo(kept)
    check(opens_at((960, 720), "a FIFO").stop() == 0, "the run with a FIFO did not end cleanly")
    kept.unlink(missing_ok=True)
    with open(kept, "wb") as huge:
        huge.truncate(2 << 30)
    app = opens_at((960, 720), "a huge file")
    check(bytes_read(app.process) < 256 << 20, f"read {bytes_read(app.process)} bytes")
    check(app.stop() == 0, "the run with a huge file did not end cleanly")
    # A size larger than the screen (1280 × 1024 here), kept from a larger screen.
    kept.write_text("width=5000\nheight=4000\nmaximized=false\n")
    opens_at((1280, 1024), "a size larger than the screen")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def case_release_inspector_closed(desktop):
    # WebKit would open its inspector at this address to anyone on the machine.
    port = free_port()
    app = desktop.launch(desktop.args.release, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
                         WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{free_port()}")
    wait_for("the page's files served",
             lambda: "GET civora://localhost/assets/" in app.output(), 30)
    with socket.socket() as probe:
        check(probe.connect_ex(("127.0.0.1", port)) != 0, "the inspector listens")
    check(app.process.poll() is None, "the program stopped")


def cases_of(namespace):
    """The functions case_<name> of a module, by name, in the order they are written."""
    return {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_")}


def run_case(cases, options):
    """Runs the case named on the command line, given the script's `options` (each required), in
    a private desktop; or, with --list alone, prints the names of `cases`, one a line."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=list(cases))
    for option in options:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    # CTest ends a case past its time limit with SIGTERM: clean up as on any failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    with Desktop(args) as desktop:
        try:
            cases[args.case](desktop)
        except Failure as failure:
            print(f"FAIL {args.case}: {failure}")
            for app in desktop.apps:
                print(f"--- {app.log_path.name} ---\n{app.output()[-4000:]}")
            print(f"--- notifications ---\n{desktop.notifications()}")
            print(f"--- opened URLs ---\n{desktop.opened_urls()}")
            return 1
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(run_case(cases_of(globals()), ["--release", "--fixture", "--no-runtime", "--dist"]))
