#!/usr/bin/python3
"""Tests of the installed program: the tree that `cmake --install` lays into a throwaway prefix,
and the Debian package that CPack builds, each checked by the desktop's own validators and
started in a private desktop (testing/desktop). One case per run, as in desktop_tests.py:

    package_tests.py <case> --build <host build folder>
    package_tests.py --list"""

import os
import re
import signal
import struct
import subprocess
import sys
from pathlib import Path

from desktop_tests import cases_of, check, run_case, wait_for

ICON_FOLDERS = {"16x16": 16, "24x24": 24, "32x32": 32, "48x48": 48, "64x64": 64,
                "128x128": 128, "128x128@2": 256, "256x256": 256}
INSTALLED = sorted(
    ["bin/civora",
     "share/applications/fr.civora.desktop.desktop",
     "share/dbus-1/services/fr.civora.desktop.service",
     "share/metainfo/fr.civora.desktop.metainfo.xml"]
    + [f"share/icons/hicolor/{folder}/apps/fr.civora.desktop.png" for folder in ICON_FOLDERS])


def run(*argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=300, **kwargs)
    check(result.returncode == 0,
          f"{' '.join(map(str, argv))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


def png_size(path):
    header = path.read_bytes()[:24]
    check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    entry = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def check_validators(share):
    desktop_file = share / "applications/fr.civora.desktop.desktop"
    out = run("desktop-file-validate", desktop_file)
    check(out.strip() == "", f"desktop-file-validate: {out}")
    run("appstreamcli", "validate", "--no-net", share / "metainfo/fr.civora.desktop.metainfo.xml")
    metainfo = (share / "metainfo/fr.civora.desktop.metainfo.xml").read_text()
    check('<release version="0.1.0"' in metainfo, "metainfo release is not 0.1.0")
    for folder, size in ICON_FOLDERS.items():
        icon = share / f"icons/hicolor/{folder}/apps/fr.civora.desktop.png"
        check(png_size(icon) == (size, size), f"{folder} icon is {png_size(icon)}")


def check_service(share, program):
    service = (share / "dbus-1/services/fr.civora.desktop.service").read_text()
    check(service == f"[D-BUS Service]\nName=fr.civora.desktop\nExec={program}\n", service)


def check_window(desktop, share):
    """The program's window, whose class is the one its menu entry names."""
    entry = desktop_entry(share / "applications/fr.civora.desktop.desktop")
    window = wait_for("the installed program's window", lambda: desktop.windows())[0]
    wm_class = desktop.x("xprop", "-id", window, "WM_CLASS")
    check(f'"{entry["StartupWMClass"]}"' in wm_class,
          f"StartupWMClass {entry['StartupWMClass']} does not match {wm_class}")
    return window


def check_starts(desktop, prefix):
    app = desktop.launch(str(prefix / "bin/civora"), XDG_DATA_DIRS=f"{prefix}/share:/usr/share")
    check_window(desktop, prefix / "share")
    check(app.stop() == 0, "the installed program did not end cleanly")


def check_bus_activation(desktop, prefix):
    """Started the way a D-Bus activatable menu entry is: the bus runs the program that its
    service names when the desktop activates the application."""
    env = desktop.env(XDG_DATA_DIRS=f"{prefix}/share:/usr/share")
    bus = ("gdbus", "call", "--session", "--dest")
    daemon = ("org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method")
    variables = ", ".join(f"'{k}': '{v}'" for k, v in env.items() if "'" not in k + v)
    run(*bus, *daemon, "org.freedesktop.DBus.UpdateActivationEnvironment", "{" + variables + "}",
        env=env)
    (desktop.root / "no-services/fr.civora.desktop.service").write_text(
        (prefix / "share/dbus-1/services/fr.civora.desktop.service").read_text())
    run(*bus, *daemon, "org.freedesktop.DBus.ReloadConfig", env=env)
    run(*bus, "fr.civora.desktop", "--object-path", "/fr/civora/desktop", "--method",
        "org.freedesktop.Application.Activate", "{}", env=env)
    window = check_window(desktop, prefix / "share")
    pid = int(desktop.x("xdotool", "getwindowpid", window))
    check(os.readlink(f"/proc/{pid}/exe") == str(prefix / "bin/civora"), "another program ran")
    os.kill(pid, signal.SIGTERM)
    wait_for("the activated program to end", lambda: not desktop.windows(), 30)


def case_install_tree(desktop):
    prefix = desktop.root / "prefix"
    run("cmake", "--install", desktop.args.build, "--prefix", prefix)
    check(files_under(prefix) == INSTALLED, f"installed: {files_under(prefix)}")
    check_validators(prefix / "share")
    check_service(prefix / "share", prefix / "bin/civora")
    check_bus_activation(desktop, prefix)


def case_deb_package(desktop):
    out = desktop.root / "package"
    run("cpack", "-G", "DEB", "-B", out, "--config", Path(desktop.args.build) / "CPackConfig.cmake")
    debs = sorted(out.glob("*.deb"))
    check([d.name for d in debs] == ["civora_0.1.0_amd64.deb"], f"packages: {debs}")
    deb = debs[0]

    listed = re.findall(r"\s\./(\S+)$", run("dpkg-deb", "-c", deb), re.MULTILINE)
    listed_files = sorted(p for p in listed if not p.endswith("/"))
    # Starting with the session is the user's choice, made in the program: never the package's.
    check(not [p for p in listed if "autostart" in p], f"the package starts the program: {listed}")
    check(listed_files == [f"usr/{p}" for p in INSTALLED], f"package lists {listed_files}")

    fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends")
    check("Package: civora\n" in fields and "Version: 0.1.0\n" in fields, fields)
    depends = re.search(r"^Depends: (.*)$", fields, re.MULTILINE)
    names = {d.split()[0] for d in depends.group(1).split(", ")} if depends else set()
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libnotify4", "libbrotli1"):
        check(library in names, f"{library} is not among the dependencies: {names}")

    root = desktop.root / "root"
    run("dpkg-deb", "-x", deb, root)
    check_validators(root / "usr/share")
    check_service(root / "usr/share", "/usr/bin/civora")
    check_starts(desktop, root / "usr")


if __name__ == "__main__":
    sys.exit(run_case(cases_of(globals()), ["--build"]))
