#!/usr/bin/env python3
"""Every path that the guide names is in the unpacked kit.

  guide_paths.py GUIDE KIT_FOLDER

Looks at what the guide names in backquotes and in its code blocks: a path
under one of the kit's folders must be there (a header as `kit/logger.h`
is under include/); a path of Sonarch's source tree (tests/, scripts/,
build/, assets/, .github/, ...) or a preset of it is named wrongly, since
the kit holds none of them. Placeholders (<dir>, NAME, X) and the paths of
a running game or of a mod's own folders are not the kit's.
"""
import os
import re
import sys

KIT = {"bin", "lib", "include", "examples", "doc", "share", "android"}
HEADERS = {"kit", "bass", "kivo"}
SOURCE_ONLY = {"tests", "scripts", "build", "assets", ".github", "conformance", "src", "host",
               "cmake", "bench", "fuzz"}
PATH = re.compile(r"(?<![\w/.$<>{}=-])(?:\./)?([A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*)")


def named_texts(guide):
    """Code blocks, indented lines and backquoted texts (across lines too)."""
    for k, part in enumerate(re.split(r"^```.*$", guide, flags=re.M)):
        if k % 2:
            yield part
            continue
        yield from (line for line in part.splitlines() if line.startswith("    "))
        yield from (text.replace("\n", " ") for text in re.findall(r"`([^`]+)`", part))


def main(guide_file, kit):
    with open(guide_file, encoding="utf-8") as f:
        guide = f.read()
    problems = []
    checked = set()
    for text in named_texts(guide):
        if "--preset" in text:
            problems.append(f"names a preset of Sonarch's source tree: {text}")
        for path in PATH.findall(text):
            path = path.rstrip("./")
            first = path.split("/")[0]
            if path in checked or re.search(r"NAME|<|X{2,}|\*", path):
                continue
            checked.add(path)
            if first in SOURCE_ONLY:
                problems.append(f"names {path}, of Sonarch's source tree, which the kit lacks")
            elif first in KIT and not os.path.exists(os.path.join(kit, path)):
                problems.append(f"names {path}, which the kit lacks")
            elif first in HEADERS and not os.path.exists(os.path.join(kit, "include", path)):
                problems.append(f"names the header {path}, which the kit lacks")
    for problem in problems:
        print(f"{guide_file}: {problem}")
    print(f"{len(checked)} paths checked, {len(problems)} problems")
    return not problems


if __name__ == "__main__":
    sys.exit(0 if main(*sys.argv[1:]) else 1)
