#!/usr/bin/env python3
"""The example mod played through Sonarch under kivo-host, Sonarch named
first or last on the command line.

  example_mod.py WORK_DIR SONARCH EXAMPLE -- KIVO_HOST_COMMAND...

Each start must start Sonarch before the example, and the stand-in BASS must
see StreamCreateFile of the example's configured file and then ChannelPlay of
the stream it returned.
"""
import os
import re
import shutil
import subprocess
import sys

STREAM = 1234


def run_case(host, work, mods, configured):
    mod_dir, config_dir = os.path.join(work, "mods"), os.path.join(work, "config")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(config_dir)
    if configured:
        with open(os.path.join(config_dir, "ExamplePlayer.ini"), "w") as f:
            f.write(f"[Player]\nFile = {configured}\n")
    wanted_file = configured or os.path.join(mod_dir, "example.mp3")
    env = dict(os.environ, SONARCH_BASS_STUB=f"StreamCreateFile={STREAM},ChannelPlay=1")
    cmd = host + ["--bass-calls", "--mod-dir", mod_dir, "--config-dir", config_dir] + mods
    run = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=120)
    out = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"kivo-host exited with {run.returncode}")
    starts = re.findall(r"^start (\S+)$", run.stdout, re.M)
    if starts != ["net.tavrix.sonarch", "net.tavrix.example.player"]:
        problems.append(f"started {starts}")
    calls = [line for line in run.stdout.splitlines() if line.startswith("bass call BASS_StreamCreateFile")
             or line.startswith("bass call BASS_ChannelPlay")]
    if len(calls) != 2 or not calls[0].startswith("bass call BASS_StreamCreateFile 0 ") \
            or calls[1] != f"bass call BASS_ChannelPlay {STREAM:#x} 0":
        problems.append(f"BASS saw {calls}")
    if f"Playing {wanted_file} as stream {STREAM}" not in out:
        problems.append(f"the example did not say it plays {wanted_file}")
    if problems:
        sys.exit(f"{' '.join(mods)}: " + "; ".join(problems) + f"\n{out}")
    print(f"ok: {' then '.join(os.path.basename(m) for m in mods)} plays {wanted_file}")


def main():
    work, sonarch, example = sys.argv[1:4]
    host = sys.argv[sys.argv.index("--") + 1:]
    run_case(host, os.path.join(work, "sonarch-first"), [sonarch, example], None)
    run_case(host, os.path.join(work, "sonarch-last"), [example, sonarch], "/music/custom.ogg")


if __name__ == "__main__":
    main()
