"""Every example of the README and of docs/ runs as written and shows what the page shows.

A page's examples are its fenced blocks:
- a block of `$ ` lines (a console transcript): each command runs in turn (`$ cd DIR` moves on), and what it
  writes, standard output then standard error, is the text under it; a line `...` stands for any lines;
- a `sh` block followed by an untagged block: the commands run, and the untagged block is what they write;
- a `python` block followed by an untagged block: the program runs and prints that block;
- a `cpp` block is the program of tests/install/consumer, which the test install.consumer builds and runs.
Untagged blocks that follow no example are synopses and file layouts; `sh` blocks that no untagged block follows
are commands of the build itself (make, installing, printing), which the build and CI run. Each page's examples run in a scratch copy of
examples/ and docs/, beside a link `build` to the build tree, with its programs first on PATH.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from conftest import REPOSITORY

PAGES = [REPOSITORY / "README.md"] + sorted((REPOSITORY / "docs").glob("*.md"))
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", flags=re.S | re.M)


def examples_of(page):
    """(kind, code, shown) of each example of the page, in order."""
    blocks = [(m.group(1), m.group(2), m.end()) for m in FENCE.finditer(page.read_text())]
    found = []
    for i, (language, code, end) in enumerate(blocks):
        following = blocks[i + 1] if i + 1 < len(blocks) else None
        shown = following[1] if following and following[0] == "" else None
        if language == "" and code.startswith("$ "):
            found.append(("console", code, None))
        elif language in ("sh", "python") and shown is not None:
            found.append((language, code, shown))
        elif language == "cpp":
            found.append(("cpp", code, None))
    return found


def matches(shown, written):
    """True when `written` is `shown`, a line "..." in `shown` standing for any lines."""
    pattern = "".join(".*?" if line == "..." else re.escape(line + "\n") for line in shown.splitlines())
    return re.fullmatch(pattern, written, flags=re.S) is not None


@pytest.fixture
def scratch(tmp_path):
    build = os.environ.get("XQ_BUILD_DIR")
    if not build:
        pytest.skip("XQ_BUILD_DIR names no build (ctest sets it)")
    shutil.copytree(REPOSITORY / "examples", tmp_path / "examples")
    shutil.copytree(REPOSITORY / "docs", tmp_path / "docs")
    (tmp_path / "build").symlink_to(build)
    environment = {**os.environ, "PATH": f"{build}/apps:{os.environ['PATH']}", "LC_ALL": "C"}
    return tmp_path, environment


def run_shell(commands, directory, environment):
    done = subprocess.run(["bash", "-c", commands], cwd=directory, env=environment, capture_output=True,
                          text=True)
    return done.stdout + done.stderr


def console_commands(transcript):
    """(command, shown) pairs of a transcript; a command may go on over lines ending in a backslash."""
    pairs, lines = [], transcript.splitlines()
    i = 0
    while i < len(lines):
        command = lines[i][2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command = command[:-1] + " " + lines[i].strip()
        i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        pairs.append((command, "".join(line + "\n" for line in shown)))
    return pairs


@pytest.mark.parametrize("page", PAGES, ids=lambda page: page.name)
def test_every_example_shows_what_the_page_shows(page, scratch):
    directory, environment = scratch
    for kind, code, shown in examples_of(page):
        if kind == "console":
            here = directory
            for command, expected in console_commands(code):
                if command.startswith("cd "):
                    here = here / command[3:].strip()
                    continue
                written = run_shell(command, here, environment)
                assert matches(expected, written), f"{page.name}: $ {command}\n{written}"
        elif kind == "sh":
            written = run_shell(code, directory, environment)
            assert matches(shown, written), f"{page.name}:\n{code}\n{written}"
        elif kind == "python":
            done = subprocess.run([sys.executable, "-c", code], cwd=directory, env=environment,
                                  capture_output=True, text=True)
            assert done.returncode == 0, f"{page.name}:\n{done.stderr}"
            assert matches(shown, done.stdout), f"{page.name}:\n{done.stdout}"
        else:
            consumer = (REPOSITORY / "tests" / "install" / "consumer" / "main.cpp").read_text()
            assert code == consumer, f"{page.name}: its C++ example is not tests/install/consumer/main.cpp"


def test_the_man_page_of_xquant_is_made_from_its_reference():
    made = subprocess.run([sys.executable, str(REPOSITORY / "tools" / "man_page.py"),
                           str(REPOSITORY / "docs" / "xquant.md")], capture_output=True, text=True, check=True)
    assert made.stdout == (REPOSITORY / "docs" / "man" / "xquant.1").read_text(), \
        "docs/man/xquant.1 is not made from docs/xquant.md: run tools/man_page.py docs/xquant.md > docs/man/xquant.1"


def test_the_reference_names_every_option_each_subcommand_shows():
    build = os.environ.get("XQ_BUILD_DIR")
    if not build:
        pytest.skip("XQ_BUILD_DIR names no build (ctest sets it)")
    reference = (REPOSITORY / "docs" / "xquant.md").read_text()
    program = str(pathlib.Path(build) / "apps" / "xquant")
    general = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    words = re.findall(r"^(?:Usage:|      ) xquant (map [\w-]+|[\w-]+)", general, flags=re.M)
    for word in sorted(w for w in set(words) if "METHOD" not in w) + ["zafquant", "semiquant", "microquant",
                                                                     "thinfilm", "map", "map zafquant"]:
        shown = subprocess.run([program, *word.split(), "--help"], capture_output=True, text=True, check=True).stdout
        for option in re.findall(r"^  (--[a-z-]+)", shown.split("\nOptions:\n", 1)[1], flags=re.M):
            assert f"`{option}" in reference or f"  {option}" in reference, \
                f"docs/xquant.md does not name {option} of xquant {word}"
