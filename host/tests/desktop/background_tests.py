#!/usr/bin/python3
"""Desktop tests of the program running on with its window closed: the question, the answer kept
per user, the hidden page, the start with the session. The fixture program in a private desktop
(testing/desktop), one case per run, as in desktop_tests.py:

    background_tests.py <case> --fixture civora-fixture
    background_tests.py --list"""

import shlex
import subprocess
import sys

from desktop_tests import STAYS, cases_of, check, ended, run_case, wait_for

AUTOSTART = "config/autostart/fr.civora.desktop.desktop"


def answered(desktop, keys):
    """Closes the window, waits for the question and answers it with `keys`."""
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.press(window, "ctrl+w")
    dialog = wait_for("the question", lambda: desktop.dialogs(), 15)[0]
    check(desktop.windows() == [window], "the window went before the answer")
    desktop.press(dialog, *keys)
    return window


def case_closing_quits_until_alerts_are_accepted(desktop):
    # The page never asks to notify; the host's own page script asks at every load, which must not
    # count as the user accepting alerts.
    app = desktop.launch(desktop.args.fixture, scenario="loaded")
    wait_for("the question asked at load answered",
             lambda: "https://example.org/asked-at-load" in desktop.opened_urls())
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.close_window(window)
    ended(app, "the close button")
    check(not desktop.dialogs(), "a question was asked")
    check("alerts-accepted=true" not in desktop.choice(), desktop.choice())


def case_question_answered_no(desktop):
    app = desktop.launch(desktop.args.fixture)
    desktop.reports("fixture-report")
    wait_for("alerts accepted, kept", lambda: "alerts-accepted=true" in desktop.choice())
    # Dismissed, the question leaves the window; the close button asks again.
    window = answered(desktop, ["Escape"])
    wait_for("the question gone", lambda: not desktop.dialogs(), 15)
    check(desktop.windows() == [window] and app.process.poll() is None, "the window went")
    desktop.close_window(window)
    dialog = wait_for("the question again", lambda: desktop.dialogs(), 15)[0]
    desktop.press(dialog, "alt+q")
    ended(app, "answering « Quitter Civora »")
    check(desktop.choice() == "alerts-accepted=true\nwhen-closed=quit\nwith-session=false\n",
          desktop.choice())
    check(not (desktop.root / AUTOSTART).exists(), "an autostart entry was written")

    # From then on closing quits without a question.
    app = desktop.launch(desktop.args.fixture, scenario="idle")
    window = wait_for("the window", lambda: desktop.windows())[0]
    desktop.press(window, "ctrl+w")
    ended(app, "Ctrl+W once answered")


def case_hidden_page_keeps_its_timers(desktop):
    desktop.keep_choice(STAYS)
    desktop.serve_foreign_site()
    app = desktop.launch(desktop.args.fixture, scenario="ticks")
    window = wait_for("the window", lambda: desktop.windows())[0]
    wait_for("the page's timer", lambda: len(desktop.ticks()) >= 2)
    desktop.press(window, "ctrl+w")
    wait_for("the window closed", lambda: not desktop.windows(), 15)
    check(app.process.poll() is None, "closing the window ended the program")
    # The web view slows a hidden page's timers down only after a while: past the first ticks,
    # ten intervals of one second must take about ten seconds, where slowed down they take twenty.
    first = len(desktop.ticks()) + 5
    ticks = wait_for("ten more ticks", lambda: len(desktop.ticks()) > first + 10 and
                     desktop.ticks(), 90)
    span = ticks[first + 10] - ticks[first]
    check(span < 15, f"ten ticks of a hidden page took {span:.1f} s")
    check(not desktop.windows(), "the window came back")
    check(app.stop() == 0, "SIGTERM did not end the hidden program cleanly")


def case_background_start(desktop):
    desktop.keep_choice(STAYS)
    app = desktop.launch(desktop.args.fixture, args=["--background"])
    desktop.reports("fixture-report")
    check(desktop.windows() == [] and app.process.poll() is None, "not running hidden")
    # A later launch shows exactly one window, that of the page already running.
    ended(desktop.launch(desktop.args.fixture), "the later launch", 30)
    window = wait_for("the window", lambda: desktop.windows(), 15)[0]
    check(desktop.windows() == [window], f"windows: {desktop.windows()}")
    check(len(desktop.notifications("fixture-report")) == 1, "a second page started")
    # Started hidden again while it runs, as the session may do: it is left as it is.
    ended(desktop.launch(desktop.args.fixture, args=["--background"]), "the hidden launch", 30)
    check(desktop.windows() == [window], f"windows: {desktop.windows()}")
    desktop.press(window, "ctrl+w")
    wait_for("the window closed", lambda: not desktop.windows(), 15)
    check(not desktop.dialogs(), "a question was asked")
    check(app.stop() == 0, "SIGTERM did not end the hidden program cleanly")


def case_start_with_session(desktop):
    app = desktop.launch(desktop.args.fixture)
    desktop.reports("fixture-report")
    wait_for("alerts accepted, kept", lambda: "alerts-accepted=true" in desktop.choice())
    answered(desktop, ["alt+d", "alt+c"])
    wait_for("the window closed", lambda: not desktop.windows(), 15)
    check(app.process.poll() is None, "the program did not stay")
    check(desktop.choice() == "alerts-accepted=true\nwhen-closed=stay\nwith-session=true\n",
          desktop.choice())
    entry = desktop.root / AUTOSTART
    check(entry.exists(), "no autostart entry")
    validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(validated.returncode == 0 and validated.stdout.strip() == "",
          f"desktop-file-validate: {validated.stdout}{validated.stderr}")
    fields = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    command = shlex.split(fields["Exec"])
    check(command == [desktop.args.fixture, "--background"], f"Exec: {fields['Exec']}")
    check(app.stop() == 0, "SIGTERM did not end the hidden program cleanly")

    # The session starts it as the entry says: hidden, its page running.
    started = desktop.launch(command[0], args=command[1:])
    desktop.reports("fixture-report", 2)
    check(desktop.windows() == [] and started.process.poll() is None, "not running hidden")

    # Changing one's mind from the program: the page's context menu, then the settings.
    ended(desktop.launch(desktop.args.fixture), "the later launch", 30)
    window = wait_for("the window", lambda: desktop.windows(), 15)[0]
    desktop.x("xdotool", "windowfocus", "--sync", window)
    desktop.x("xdotool", "mousemove", "--window", window, "480", "400", "click", "3")
    # The program's item closes the menu.
    desktop.x("xdotool", "sleep", "1", "key", "Up", "Return")
    settings = wait_for("the settings", lambda: desktop.dialogs(), 15)[0]
    desktop.press(settings, "alt+c", "alt+e")
    wait_for("the autostart entry removed", lambda: not entry.exists(), 15)
    check(desktop.choice() == "alerts-accepted=true\nwhen-closed=quit\nwith-session=false\n",
          desktop.choice())
    desktop.press(window, "ctrl+w")
    ended(started, "Ctrl+W once the user changed their mind")


if __name__ == "__main__":
    sys.exit(run_case(cases_of(globals()), ["--fixture"]))
