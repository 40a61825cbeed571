#!/usr/bin/python3
"""A desktop of its own for the real program: a private X server (Xvfb), a private session bus
(session-bus.conf) on which a fake notification service (fake_notifications.py) records what it
is asked to show, a fake default browser (and mail and telephone application) that records the
addresses it is given, and a private home. Nothing of the machine's own desktop, bus or profile
is reached.

The host's desktop tests and benchmarks use it as a module: `with PrivateDesktop() as desktop`.
Tests written in TypeScript run it as a program (privateDesktop.ts) and talk to it through its
standard streams:

    private_desktop.py

Once the desktop is up it prints one JSON line, {"root": <its folder>, "env": <the environment a
program of this desktop runs with>}. Then it answers each line {"call": <one of CALLS>, "args":
[...]} read from its standard input with one line, {"value": <what the call gives>} or
{"error": <why>}.
When its standard input closes, it ends the desktop and removes its folder."""

import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from xml.sax.saxutils import escape

HERE = Path(__file__).resolve().parent
FAKE_NOTIFICATIONS = HERE / "fake_notifications.py"
BUS_CONFIG = HERE / "session-bus.conf"
# What the machine's own session sets and a program of this desktop must not inherit.
FOREIGN_VARIABLES = ("XDG_", "DBUS_", "WAYLAND_", "CIVORA_", "WEBKIT_")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def running(process):
    return process is not None and process.poll() is None


class App:
    """One running copy of a program, its output kept in a log file."""

    def __init__(self, desktop, binary, env, args=()):
        self.log_path = desktop.root / f"app-{len(desktop.apps)}.log"
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen([binary, *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log_file, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def output(self):
        return self.log_path.read_text(errors="replace")

    def stop(self, timeout=10.0):
        """Asks the program to close its window, as at logout, and returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        finally:
            self.kill()

    def kill(self):
        # The web view's helper processes share the program's process group.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        self.log_file.close()


class PrivateDesktop:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="civora-desktop-"))
        self.services = []
        self.apps = []
        self.notifier = None
        self.other_window = None
        self.notification_log = self.root / "notifications.jsonl"
        self.url_log = self.root / "opened-urls.txt"

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for app in self.apps:
            app.kill()
        for process in reversed(self.services):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # The web view's helper processes of a program started elsewhere may still be writing
        # their caches as they end.
        for _ in range(50):
            shutil.rmtree(self.root, ignore_errors=True)
            if not self.root.exists():
                break
            time.sleep(0.2)

    def _service(self, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)
        self.services.append(process)
        return process

    def _start(self):
        for folder in ("home", "data/applications", "config", "cache", "runtime", "no-services"):
            (self.root / folder).mkdir(parents=True)
        (self.root / "runtime").chmod(0o700)

        read_end, write_end = os.pipe()
        self._service(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            self.display = ":" + displays.readline().strip()
        check(self.display != ":", "Xvfb did not start")

        config = self.root / "session.conf"
        config.write_text(BUS_CONFIG.read_text().replace("@ROOT@", escape(str(self.root))))
        self.bus = self._service(["dbus-daemon", f"--config-file={config}", "--nofork",
                                  "--print-address=1"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        check(self.bus_address, "dbus-daemon did not start")
        self.start_notifier()

        # The default browser, mail and telephone application, for GIO: a desktop entry named as
        # the handler of these schemes, which records the addresses it is given.
        recorder = self.root / "record-url"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.url_log}'\n")
        recorder.chmod(0o755)
        types = [f"x-scheme-handler/{scheme}" for scheme in ("http", "https", "mailto", "tel")]
        (self.root / "data/applications/civora-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
            f"Exec={recorder} %u\nMimeType={';'.join(types)};\n")
        (self.root / "config/mimeapps.list").write_text(
            "[Default Applications]\n" +
            "".join(f"{kind}=civora-test-browser.desktop\n" for kind in types))

    # The notification service.

    def start_notifier(self, markup=False):
        """Puts the notification service on the bus, unless it is there already. With markup,
        one that reads bodies as markup."""
        if running(self.notifier):
            return
        options = ["--markup"] if markup else []
        self.notifier = self._service(["/usr/bin/python3", str(FAKE_NOTIFICATIONS),
                                       str(self.notification_log), *options], env=self.env(),
                                      stdout=subprocess.PIPE, text=True)
        check(self.notifier.stdout.readline().strip() == "ready",
              "fake notification service failed")

    def stop_notifier(self):
        """Leaves the session bus without a notification service."""
        if running(self.notifier):
            self.notifier.terminate()
            self.notifier.wait(5)

    def use_markup_server(self):
        """Replaces the notification service by one that reads bodies as markup."""
        self.stop_notifier()
        self.start_notifier(markup=True)

    def make_notifier_activatable(self):
        """Lets the bus start the notification service when it is first called, as desktops whose
        notification server runs on demand do."""
        (self.root / "no-services/org.freedesktop.Notifications.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
            f"Exec=/usr/bin/python3 {FAKE_NOTIFICATIONS} {self.notification_log}\n")
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.ReloadConfig"],
                       env=self.env(), check=True, capture_output=True, timeout=15)

    def click_notification(self, notification, action="default"):
        """What the desktop reports when the user clicks a notification (or one of its buttons)."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications", "--method",
                        "fr.civora.Test.InvokeAction", str(notification), action],
                       env=self.env(), check=True, capture_output=True, timeout=15)

    def close_bus(self):
        """Ends the session bus, as when the desktop session ends or the bus crashes."""
        self.bus.terminate()
        self.bus.wait(5)

    # Programs of this desktop.

    def env(self, **extra):
        """The environment a program of this desktop runs with, `extra` added (None removes)."""
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(FOREIGN_VARIABLES)}
        env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "HOME": str(self.root / "home"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
            "GDK_BACKEND": "x11",
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
            "CIVORA_LOG_REQUESTS": "1",
        })
        env.update(extra)
        return {key: value for key, value in env.items() if value is not None}

    def launch(self, binary, args=(), **extra_env):
        app = App(self, binary, self.env(**extra_env), args)
        self.apps.append(app)
        return app

    # What the fake services saw.

    def notifications(self, summary=None):
        """The notifications shown, in order, each as fake_notifications.py logged it."""
        if not self.notification_log.exists():
            return []
        entries = [json.loads(line) for line in self.notification_log.read_text().splitlines()]
        return [e for e in entries if summary is None or e["summary"] == summary]

    def opened_urls(self):
        return self.url_log.read_text().splitlines() if self.url_log.exists() else []

    # The X display.

    def x(self, *argv):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True,
                              timeout=15).stdout

    def windows(self):
        # Without --onlyvisible GTK's hidden leader window would come first.
        return self.x("xdotool", "search", "--onlyvisible", "--name", "^Civora$").split()

    def dialogs(self):
        """The program's question about running on with its window closed, when it shows."""
        return self.x("xdotool", "search", "--onlyvisible", "--name", "^Civora : alertes$").split()

    def press(self, window, *keys):
        """Gives `window` the keyboard focus, then presses `keys` (xdotool's names) in turn."""
        self.x("xdotool", "windowfocus", "--sync", window)
        for key in keys:
            self.x("xdotool", "key", key)

    def close_window(self, window):
        """What a window manager sends when the user clicks a window's close button."""
        close_window(self.display, int(window))

    def activate_action(self, name):
        """Activates one of the running program's application actions over the session bus."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "fr.civora.desktop",
                        "--object-path", "/fr/civora/desktop", "--method",
                        "org.gtk.Actions.Activate", name, "[]", "{}"],
                       env=self.env(), check=True, capture_output=True, timeout=15)

    def focus_elsewhere(self):
        """Gives the keyboard focus to another program's window."""
        if not self.other_window:
            self._service(["xmessage", "-name", "civora-other", "autre fenêtre"], env=self.env(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.other_window = wait_for("the other window", lambda: self.x(
                "xdotool", "search", "--onlyvisible", "--classname", "^civora-other$").split())[0]
        self.x("xdotool", "windowfocus", "--sync", self.other_window)
        check(self.focused() == self.other_window, "the other window did not take the focus")

    def focused(self):
        return self.x("xdotool", "getwindowfocus").strip()

    def size(self, window):
        info = self.x("xwininfo", "-id", window)
        width = re.search(r"Width: (\d+)", info)
        height = re.search(r"Height: (\d+)", info)
        return (int(width.group(1)), int(height.group(1))) if width and height else None


def close_window(display, window):
    """Sends `window` the WM_DELETE_WINDOW message of the window manager's close button, through
    Xlib (no window manager runs on the private display)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    check(connection, f"cannot open the display {display}")
    try:
        event = ClientMessage(type=33, window=window, format=32,  # ClientMessage
                              message_type=x11.XInternAtom(connection, b"WM_PROTOCOLS", 0))
        event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


# What a program talking to the desktop through the standard streams may ask, each with the
# arguments that its line gives ({"call": <name>, "args": [...]}).
CALLS = {
    "notifications": PrivateDesktop.notifications,
    "opened_urls": PrivateDesktop.opened_urls,
    "start_notifier": PrivateDesktop.start_notifier,
    "stop_notifier": PrivateDesktop.stop_notifier,
    "windows": PrivateDesktop.windows,
    "dialogs": PrivateDesktop.dialogs,
    "press": PrivateDesktop.press,
    "click_notification": PrivateDesktop.click_notification,
}


def answer(message):
    print(json.dumps(message, ensure_ascii=False), flush=True)


def serve():
    # Ended by its parent: clean up as when the standard input closes.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    with PrivateDesktop() as desktop:
        answer({"root": str(desktop.root), "env": desktop.env()})
        for line in sys.stdin:
            try:
                request = json.loads(line)
                answer({"value": CALLS[request["call"]](desktop, *request.get("args", []))})
            except Exception as error:  # the asker is told, and the desktop stays up
                answer({"error": f"{type(error).__name__}: {error}"})


if __name__ == "__main__":
    serve()
