#!/usr/bin/env python3
"""The man page of xquant, made from its reference page: tools/man_page.py docs/xquant.md > docs/man/xquant.1

tools/man_page.py --options build/apps/xquant docs/xquant.md rewrites the reference's section "OPTIONS OF EACH
SUBCOMMAND" from what each subcommand's --help shows.

The page's Markdown is the small part the reference uses: a title, sections (##), paragraphs, fenced blocks,
tables of two or three columns, lists (- ), `code`, **bold** and [links](target).
"""

import re
import sys

VERSION_LINE = '.TH XQUANT 1 "December 2026" "xquant" "User Commands"'
NAME_LINE = "xquant \\- standardless quantitative X-ray microanalysis of measurement files, spectra and maps"


def escaped(text):
    """Text with roff's special characters made plain."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def inline(text):
    """Inline Markdown as roff fonts: `code` and **bold** in bold, a link as its text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    parts = re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)
    out = ""
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out += "\\fB" + escaped(part[1:-1]).replace("\\e|", "|") + "\\fR"
        elif part.startswith("**") and part.endswith("**") and len(part) >= 4:
            out += "\\fB" + escaped(part[2:-2]) + "\\fR"
        else:
            out += escaped(part)
    return out


def table_rows(lines):
    rows = []
    for line in lines:
        cells = [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", line.strip()[1:-1])]
        if all(re.fullmatch(r"-+", cell) for cell in cells):
            continue
        rows.append(cells)
    return rows[1:]  # the heading row is the section's own


def man_page(markdown):
    lines = markdown.splitlines()
    out = [VERSION_LINE, ".SH NAME", NAME_LINE]
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(inline(" ".join(paragraph)))
            paragraph.clear()

    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("# "):
            i += 1
            continue
        if line.startswith("## "):
            flush()
            out.append(".SH " + escaped(line[3:].strip().upper()))
        elif line.startswith("```"):
            flush()
            out.append(".PP")
            out.append(".nf")
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(escaped(lines[i]))
                i += 1
            out.append(".fi")
        elif line.startswith("|"):
            flush()
            block = []
            while i < len(lines) and lines[i].startswith("|"):
                block.append(lines[i])
                i += 1
            for cells in table_rows(block):
                out.append(".TP")
                out.append(inline(cells[0]))
                out.append(" \\(em ".join(inline(cell) for cell in cells[1:]))
            continue
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.append(inline(" ".join(item)))
            continue
        elif not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    return "\n".join(out) + "\n"


SUBCOMMANDS_SHOWN = (["zafquant"], ["microquant"], ["map"], ["map", "quantify"], ["extract"], ["quantify"], ["thin"],
                     ["calibrate-detector"],
                     ["mac"], ["predict"])


def with_options(markdown, program):
    """The reference with its section of each subcommand's options as `program SUBCOMMAND --help` shows them."""
    import subprocess
    start = markdown.index("## OPTIONS OF EACH SUBCOMMAND\n")
    end = markdown.index("\n## ", start + 1) + 1
    section = ("## OPTIONS OF EACH SUBCOMMAND\n\nWhat `xquant SUBCOMMAND --help` shows beside its usage; the pages "
               "of the subsystems explain each in full.\n")
    for words in SUBCOMMANDS_SHOWN:
        shown = subprocess.run([program, *words, "--help"], capture_output=True, text=True, check=True).stdout
        usage = shown[:shown.index("\n\n")].replace("Usage: ", "").replace("\n       ", "\n")
        options = shown[shown.index("\nOptions:\n") + len("\nOptions:\n"):]
        section += "\n```\n" + usage + "\n" + options + "```\n"
    return markdown[:start] + section + "\n" + markdown[end:]


if __name__ == "__main__":
    if sys.argv[1] == "--options":
        with open(sys.argv[3], encoding="utf-8") as page:
            text = with_options(page.read(), sys.argv[2])
        with open(sys.argv[3], "w", encoding="utf-8") as page:
            page.write(text)
    else:
        with open(sys.argv[1], encoding="utf-8") as page:
            sys.stdout.write(man_page(page.read()))
