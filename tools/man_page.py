#!/usr/bin/env python3
"""The man page of xquant, made from its reference page: tools/man_page.py docs/xquant.md > docs/man/xquant.1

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


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as page:
        sys.stdout.write(man_page(page.read()))
