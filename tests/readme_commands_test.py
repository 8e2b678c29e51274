#!/usr/bin/env python3
"""The README's shell commands work as pasted.

    readme_commands_test.py README.md BIN-DIR SAMPLE [--dist DIST VERSION]

Runs every ```sh block of README.md with bash, in order, in one scratch home
directory (HOME) that holds the data folders the README names (~/kivota and
~/kivota-shop, each with a copy of SAMPLE, a version 1.0 data file), with
BIN-DIR's migra and migra-command first on PATH; each block must end with
status 0 and print no "command not found" or "No such file". A comment line
just before a block's fence says how it is run:
  <!-- test: skip (why) -->  not run (it installs a package, say);
  <!-- test: dist -->        run only with --dist, in a folder that holds
                             SHA256SUMS and the Linux tarball of DIST alone,
                             as for a user who downloaded that one file, the
                             README's version (project()'s) read as VERSION;
  <!-- test: input=y -->     with "y" on standard input (a key for each run).
Other blocks get an empty standard input. It also checks that every artifact
name in the README carries the version of project() in CMakeLists.txt.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```sh\n(.*?)^```\n", re.M | re.S)
MARKER = re.compile(r"<!-- test: (.*?) -->\s*$")


def blocks(readme):
    for match in FENCE.finditer(readme):
        before = readme[:match.start()].rstrip("\n").rsplit("\n", 1)[-1]
        marker = MARKER.search(before)
        yield readme.count("\n", 0, match.start()) + 2, match.group(1), marker.group(1) if marker else ""


def main():
    args = sys.argv[1:]
    dist = version = None
    if "--dist" in args:
        at = args.index("--dist")
        dist, version = os.path.abspath(args[at + 1]), args[at + 2]
        del args[at:at + 3]
    readme_path, bin_dir, sample = (os.path.abspath(a) for a in args)
    readme = open(readme_path, encoding="utf-8").read()
    top = os.path.dirname(readme_path)
    cmake = open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8").read()
    project_version = re.search(r"^project\(migra VERSION ([0-9.]+)", cmake, re.M).group(1)
    failures = []
    for name in sorted(set(re.findall(r"migra[-_]([0-9][0-9.]*[0-9])[-_.]", readme))):
        if name != project_version:
            failures.append(f"an artifact of version {name} in the README; project() says {project_version}")

    scratch = tempfile.mkdtemp(prefix="migra-readme-")
    try:
        home = os.path.join(scratch, "home")
        path = os.path.join(scratch, "bin")
        downloads = os.path.join(scratch, "downloads")
        for folder in (home, path, downloads):
            os.makedirs(folder)
        for data in ("kivota", "kivota-shop"):
            os.makedirs(os.path.join(home, data))
            shutil.copy(sample, os.path.join(home, data, "KIVOTA.DAT"))
        for program in ("migra", "migra-command"):
            shutil.copy(os.path.join(bin_dir, program), os.path.join(path, program))
        env = {"HOME": home, "PATH": path + ":/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TERM": "dumb"}
        if dist:
            tarball = f"migra-{version}-linux-x86_64.tar.gz"
            with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
                sums = f.read()
            with open(os.path.join(downloads, "SHA256SUMS"), "w", encoding="utf-8") as f:
                f.write(sums)
            shutil.copy(os.path.join(dist, tarball), downloads)
        ran = 0
        for line, block, marker in blocks(readme):
            if marker.startswith("skip"):
                continue
            if marker == "dist":
                if not dist:
                    continue
                block, cwd = block.replace(project_version, version), downloads
            else:
                cwd = home
            keys = b"y" if marker == "input=y" else b""
            result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=cwd, env=env,
                                    input=keys, capture_output=True, timeout=120)
            ran += 1
            output = (result.stdout + result.stderr).decode("utf-8", errors="replace")
            if result.returncode != 0 or re.search(r"command not found|No such file", output):
                failures.append(f"the block at line {line} ended with {result.returncode}:\n{block}{output}")
        if ran == 0:
            failures.append("no block was run")
        # The conversion and the loop over folders did their work, and the
        # restore undid the first: ~/kivota holds the sample again.
        converted = os.path.join(home, "kivota-shop", "KIVOTA.DAT")
        if os.path.getsize(converted) == os.path.getsize(sample):
            failures.append("~/kivota-shop was not converted by the loop over folders")
        if open(os.path.join(home, "kivota", "KIVOTA.DAT"), "rb").read() != open(sample, "rb").read():
            failures.append("~/kivota does not hold the sample again after the restore")
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print(f"the README's commands work as pasted ({ran} blocks{', with the release' if dist else ''})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
