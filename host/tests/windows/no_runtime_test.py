#!/usr/bin/env python3
"""The Windows program where no WebView2 runtime is installed, run under Wine in a private X
display: it tells the user in a French dialog where the runtime is had, then ends with the fatal
message on standard error and a non-zero status.

    no_runtime_test.py <wine-run.sh> <civora.exe> <read_dialog.exe>
"""

import os
import subprocess
import sys
import tempfile

EXPECTED_DIALOG = (
    "Civora ne peut pas démarrer : le moteur d'affichage web Microsoft Edge WebView2 est absent.\n"
    "\n"
    "Installez le « runtime WebView2 » depuis la page de Microsoft "
    "https://developer.microsoft.com/microsoft-edge/webview2/ , puis relancez l'application."
)


def start_display():
    """Xvfb on a display number it picks itself."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number


def main():
    wine_run, program, reader = sys.argv[1:4]
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    try:
        with tempfile.TemporaryFile() as errors:
            started = subprocess.Popen([wine_run, program], env=env, stderr=errors,
                                       stdout=subprocess.DEVNULL)
            read = subprocess.run([wine_run, reader, "Civora"], env=env, capture_output=True,
                                  timeout=180)
            status = started.wait(timeout=120)
            errors.seek(0)
            stderr = errors.read().decode("utf-8", "replace")
        dialog = read.stdout.decode("utf-8").replace("\r\n", "\n").rstrip("\n")
        failures = []
        if read.returncode != 0:
            failures.append("no dialog: " + read.stderr.decode("utf-8", "replace"))
        if dialog != EXPECTED_DIALOG:
            failures.append("dialog read:\n" + dialog)
        fatal = [line for line in stderr.splitlines() if line.startswith("the app failed to start")]
        if len(fatal) != 1 or not fatal[0].startswith(
            "the app failed to start: the web view runtime (WebView2) is missing: "
        ):
            failures.append("standard error:\n" + stderr)
        if status == 0:
            failures.append("exit status 0")
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
