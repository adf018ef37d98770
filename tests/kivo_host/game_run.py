#!/usr/bin/env python3
"""The game's run under kivo-host: its clock, its length and its end.

  game_run.py clock WORK SONARCH TIMER_MOD -- KIVO_HOST_COMMAND...
  game_run.py sigterm WORK SONARCH TIMER_MOD LIFE_MOD -- KIVO_HOST_COMMAND...

clock: the timer mod's tone, played from its thread 500 ms after OnModLoad,
is heard at 500 ms of the WAV, at the wall clock's pace (the thread sleeps)
and with --fast (the thread waits on BASS's clock, a sync, which the trace
shows at its time). At the wall clock's pace the frames rendered match the
time the run took, within a generous bound; the run ends a second after the
tone, saying so and naming --seconds.

sigterm: SIGTERM in the middle of a run of 30 s ends it cleanly: the mods'
OnModUnload, BASS_Free, and a WAV whose header holds the frames written.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

RATE = 44100


def chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        tag, size = struct.unpack_from("<4sI", data, pos)
        yield tag, pos + 8, size
        pos += 8 + size + (size & 1)


def float_wav(path):
    """The samples of a 32-bit float stereo WAV file, as (left, right) pairs."""
    with open(path, "rb") as f:
        data = f.read()
    for tag, at, size in chunks(data):
        if tag == b"data":
            values = struct.unpack_from(f"<{size // 4}f", data, at)
            return list(zip(values[0::2], values[1::2]))
    return []


def onset(frames):
    """The first frame louder than a tenth of full scale, in seconds."""
    for i, (left, right) in enumerate(frames):
        if max(abs(left), abs(right)) > 0.1:
            return i / RATE
    return None


def fresh(work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return ["--mod-dir", os.path.join(work, "mods"), "--config-dir", os.path.join(work, "config")]


def clock(work, sonarch, timer, host):
    problems = []
    for case, clock_name, options, earliest, latest in (
            # The thread counts from OnModLoad, the device from the run's start just
            # after: slow machines and emulators may start it a little late.
            ("wall clock", "wall", [], 0.35, 0.70),
            ("--fast", "bass", ["--fast"], 0.50, 0.53)):
        out_dir = os.path.join(work, clock_name)
        wav = os.path.join(out_dir, "out.wav")
        cmd = host + fresh(out_dir) + options + ["--bass-calls", "--bass-output", wav, timer, sonarch]
        began = time.monotonic()
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=120,
                             env=dict(os.environ, TIMER_MOD_CLOCK=clock_name))
        took = time.monotonic() - began
        said = run.stdout + run.stderr
        frames = float_wav(wav) if os.path.exists(wav) else []
        heard = onset(frames)
        found = []
        if run.returncode != 0:
            found.append(f"kivo-host exited with {run.returncode}")
        if "timer: playing the tone: yes" not in run.stdout:
            found.append("the timer did not play")
        if heard is None or not earliest <= heard <= latest:
            found.append(f"the tone is heard at {heard} s, not from {earliest} to {latest} s")
        if not re.search(r"^kivo-host: no channel has played for 1 s, so the game ends at [0-9.]+ s; "
                         r"--seconds N keeps it running for N seconds$", run.stdout, re.M):
            found.append("no line says why the game ended")
        if clock_name == "wall":
            # Paced: never ahead of the wall clock, and not far behind it.
            audio = len(frames) / RATE
            if not 0.9 * audio <= took <= audio + 10:
                found.append(f"{audio:.2f} s rendered in {took:.2f} s")
        else:
            sync = re.search(r"^bass sync 0x[0-9a-f]+ fires on 0x[0-9a-f]+ at ([0-9.]+) ms$",
                             run.stdout, re.M)
            if not sync or not 500 <= float(sync.group(1)) <= 510:
                found.append(f"the trace shows the sync as {sync and sync.group(0)}")
            if not re.search(r"^bass stream 0x[0-9a-f]+ calls its procedure at 5[01][0-9]\.[0-9] ms \(its first call\)$",
                             run.stdout, re.M):
                found.append("the trace shows no call of the tone's procedure at 500 ms")
        if found:
            problems.append(f"{case}: " + "; ".join(found) + "\n" + said[-4000:])
    if problems:
        sys.exit("\n".join(problems))
    print("ok: the tone at 500 ms, at the wall clock's pace and with --fast")


def sigterm(work, sonarch, timer, life, host):
    wav = os.path.join(work, "out.wav")
    cmd = host + fresh(work) + ["--seconds", "30", "--bass-calls", "--bass-output", wav,
                                life, timer, sonarch]
    process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # Until the file holds the tone (600 ms of output), then the signal.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.exists(wav) and os.path.getsize(wav) > 58 + 8 * RATE * 6 // 10:
            break
        time.sleep(0.02)
    process.send_signal(signal.SIGTERM)
    said, _ = process.communicate(timeout=60)
    problems = []
    if process.returncode != 0:
        problems.append(f"kivo-host exited with {process.returncode}")
    for line in (r"^kivo-host: SIGTERM after [0-9.]+ s: the game ends$",
                 r"^life a: OnModUnload, BASS started$",
                 r"^bass call BASS_Free\(\) = 1 via entry at [0-9.]+ ms$"):
        if not re.search(line, said, re.M):
            problems.append(f"no line /{line}/")
    with open(wav, "rb") as f:
        data = f.read()
    riff, = struct.unpack_from("<I", data, 4)
    sizes = {tag: (at, size) for tag, at, size in chunks(data)}
    if riff != len(data) - 8:
        problems.append(f"RIFF size {riff} for a file of {len(data)} bytes")
    if b"data" not in sizes or sizes[b"data"][0] + sizes[b"data"][1] != len(data):
        problems.append(f"the data chunk {sizes.get(b'data')} does not end the file of {len(data)} bytes")
    elif struct.unpack_from("<I", data, sizes[b"fact"][0])[0] * 8 != sizes[b"data"][1]:
        problems.append("the fact chunk's frames are not the data's")
    frames = float_wav(wav)
    if not 0.6 * RATE <= len(frames) < 30 * RATE or onset(frames) is None:
        problems.append(f"the file holds {len(frames)} frames, the tone at {onset(frames)}")
    if problems:
        sys.exit("; ".join(problems) + "\n" + said[-4000:])
    print(f"ok: SIGTERM after {len(frames) / RATE:.2f} s left a whole WAV")


def main():
    split = sys.argv.index("--")
    args, host = sys.argv[1:split], sys.argv[split + 1:]
    {"clock": clock, "sigterm": sigterm}[args[0]](*args[1:], host)


if __name__ == "__main__":
    main()
