#!/usr/bin/env python3
"""The Windows zip's texts are plain text for Windows users.

    readme_txt_test.py [--crlf] README.txt [CHANGELOG.txt] [MIGRA-MANUAL.txt]
    readme_txt_test.py --make SCRIPT README.md CHANGELOG.md PAGE DIR

Each file is told by its name. In every one it fails on a line longer than 80
characters (Notepad without word wrap), a tab or another control character,
and Markdown syntax (backticks, bold, links, fences, headings, tables,
comments); --crlf: every line must end in CR LF (the files in the zip).

README.txt and CHANGELOG.txt are ASCII and name no Linux-only command or path.
README.txt must say what a Windows user needs: opening a command prompt in the
folder (before anything is typed in one), /large, /check, /restore, the undo
by hand, the SmartScreen step, checking the download, the console window's
message, the "Create ?" question, what the held window shows, the manual in
the zip, and what an exit status is where it names one; and, in its first 25
lines (one 80x25 screen), what MIGRA is and how to run it. CHANGELOG.txt has
its versions' headings and no developer's words. MIGRA-MANUAL.txt is the
rendered manual page: its sections, in UTF-8 with a byte order mark where it
is not ASCII, without overstrikes.

--make makes the three texts from their sources with SCRIPT
(scripts/readme-txt.py) in DIR and checks them with --crlf, README.md's
length (at most 200 lines), and that the changelog's entries are refused
without their part for users. Without groff the manual is left out, and the
test ends with status 77 (skipped) when the rest passes.
"""
import os
import re
import shutil
import subprocess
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
    r"(^|\s)migra\s+--", r"scripts/", r"\bLinux packages\b", r"\bxterm\b",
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
    (r"\S+ does not exist\. Create \?", "the question for a KIVOTA folder that does not exist"),
    (r"\bKIVOTA\b[^.]*names that folder[^.]*\. Y creates it",
     "what the Create ? question is about and what Y does"),
    (r"Press any key to close this window\.", "what the held window says"),
    (r"MIGRA-MANUAL\.txt", "where the full reference is in the zip"),
]
FIRST_SCREEN = [r"KIVOTA\.DAT", r"migra\.exe", r"double-click", r"\bY\b"]
# What a paragraph names or types when it uses a command prompt, and what
# tells how to open one.
PROMPT_USE = re.compile(r"\bcmd(\.exe)?\b|\bPowerShell\b|\bcommand prompt\b|"
                        r"^\s*(certutil|copy)\s|\bmigra /", re.M)
PROMPT_OPENED = re.compile(r"\bcmd\b.*address bar|address bar.*\bcmd\b")
# Words of the developers' entries, which a user does not follow.
DEVELOPER = [
    r"\bOFD\b", r"\bgetrandom\b", r"-z now", r"\brelro\b", r"\bfcntl\b", r"\bO_TMPFILE\b",
    r"\bLockFileEx\b", r"\bENOSYS\b", r"\bsmbnetfs\b", r"\bCMake\b", r"\bCPack\b",
    r"\bclang", r"\blintian\b", r"\bcallgrind\b", r"\blibFuzzer\b", r"\bSOURCE_DATE_EPOCH\b",
    r"\bsync_file_range\b", r"\bMoveFileExW\b", r"\bplatform/", r"\bstd::", r"\bCONTRIBUTING",
]
VERSION_HEADING = re.compile(r"^(UNRELEASED|\d+\.\d+\.\d+ - \d{4}-\d\d-\d\d)$", re.M)
MANUAL_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS",
                   "FILES", "WINDOWS", "SEE ALSO"]


def paragraphs(text):
    return [" ".join(p.split()) if not re.search(r"^ {2}\S", p, re.M) else p
            for p in re.split(r"\n[ \t]*\n", text)]


def check_readme(text, lines, failures):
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
    parts = paragraphs(text)
    opened = next((i for i, p in enumerate(parts) if PROMPT_OPENED.search(" ".join(p.split()))),
                  None)
    used = next((i for i, p in enumerate(parts) if PROMPT_USE.search(p)), None)
    if used is not None and (opened is None or used < opened):
        failures.append("it uses a command prompt before it says how to open one: "
                        + " ".join(parts[used].split())[:100])
    status = next((p for p in parts if "exit status" in " ".join(p.split())), None)
    if status is not None and "ERRORLEVEL" not in status:
        failures.append("it names an exit status before it says what one is (%ERRORLEVEL%): "
                        + " ".join(status.split())[:100])


def check_changelog(text, failures):
    if not text.startswith("Changelog\n"):
        failures.append("it does not start with its title")
    if not VERSION_HEADING.search(text):
        failures.append("it has no version heading (1.0.0 - YYYY-MM-DD)")
    for pattern in DEVELOPER:
        for match in re.finditer(pattern, text):
            line = text[:match.start()].count("\n") + 1
            failures.append(f"line {line} has a developer's word ({pattern})")


def check_manual(data, text, failures):
    if re.search(rb"[\x80-\xff]", data) and not data.startswith(b"\xef\xbb\xbf"):
        failures.append("not ASCII, and no UTF-8 byte order mark for Notepad")
    if not text.startswith("MIGRA(1)"):
        failures.append("it does not start with the manual page's header MIGRA(1)")
    for name in MANUAL_SECTIONS:
        if not re.search(rf"^{name}$", text, re.M):
            failures.append(f"it has no section {name}")


def check(path, crlf):
    kind = os.path.basename(path).upper()
    data = open(path, "rb").read()
    failures = []
    if crlf and data.count(b"\n") != data.count(b"\r\n"):
        failures.append("not CR LF throughout")
    if kind == "MIGRA-MANUAL.TXT":
        try:
            text = data.decode("utf-8-sig")
        except UnicodeDecodeError:
            text = data.decode("utf-8", errors="replace")
            failures.append("not UTF-8")
    else:
        text = data.decode("ascii", errors="replace")
        if "\ufffd" in text:
            failures.append("a byte that is not ASCII")
    text = text.replace("\r\n", "\n")
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        if len(line) > 80:
            failures.append(f"line {number} has {len(line)} characters: {line}")
        if re.search(r"[\x00-\x1f\x7f]", line):
            failures.append(f"line {number} has a control character (a tab, an overstrike, "
                            f"a colour): {line!r}")
        for pattern, what in MARKDOWN:
            if re.search(pattern, line):
                failures.append(f"line {number} has Markdown ({what}): {line}")
        if kind != "MIGRA-MANUAL.TXT":
            for pattern in LINUX_ONLY:
                if re.search(pattern, line):
                    failures.append(f"line {number} is for Linux ({pattern}): {line}")
    if kind == "README.TXT":
        check_readme(text, lines, failures)
    elif kind == "CHANGELOG.TXT":
        check_changelog(text, failures)
    elif kind == "MIGRA-MANUAL.TXT":
        check_manual(data, text, failures)
    else:
        failures.append("not one of README.txt, CHANGELOG.txt, MIGRA-MANUAL.txt")
    for failure in failures:
        print(f"FAIL: {path}: {failure}")
    if not failures:
        print(f"{path}: plain text for Windows, {len(lines)} lines")
    return not failures


def make(script, readme, changelog, page, directory):
    """Makes the texts as the release does; the paths made, or None."""
    os.makedirs(directory, exist_ok=True)
    ok = True
    if len(open(readme, encoding="utf-8").read().splitlines()) > 200:
        print(f"FAIL: {readme} has more than 200 lines")
        ok = False
    made = []
    jobs = [("README.txt", [readme]), ("CHANGELOG.txt", ["--changelog", changelog])]
    if shutil.which("groff"):
        jobs.append(("MIGRA-MANUAL.txt", ["--manual", page]))
    else:
        print("groff is missing: MIGRA-MANUAL.txt is not made or checked")
    for name, arguments in jobs:
        out = os.path.join(directory, name)
        with open(out, "wb") as f:
            result = subprocess.run([sys.executable, script] + arguments, stdout=f, check=False)
        if result.returncode != 0:
            print(f"FAIL: {script} {' '.join(arguments)} ended with {result.returncode}")
            ok = False
        else:
            made.append(out)
    # A version's entries without a part for users are refused.
    source = open(changelog, encoding="utf-8").read()
    head, first, rest = source.partition("\n## ")
    bare = os.path.join(directory, "CHANGELOG-without-users.md")
    with open(bare, "w", encoding="utf-8") as f:
        f.write(head + first + re.sub(r"<!-- windows:begin -->.*?<!-- windows:end -->\n", "", rest,
                                      flags=re.S))
    result = subprocess.run([sys.executable, script, "--changelog", bare], capture_output=True,
                            text=True, check=False)
    if result.returncode == 0 or "no part for users" not in result.stderr:
        print(f"FAIL: {script} --changelog takes version sections without a part for users")
        ok = False
    return made, ok, len(jobs) == 3


def main(argv):
    if argv[:1] == ["--make"]:
        if len(argv) != 6:
            print(__doc__)
            return 2
        paths, ok, whole = make(*argv[1:])
        ok = all([check(path, True) for path in paths]) and ok
        return 1 if not ok else 0 if whole else 77
    crlf = "--crlf" in argv
    paths = [a for a in argv if a != "--crlf"]
    if not paths:
        print(__doc__)
        return 2
    return 0 if all([check(path, crlf) for path in paths]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
