#!/usr/bin/env python3
"""Checks that every third-party component in what a build ships has its notice.

    notices-test.py --notices FILE --build BUILD_DIR --source SOURCE_DIR
                    [--map LINK_MAP]... [--debian-copyright FILE]

The components are found, not listed by hand: the headers that the shipped
code of BUILD_DIR included (a vendored one from its folder under
tools/third_party/, which must be a row of VENDORED) (its compilers' dependency files, outside tests/,
bench/ and fuzz/), the archive members that each LINK_MAP says the linker
took in, and the font files that the tools' sources name. Each is traced to
the Debian package that installed it (dpkg -S), and each package must map to
a section of the notices file, or be one that needs none (the compiler's own
runtime, the system's C library). With --debian-copyright, that file must
name each component too. Exit status 0 when all is right, 1 otherwise, with
one line for each fault.
"""
import argparse
import os
import re
import subprocess
import sys

# Debian package (regular expression) -> the notice section's title (its
# beginning), or None with the reason why the component needs no notice.
# ("headers" evidence only: an archive of a package linked in always needs
# its notice, unless the package is the compiler's own runtime.)
PACKAGES = [
    (r"libcli11-dev", "CLI11", None),
    (r"nlohmann-json3-dev", "nlohmann/json", None),
    (r"xfonts-terminus|fonts-terminus.*", "Terminus Font", None),
    (r"mingw-w64-(i686-dev|x86-64-dev|common)", "MinGW-w64 runtime", None),
    # GPL 3 with the GCC Runtime Library Exception: no condition on the
    # programs compiled with them.
    (r"(lib)?(stdc\+\+|gcc)-[0-9]+-dev|gcc-[0-9]+|libgcc-s[0-9]+|"
     r"g(cc|\+\+)-mingw-w64-.*", None, "the compiler's runtime"),
    (r"libc6-dev|linux-libc-dev", None, "the system's C library"),
]
# Components vendored in the source tree: the folder under tools/third_party
# -> the notice section's title (its beginning).
VENDORED = {
    "cpp-httplib": "cpp-httplib",
}
VENDORED_ROOT = os.path.join("tools", "third_party")
# Packages whose headers a Linux build includes while it links their shared
# library, which the system installs: no part of what is shipped.
SHARED_ON_LINUX = {"libpng-dev": "libpng", "zlib1g-dev": "zlib"}
# The folders of a build tree whose objects are shipped: the library's and
# the tools' (not the tests', the benchmarks' nor googletest's).
SHIPPED_FOLDERS = ("platform", "commands", "reply", "engine", "module", "tools")
FONT_PATH = re.compile(r'"(/usr/share/fonts/[^"]+)"')


def fail(faults, text):
    faults.append(text)


def shipped(relative):
    """Whether an object of the build (its path relative to the build) is of shipped code."""
    return relative.split(os.sep)[0] in SHIPPED_FOLDERS


def makefile_dependencies(build):
    """(object's folder, dependency) of each .d file that the compiler left (Makefiles)."""
    for root, dirs, files in os.walk(build):
        relative = os.path.relpath(root, build)
        if relative != "." and not shipped(relative):
            dirs[:] = []
            continue
        for name in files:
            if not name.endswith((".o.d", ".obj.d")):
                continue
            text = open(os.path.join(root, name), encoding="utf-8", errors="replace").read()
            text = text.replace("\\\n", " ")
            for line in text.split("\n"):
                if ":" not in line:
                    continue
                # "target: dep dep ..."; escaped blanks do not occur in these paths.
                for dep in line.split(":", 1)[1].split():
                    yield root, dep


def ninja_dependencies(build):
    """(build folder, dependency) of each shipped object, from Ninja's log of them:
    Ninja reads the compiler's .d files into it and removes them."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                             check=True).stdout
    take = False
    for line in listing.split("\n"):
        if not line.strip():
            continue
        if not line.startswith((" ", "\t")):
            # "OBJECT: #deps N, deps mtime T (VALID)"
            take = shipped(os.path.normpath(line.split(":", 1)[0]))
        elif take:
            yield build, line.strip()


def included_headers(build):
    """Absolute real paths of every file that the shipped objects depended on."""
    ninja = os.path.exists(os.path.join(build, "build.ninja"))
    headers = set()
    for folder, dep in ninja_dependencies(build) if ninja else makefile_dependencies(build):
        headers.add(os.path.realpath(dep if os.path.isabs(dep) else os.path.join(folder, dep)))
    return headers


def linked_archives(map_file):
    """Archives whose members the linker took, from a GNU ld map."""
    archives = set()
    inside = False
    for line in open(map_file, encoding="utf-8", errors="replace"):
        if line.startswith("Archive member included"):
            inside = True
            continue
        if not inside or not line.strip() or line[0].isspace():
            continue
        match = re.match(r"([^(\s]+\.a)\(", line)
        if not match:
            break  # the end of the list
        # Relative paths are the build's own archives.
        if os.path.isabs(match.group(1)):
            archives.add(os.path.realpath(match.group(1)))
    return archives


def owning_packages(paths):
    """path -> Debian package, for the paths that a package installed."""
    owners = {}
    paths = sorted(paths)
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        result = subprocess.run(["dpkg", "-S"] + chunk, capture_output=True, text=True)
        for line in result.stdout.splitlines():
            package, _, path = line.partition(": ")
            # "pkg1, pkg2: path" when several own it; the architecture goes.
            owners[path.strip()] = package.split(",")[0].split(":")[0].strip()
    return owners


def section_titles(notices):
    lines = open(notices, encoding="utf-8").read().split("\n")
    titles = []
    for i in range(1, len(lines) - 1):
        if lines[i - 1].startswith("=====") and lines[i + 1].startswith("====="):
            titles.append(lines[i])
    return titles


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notices", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--map", action="append", default=[])
    parser.add_argument("--debian-copyright")
    args = parser.parse_args()
    faults = []
    source = os.path.realpath(args.source)
    build = os.path.realpath(args.build)

    # evidence: package -> set of (kind, example path)
    evidence = {}
    all_headers = included_headers(build)
    headers = {p for p in all_headers
               if not p.startswith(source + os.sep) and not p.startswith(build + os.sep)}
    vendored_root = os.path.join(source, VENDORED_ROOT) + os.sep
    vendored = {}  # folder -> an example header
    for path in sorted(all_headers):
        if path.startswith(vendored_root):
            vendored.setdefault(path[len(vendored_root):].split(os.sep)[0], path)
    archives = set()
    for map_file in args.map:
        if not os.path.isfile(map_file):
            fail(faults, f"the link map {map_file} does not exist: is the build a Windows one?")
            continue
        found = linked_archives(map_file)
        if not found:
            fail(faults, f"the link map {map_file} names no archive")
        archives |= found
    fonts = set()
    for root, _, files in os.walk(os.path.join(source, "tools")):
        for name in files:
            if name.endswith((".h", ".cpp", ".txt", ".cmake")):
                text = open(os.path.join(root, name), encoding="utf-8", errors="replace").read()
                fonts |= {os.path.realpath(p) for p in FONT_PATH.findall(text)}
    if not headers:
        fail(faults, f"no dependency file of a shipped object in {build}: is it built?")
    owners = owning_packages(headers | archives | fonts)
    for kind, paths in (("header", headers), ("archive", archives), ("font", fonts)):
        for path in sorted(paths):
            package = owners.get(path)
            if package is None:
                fail(faults, f"{path} ({kind}) comes from no Debian package: vendored code "
                             "needs a notice and a row in this test's table")
                continue
            evidence.setdefault(package, set()).add((kind, path))

    titles = section_titles(args.notices)
    needed = {}  # notice title -> packages
    for package, found in sorted(evidence.items()):
        kinds = {kind for kind, _ in found}
        if package in SHARED_ON_LINUX and kinds == {"header"}:
            continue
        for pattern, title, _reason in PACKAGES:
            if re.fullmatch(pattern, package):
                if title is not None:
                    needed.setdefault(title, set()).add(package)
                break
        else:
            example = sorted(found)[0]
            fail(faults, f"{package} is in what is shipped ({example[0]} {example[1]}) and has no "
                         f"notice: add its licence to {os.path.basename(args.notices)} and a row "
                         "to this test's table")
    for folder, example in sorted(vendored.items()):
        if folder not in VENDORED:
            fail(faults, f"{example} is vendored code in what is shipped and has no row in this "
                         "test's VENDORED: add its licence to the notices and a row here")
            continue
        needed.setdefault(VENDORED[folder], set()).add(f"{VENDORED_ROOT}/{folder} (vendored)")
    for title, packages in sorted(needed.items()):
        if not any(t.startswith(title) for t in titles):
            fail(faults, f"{', '.join(sorted(packages))} is shipped, and the notices have no "
                         f"section \"{title}\" (sections: {titles})")
        elif args.debian_copyright:
            name = title.split(" ")[0] if title != "Terminus Font" else title
            if name not in open(args.debian_copyright, encoding="utf-8").read():
                fail(faults, f"{args.debian_copyright} does not name {name}")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print(f"notices: {len(evidence)} packages in what is shipped, "
              f"{len(needed)} with notices: {', '.join(sorted(needed))}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
