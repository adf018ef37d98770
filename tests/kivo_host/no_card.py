#!/usr/bin/env python3
"""kivo-host --bass-card where there is no card, for a driver that is not
there and for ALSA with a card that is not there.

  no_card.py MOD_DIR SONARCH -- KIVO_HOST_COMMAND...

Each run fails, and of its lines exactly one is the host BASS's, which
names the driver tried and SDL_AUDIODRIVER with the drivers to choose from
(or, where SDL2 is not installed, the package that has it); ALSA's library
says nothing of its own.
"""
import os
import re
import subprocess
import sys

CASES = (
    ({"SDL_AUDIODRIVER": "no-such-driver"},
     r"SDL2 starts no audio driver \(SDL_AUDIODRIVER=no-such-driver\): .*; SDL_AUDIODRIVER "
     r"chooses another of .*dummy \(plays into nothing\)"),
    # SDL2's ALSA driver opens the device that AUDIODEV names.
    ({"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "hw:97"},
     r"SDL2's audio driver alsa opens no device \(.*\); SDL_AUDIODRIVER chooses another of .*"),
)


def main():
    mod_dir, sonarch = sys.argv[1:3]
    host = sys.argv[sys.argv.index("--") + 1:]
    problems = []
    for env, said in CASES:
        run = subprocess.run(host + ["--fast", "--bass-card", "--mod-dir", mod_dir, sonarch],
                             capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, **env))
        out = run.stdout + run.stderr
        lines = [line for line in out.splitlines() if line.startswith("host BASS: no sound card")]
        wanted = rf"^host BASS: no sound card: ({said}|SDL2 does not load \(.*\); Debian's libsdl2-2\.0-0 has it)$"
        if run.returncode != 1:
            problems.append(f"{env}: kivo-host exited with {run.returncode}")
        if len(lines) != 1 or not re.match(wanted, lines[0]):
            problems.append(f"{env}: the lines {lines} are not one of /{wanted}/")
        if "ALSA lib" in out:
            problems.append(f"{env}: ALSA's own lines are there")
        if problems:
            sys.exit("; ".join(problems) + "\n" + out)
    print("ok: one line without a card, for each driver")


if __name__ == "__main__":
    main()
