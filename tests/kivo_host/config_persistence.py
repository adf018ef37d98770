#!/usr/bin/env python3
"""A mod's configuration across starts of kivo-host, as a player sees it.

  config_persistence.py WORK_DIR MOD -- KIVO_HOST_COMMAND...

The first start fills the configuration file with the defaults; values the
player then edits in the file are read at the next start and kept; a start
that finds every value leaves the file alone.
"""
import os
import re
import shutil
import subprocess
import sys

LONG_KEY = "L" * 63  # the mod's 70-character key, as an entry keeps it


def start(host, work, mod):
    cmd = host + ["--mod-dir", os.path.join(work, "mods"), "--config-dir",
                  os.path.join(work, "config"), mod]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit(f"kivo-host failed ({run.returncode}):\n{run.stdout}{run.stderr}")
    found = re.search(r"^config_mod: (.*)$", run.stdout, re.M)
    if not found:
        sys.exit(f"the mod printed no settings:\n{run.stdout}{run.stderr}")
    return found.group(1)


def parse(text):
    values, section = {}, ""
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in ";#":
            continue
        if line.startswith("["):
            section = line[1:line.index("]")]
            continue
        key, _, value = line.partition("=")
        values[(section, key.strip())] = value.strip()
    return values


def expect(what, got, wanted):
    if got != wanted:
        sys.exit(f"{what}:\n  got    {got!r}\n  wanted {wanted!r}")


def main():
    work, mod, host = sys.argv[1], sys.argv[2], sys.argv[sys.argv.index("--") + 1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    path = os.path.join(work, "config", "config_mod.ini")

    settings = start(host, work, mod)
    expect("settings at the first start", settings,
           "Volume=5 Scale=1.500000 Subtitles=1 Colour=255,128,0,255 Title=Hello Lives=3")
    expect("files in the configuration directory", os.listdir(os.path.dirname(path)),
           ["config_mod.ini"])
    with open(path) as f:
        defaults = parse(f.read())
    expect("file after the first start", defaults, {
        ("Audio", "Volume"): "5",
        ("Display", "Scale"): "1.500000",
        ("Display", "Subtitles"): "1",
        ("Display", "Colour"): "255 128 0 255",
        ("Display", "Title"): "Hello",
        ("Game", LONG_KEY): "3",
    })

    # The player edits values, removes one and adds a note.
    edited = (f"; edited by hand\n[Audio]\nVolume = 11\n\n[Display]\nSubtitles = 1\n"
              f"Colour = 0.5 0.5 1\nTitle = Edited title\n\n[Game]\n{LONG_KEY} = 9\n")
    with open(path, "w") as f:
        f.write(edited)

    settings = start(host, work, mod)
    expect("settings after the player's edit", settings,
           "Volume=11 Scale=1.500000 Subtitles=1 Colour=127,127,255,255 Title=Edited title Lives=9")
    with open(path) as f:
        kept = parse(f.read())
    expect("file after the second start", kept, {
        ("Audio", "Volume"): "11",
        ("Display", "Scale"): "1.500000",  # the removed value's default, written back
        ("Display", "Subtitles"): "1",
        ("Display", "Colour"): "0.5 0.5 1",
        ("Display", "Title"): "Edited title",
        ("Game", LONG_KEY): "9",
    })

    # Nothing missing: the file is not written again.
    before = os.stat(path)
    with open(path) as f:
        text = f.read()
    settings = start(host, work, mod)
    expect("settings at the third start", settings,
           "Volume=11 Scale=1.500000 Subtitles=1 Colour=127,127,255,255 Title=Edited title Lives=9")
    after = os.stat(path)
    with open(path) as f:
        expect("file after the third start", f.read(), text)
    expect("file replaced at the third start", (after.st_ino, after.st_mtime_ns),
           (before.st_ino, before.st_mtime_ns))
    print("configuration kept across three starts")


if __name__ == "__main__":
    main()
