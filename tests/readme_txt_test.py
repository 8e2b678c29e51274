#!/usr/bin/env python3
"""The Windows zip's README.txt is plain text for Windows users.

    readme_txt_test.py README.txt [--crlf]

Fails on a line longer than 80 characters (Notepad without word wrap),
Markdown syntax (backticks, bold, links, fences, headings, tables, comments),
Linux-only commands or paths, and on what a Windows user needs but does not
find: opening cmd.exe in the folder, /large, /check, /restore, the undo by
hand, the SmartScreen step, checking the download, the console window's own
message; and, in its first 25 lines (one 80x25 screen), what MIGRA is and how
to run it. --crlf: every line must end in CR LF (the file in the zip).
"""
import re
import sys

MARKDOWN = [
    (r"`", "a backtick"),
    (r"\*\*", "bold"),
    (r"\]\(", "a link"),
    (r"^```", "a code fence"),
    (r"^#", "a heading"),
    (r"^\s*\|", "a table row"),
    (r"<!--|-->", "an HTML comment"),
    (r"^(=+|-{3,})\s*$", "an underlined heading"),
]
LINUX_ONLY = [
    r"\bsudo\b", r"\bapt(-get)?\b", r"\bdpkg\b", r"\.deb\b", r"\bsha256sum\b", r"\btar\s+-",
    r"\bbash\b", r"(^|\s)cp\s", r"(^|\s)mv\s", r"/usr/", r"/dev/", r"/proc/", r"~/", r"\$HOME",
    r"\bflock\b", r"\bkill\b", r"\bunix2dos\b", r"\bdos2unix\b", r"\bman\s+(-l\s+)?migra",
    r"\bprintf\b", r"\bMIGRA_DRIVES\b", r"\bmigra-command\b", r"\bthe terminal is\b",
    r"(^|\s)migra\s+--", r"scripts/",
]
NEEDED = [
    (r"\bcmd\b.*address bar|address bar.*\bcmd\b", "how to open cmd.exe in the folder"),
    (r"migra /large\b|\s/large\b", "/large"),
    (r"migra /check\b", "/check"),
    (r"migra /restore\b", "/restore"),
    (r"copy /Y KIVOTA\.OLD KIVOTA\.DAT", "the undo by hand"),
    (r'"More info"', "SmartScreen's More info"),
    (r'"Run anyway"', "SmartScreen's Run anyway"),
    (r"certutil -hashfile \S+ SHA256", "certutil"),
    (r"Get-FileHash", "PowerShell's Get-FileHash"),
    (r"SHA256SUMS", "the checksums file"),
    (r"migra: the window is \d+x\d+, too small for the screen, so text comes as lines\.",
     "the console window's message as Windows prints it"),
    (r"File not found in line 0 of module MIGRA {4}at address 1A3C:0116", "the error report"),
]
FIRST_SCREEN = [r"KIVOTA\.DAT", r"migra\.exe", r"double-click", r"\bY\b"]


def main():
    path, crlf = sys.argv[1], "--crlf" in sys.argv[2:]
    data = open(path, "rb").read()
    failures = []
    if crlf and data.count(b"\n") != data.count(b"\r\n"):
        failures.append("not CR LF throughout")
    text = data.decode("ascii", errors="replace").replace("\r\n", "\n")
    if "\ufffd" in text:
        failures.append("a byte that is not ASCII")
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        if len(line) > 80:
            failures.append(f"line {number} has {len(line)} characters: {line}")
        for pattern, what in MARKDOWN:
            if re.search(pattern, line):
                failures.append(f"line {number} has Markdown ({what}): {line}")
        for pattern in LINUX_ONLY:
            if re.search(pattern, line):
                failures.append(f"line {number} is for Linux ({pattern}): {line}")
    flat = " ".join(text.split())
    for pattern, what in NEEDED:
        if not re.search(pattern, flat) and not re.search(pattern, text, re.M):
            failures.append(f"it does not say {what}")
    first = "\n".join(lines[:25])
    if not first.startswith("MIGRA"):
        failures.append("it does not start with the program's name")
    for pattern in FIRST_SCREEN:
        if not re.search(pattern, first):
            failures.append(f"its first 25 lines lack {pattern}")
    for failure in failures:
        print(f"FAIL: {path}: {failure}")
    if not failures:
        print(f"{path}: plain text for Windows, {len(lines)} lines")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
