#!/usr/bin/env python3
"""What Windows reads in civora.exe before running it: a graphical program (no console window
beside it), importing only libraries that every Windows has (the zip holds nothing else but the
WebView2 loader, which the program loads itself), carrying its icon in six sizes, its manifest
and its version resource.

    program_file_test.py <objdump> <civora.exe>
"""

import re
import subprocess
import sys

# The two API sets are the Windows Runtime's entry points (toasts), in every Windows from 8 on.
SYSTEM_LIBRARIES = {"KERNEL32.dll", "msvcrt.dll", "ole32.dll", "SHELL32.dll", "SHLWAPI.dll",
                    "USER32.dll", "api-ms-win-core-winrt-l1-1-0.dll",
                    "api-ms-win-core-winrt-string-l1-1-0.dll"}
# Resource types: 3 an icon image, 14 the icon group, 16 the version, 24 the manifest.
RESOURCE_TYPES = {3: 6, 14: 1, 16: 1, 24: 1}
VERSION_STRINGS = {"CompanyName": "civora", "ProductName": "Civora", "FileDescription": "Civora",
                   "ProductVersion": "0.1.0", "FileVersion": "0.1.0"}


def version_string(data, key):
    """The value that follows `key` in the version resource's UTF-16 string table."""
    at = data.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    rest = data[at + 2 * (len(key) + 1):at + 2 * (len(key) + 1) + 200]
    text = rest.decode("utf-16-le", "replace").lstrip("\0")
    return text.split("\0", 1)[0]


def main():
    objdump, program = sys.argv[1:3]
    headers = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                             check=True).stdout
    failures = []
    if not re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M):
        failures.append("not a graphical program")
    imported = set(re.findall(r"DLL Name: (\S+)", headers))
    if not imported <= SYSTEM_LIBRARIES:
        failures.append(f"imports {sorted(imported - SYSTEM_LIBRARIES)}")
    resources = headers.split("The .rsrc Resource Directory section:", 1)[-1]
    types = {}
    current = None
    for indent, ident in re.findall(r"^[0-9a-f]{3}( +)Entry: ID: 0x([0-9a-f]+)", resources, re.M):
        if len(indent) == 3:
            current = int(ident, 16)
            types[current] = 0
        elif len(indent) == 5 and current is not None:
            types[current] += 1
    if types != RESOURCE_TYPES:
        failures.append(f"resources by type {types}")
    with open(program, "rb") as file:
        data = file.read()
    for key, value in VERSION_STRINGS.items():
        if version_string(data, key) != value:
            failures.append(f"{key} is {version_string(data, key)!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
