#!/usr/bin/env python3
"""Makes the Windows zip's texts: plain text for Notepad, CR LF line ends.

    readme-txt.py README.md > README.txt
    readme-txt.py --changelog CHANGELOG.md > CHANGELOG.txt
    readme-txt.py --manual migra.1 > MIGRA-MANUAL.txt

README.txt, from README.md's own markers (HTML comments, which a Markdown
reader does not show):
  - only what stands between <!-- windows:begin --> and <!-- windows:end -->
    lines;
  - without what stands between <!-- linux:begin --> and <!-- linux:end -->,
    whole lines or a part of one (Linux only), and without other comments.
How it is written: headings in capitals, paragraphs and list items wrapped at
78 columns, code (fenced or indented) indented by two, a table's rows as the
first cell on a line and the others wrapped below it; no backticks, bold,
links or fences. A line that cannot be broken stays whole; the test of the
texts (tests/readme_txt_test.py) finds it.

CHANGELOG.txt, from CHANGELOG.md by the same markers: what is marked before
the first version's heading (the title and what the file is), then each
version's heading with what is marked in its section, the part for users.
The rest of the file is the full list, for developers, and stays out. A
version section that has entries but no part for users is refused, so that
no change goes unsaid; one with neither is left out.

MIGRA-MANUAL.txt, from the manual page as configured by the build: rendered
by groff in 78 columns, without overstrikes or colours, its typographic
characters (bullets, curly quotes, dashes) made ASCII; letters that ASCII
lacks stay, and the file then starts with a UTF-8 byte order mark, by which
Notepad reads it as UTF-8.
"""
import os
import re
import shutil
import subprocess
import sys
import textwrap

WIDTH = 78
NBSP = "\x00"


def windows_part(markdown):
    kept, keep = [], False
    for line in markdown.splitlines():
        stripped = line.strip()
        if stripped == "<!-- windows:begin -->":
            keep = True
            kept.append("")
        elif stripped == "<!-- windows:end -->":
            keep = False
        elif keep:
            kept.append(line)
    text = "\n".join(kept)
    text = re.sub(r"^[ \t]*<!-- linux:begin -->[ \t]*\n.*?^[ \t]*<!-- linux:end -->[ \t]*(\n|$)", "",
                  text, flags=re.S | re.M)
    text = re.sub(r"<!-- linux:begin -->.*?<!-- linux:end -->", "", text, flags=re.S)
    return re.sub(r"<!--.*?-->", "", text, flags=re.S)


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r"\1", text)        # in-page link
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)  # other link
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    # A code span is not broken at its blanks (they are put back after the
    # wrap).
    return re.sub(r"`([^`]*)`", lambda m: m.group(1).replace(" ", NBSP), text)


def wrap(text, first="", rest=""):
    lines = textwrap.wrap(inline(" ".join(text.split())), WIDTH, initial_indent=first,
                          subsequent_indent=rest, break_long_words=False,
                          break_on_hyphens=False) or [first.rstrip()]
    return [line.replace(NBSP, " ") for line in lines]


def convert(markdown):
    return render(windows_part(markdown))


def render(text):
    lines = text.splitlines()
    out, i = [], 0

    def blank():
        if out and out[-1] != "":
            out.append("")

    while i < len(lines):
        line = lines[i]
        if not line.strip():
            blank()
            i += 1
        elif line.startswith("```"):
            blank()
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(("  " + lines[i]).rstrip())
                i += 1
            i += 1
            blank()
        elif line.startswith("    ") and (not out or out[-1] == ""):
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                out.append(("  " + lines[i][4:]).rstrip())
                i += 1
            while out and out[-1] == "":
                out.pop()
            blank()
        elif line.startswith("#"):
            blank()
            level = len(line) - len(line.lstrip("#"))
            title = inline(line[level:].strip()).replace(NBSP, " ")
            out.append(title if level == 1 else title.upper())
            out.append("")
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append([c.strip() for c in lines[i].strip().strip("|").split("|")])
                i += 1
            for cells in rows[2:]:  # the header and its rule are left out
                out.extend(wrap(cells[0], "  "))
                out.extend(wrap(" ".join(cells[1:]), "      ", "      "))
            blank()
        elif re.match(r"- ", line):
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i])
                i += 1
            out.extend(wrap(" ".join(item), "- ", "  "))
        else:
            paragraph = []
            while (i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "#", "|"))
                   and not re.match(r"- ", lines[i])):
                paragraph.append(lines[i])
                i += 1
            out.extend(wrap(" ".join(paragraph)))
    while out and out[-1] == "":
        out.pop()
    return "\n".join(out) + "\n"


def version_heading(line):
    """"## [1.1.0] - 2026-12-21" as "## 1.1.0 - 2026-12-21"."""
    return re.sub(r"\[([^\]]*)\]", r"\1", line)


def changelog(markdown):
    """The part for users of CHANGELOG.md, as Markdown for render()."""
    sections = re.split(r"^(?=## )", markdown, flags=re.M)
    parts = [windows_part(sections[0])]
    for section in sections[1:]:
        heading, _, body = section.partition("\n")
        users = windows_part(body)
        entries = [line for line in re.sub(r"<!--.*?-->", "", body, flags=re.S).splitlines()
                   if line.strip() and not line.startswith("### ")]
        if not users.strip():
            if entries:
                raise SystemExit(f"readme-txt.py: CHANGELOG.md: {heading.strip()} has entries but "
                                 "no part for users (between <!-- windows:begin --> and "
                                 "<!-- windows:end -->)")
            continue
        parts.append(version_heading(heading.strip()) + "\n" + users)
    return "\n\n".join(parts)


# Typographic characters of groff's UTF-8 output, as ASCII.
ASCII_FOR = {"\u2022": "-", "\u00b7": "-", "\u2010": "-", "\u2011": "-", "\u2013": "-",
             "\u2212": "-", "\u2014": "--", "\u2018": "'", "\u2019": "'", "\u201c": '"',
             "\u201d": '"', "\u00a0": " ", "\u2026": "..."}


def manual(page):
    groff = shutil.which("groff")
    if groff is None:
        raise SystemExit("readme-txt.py: groff is missing (Debian: groff-base), which renders "
                         "the manual")
    # -P-c: overstrikes, not colours; -b -o -u: no overstrike for bold,
    # bullets or underlining, which leaves plain characters.
    result = subprocess.run([groff, "-man", "-Tutf8", "-rLL=78n", "-P-cbou", page],
                            capture_output=True, check=False,
                            env=dict(os.environ, LC_ALL="C"))
    if result.returncode != 0:
        raise SystemExit(f"readme-txt.py: groff failed on {page}:\n"
                         + result.stderr.decode(errors="replace"))
    text = "".join(ASCII_FOR.get(c, c) for c in result.stdout.decode("utf-8"))
    if re.search(r"[\x00-\x09\x0b-\x1f\x7f]", text):
        raise SystemExit(f"readme-txt.py: the rendered {page} has control characters left")
    lines = [line.rstrip() for line in text.split("\n")]
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(lines)).strip("\n") + "\n"
    return text if text.isascii() else "\ufeff" + text


def main(argv):
    if len(argv) == 2 and not argv[1].startswith("-"):
        mode, path = "readme", argv[1]
    elif len(argv) == 3 and argv[1] in ("--changelog", "--manual"):
        mode, path = argv[1][2:], argv[2]
    else:
        raise SystemExit("usage: readme-txt.py README.md | --changelog CHANGELOG.md | "
                         "--manual PAGE")
    if mode == "manual":
        text = manual(path)
    else:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        text = convert(source) if mode == "readme" else render(changelog(source))
    sys.stdout.buffer.write(text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv)
