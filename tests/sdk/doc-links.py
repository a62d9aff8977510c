#!/usr/bin/env python3
"""Follows every relative link of the Markdown files of an unpacked archive.

    doc-links.py ROOT FILE...

Each FILE (relative to ROOT) must exist; each of its links that is not a
URL, in Markdown or in an HTML element's src or href, must lead to a file or
folder inside ROOT, and a #fragment to a heading of the Markdown file it
names (the anchors that GitHub's renderer makes).
Links in code blocks and code spans are no links. Prints one line for each
broken link; exit status 0 when there is none, 1 otherwise.
"""
import os
import re
import sys

LINK = re.compile(r"\[(?:[^\]\\]|\\.)*\]\(([^()\s]*)(?:\s+\"[^\"]*\")?\)")
HTML_LINK = re.compile(r"<[a-zA-Z][^>]*?\s(?:src|href)=\"([^\"]*)\"")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(text):
    """The file's lines outside fenced code blocks: number, the line, and the
    line without its code spans."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line, re.sub(r"`[^`]*`", "", line)


def anchors(path):
    """The heading anchors of a Markdown file, as GitHub makes them."""
    found = set()
    counts = {}
    for _, line, _ in prose_lines(open(path, encoding="utf-8").read()):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = counts.get(slug, 0)
        counts[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def main():
    root = os.path.realpath(sys.argv[1])
    broken = []
    followed = 0
    for name in sys.argv[2:]:
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            broken.append(f"{name}: the file is not in the archive")
            continue
        for number, _, line in prose_lines(open(path, encoding="utf-8").read()):
            for target in LINK.findall(line) + HTML_LINK.findall(line):
                if not target or SCHEME.match(target):
                    continue
                followed += 1
                where = f"{name}:{number}: ({target})"
                file_part, _, fragment = target.partition("#")
                if file_part:
                    resolved = os.path.realpath(os.path.join(os.path.dirname(path), file_part))
                else:
                    resolved = path
                if os.path.commonpath([root, resolved]) != root:
                    broken.append(f"{where} leads out of the archive")
                elif not os.path.exists(resolved):
                    broken.append(f"{where} leads to {os.path.relpath(resolved, root)}, "
                                  "which the archive does not hold")
                elif fragment and (not resolved.endswith(".md") or fragment not in anchors(resolved)):
                    broken.append(f"{where}: {os.path.relpath(resolved, root)} has no heading "
                                  f"#{fragment}")
    for line in broken:
        print(f"FAIL: {line}", file=sys.stderr)
    if not broken:
        print(f"doc-links: {followed} links of {len(sys.argv) - 2} files, all inside the archive")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
