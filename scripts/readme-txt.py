#!/usr/bin/env python3
"""Makes the Windows zip's README.txt from README.md: plain text, for Windows.

    readme-txt.py README.md > README.txt      (LF line ends; release.sh adds CR)

What goes in, from README.md's own markers (HTML comments, which a Markdown
reader does not show):
  - only what stands between <!-- windows:begin --> and <!-- windows:end -->
    lines;
  - without what stands between <!-- linux:begin --> and <!-- linux:end -->,
    whole lines or a part of one (Linux only), and without other comments.
How it is written: headings in capitals, paragraphs and list items wrapped at
78 columns, code (fenced or indented) indented by two, a table's rows as the
first cell on a line and the others wrapped below it; no backticks, bold,
links or fences. A line that cannot be broken stays whole; the test of
README.txt (tests/readme_txt_test.py) finds it.
"""
import re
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
    lines = windows_part(markdown).splitlines()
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


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write(convert(f.read()))
