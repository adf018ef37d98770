#!/usr/bin/env python3
"""The example mod played through Sonarch and the host BASS under kivo-host,
Sonarch named first or last on the command line.

  example_mod.py WORK_DIR MATERIAL_DIR SONARCH EXAMPLE -- KIVO_HOST_COMMAND...

Each start must start Sonarch before the example; BASS must see
StreamCreateFile of the example's file and then ChannelPlay of the stream it
returned; the example must log the file's length, a level meter line while it
plays and its end; and the output file must hold the whole file, then the
second of silence after which the game ends.
"""
import os
import re
import shutil
import struct
import subprocess
import sys


def wav_frames(path):
    """Frames of a 32-bit float stereo WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        tag, size = struct.unpack_from("<4sI", data, pos)
        if tag == b"data":
            return size // 8
        pos += 8 + size + (size & 1)
    return 0


def run_case(host, work, mods, source, configured):
    mod_dir, config_dir = os.path.join(work, "mods"), os.path.join(work, "config")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(config_dir)
    os.makedirs(mod_dir)
    if configured:
        wanted_file = source
        with open(os.path.join(config_dir, "ExamplePlayer.ini"), "w") as f:
            f.write(f"[Player]\nFile = {source}\n")
    else:
        # The default name; the decoder knows the format by its content.
        wanted_file = os.path.join(mod_dir, "example.mp3")
        shutil.copy(source, wanted_file)
    output = os.path.join(work, "output.wav")
    cmd = host + ["--fast", "--bass-calls", "--bass-output", output, "--mod-dir", mod_dir,
                  "--config-dir", config_dir] + mods
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    out = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"kivo-host exited with {run.returncode}")
    starts = re.findall(r"^start (\S+)$", run.stdout, re.M)
    if starts != ["net.tavrix.sonarch", "net.tavrix.example.player"]:
        problems.append(f"started {starts}")
    playing = re.search(rf"Playing {re.escape(wanted_file)} as stream (\d+)$", out, re.M)
    if not playing:
        problems.append(f"the example did not say it plays {wanted_file}")
    else:
        stream = int(playing.group(1))
        # Less kivo-host's own play of no channel, which fails on purpose.
        calls = [line for line in run.stdout.splitlines()
                 if line.startswith(("bass call BASS_StreamCreateFile", "bass call BASS_ChannelPlay"))
                 and not line.startswith("bass call BASS_ChannelPlay(handle 0,")]
        if len(calls) != 2 \
                or not calls[0].startswith(f'bass call BASS_StreamCreateFile(mem 0, file "{wanted_file}", ') \
                or not re.search(rf"\) = {stream:#x} via BASS at [0-9.]+ ms$", calls[0]) \
                or not re.fullmatch(rf"bass call BASS_ChannelPlay\(handle {stream:#x}, restart 0\) = 1 via BASS at [0-9.]+ ms", calls[1]):
            problems.append(f"BASS saw {calls}")
    if not re.search(r"Length \d+ bytes, 2\.50 s$", out, re.M):
        problems.append("no length of 2.50 s")
    meters = re.findall(r"^ExamplePlayer I .*  L [#-]{20}  R [#-]{20}$", out, re.M)
    if len(meters) < 8 or not any("#" in line for line in meters):
        problems.append(f"{len(meters)} level meter lines")
    if not re.search(r"Played to the end: position \d+ bytes, 2\.50 s$", out, re.M):
        problems.append("the end was not logged")
    frames = wav_frames(output) if os.path.exists(output) else 0
    # The whole file, then the second without a channel that ends the game.
    if not 3.45 * 44100 <= frames <= 3.6 * 44100:
        problems.append(f"the output holds {frames} frames")
    if problems:
        sys.exit(f"{' '.join(mods)}: " + "; ".join(problems) + f"\n{out}")
    print(f"ok: {' then '.join(os.path.basename(m) for m in mods)} plays {wanted_file}")


def main():
    work, material, sonarch, example = sys.argv[1:5]
    host = sys.argv[sys.argv.index("--") + 1:]
    run_case(host, os.path.join(work, "sonarch-first"), [sonarch, example],
             os.path.join(material, "tone.wav"), False)
    run_case(host, os.path.join(work, "sonarch-last"), [example, sonarch],
             os.path.join(material, "tone.ogg"), True)


if __name__ == "__main__":
    main()
