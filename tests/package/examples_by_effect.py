#!/usr/bin/env python3
"""What the sample mods played, judged from the 16-bit WAV file of their run.

  examples_by_effect.py circling WAV   the tone goes round: louder on the
      right while the source is right of the listener (the first quarter of
      each lap), on the left a half lap on; its pitch rises and falls with
      the source's approach (Doppler), by more than 5 % from low to high
  examples_by_effect.py effects WAV    each effect, on for a second, changes
      the dry tone; a second after it is off, the tone is dry again
"""
import array
import math
import sys
import wave

RATE = 44100


def frames(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE), path
        data = array.array("h", w.readframes(w.getnframes()))
    return data[0::2], data[1::2]


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


def pitch(samples):
    """Hz from the rising zero crossings, interpolated."""
    crossings = [i + s0 / (s0 - s1) for i, (s0, s1) in enumerate(zip(samples, samples[1:]))
                 if s0 < 0 <= s1]
    if len(crossings) < 3:
        return 0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def circling(path, lap=4.0, laps=2):
    left, right = frames(path)
    # (The game ends a second after the tone.)
    left, right = left[:int(lap * laps * RATE)], right[:int(lap * laps * RATE)]
    problems, pitches = [], []
    block = int(RATE * 0.25)
    for start in range(0, len(left) - block, block):
        at = start / RATE % lap
        l, r = rms(left[start:start + block]), rms(right[start:start + block])
        if 0.5 <= at < 1.5 and not r > 1.5 * l:
            problems.append(f"at {start / RATE:.2f} s the source is right, but left {l:.0f}, right {r:.0f}")
        if 2.5 <= at < 3.5 and not l > 1.5 * r:
            problems.append(f"at {start / RATE:.2f} s the source is left, but left {l:.0f}, right {r:.0f}")
        mono = [a + b for a, b in zip(left[start:start + block], right[start:start + block])]
        pitches.append(pitch(mono))
    heard = [p for p in pitches if p]
    if len(heard) < len(pitches) - 1 or max(heard) < 1.05 * min(heard):
        problems.append(f"no Doppler: pitches {', '.join(f'{p:.0f}' for p in pitches)} Hz")
    for problem in problems:
        print(problem)
    print(f"{len(pitches)} quarter seconds, pitch {min(heard or [0]):.0f} to {max(heard or [0]):.0f} Hz")
    return not problems


def effects(path, count=10, period=100):
    """The mod plays a dry second, then each effect on for a second and off for one."""
    left, _ = frames(path)
    # A tone of `period` samples: each dry second holds the same samples.
    # (The tone starts on the file's first frame.)
    dry = left[20 * period:21 * period]

    def difference(start, end):
        worst = 0
        for i in range(int(start * RATE) // period * period, int(end * RATE), period):
            worst = max(worst, max(abs(a - b) for a, b in zip(left[i:i + period], dry)))
        return worst
    problems = []
    for k in range(count):
        on = 1 + 2 * k
        changed, after = difference(on + 0.2, on + 0.9), difference(on + 1.7, on + 1.95)
        if changed < 300:
            problems.append(f"effect {k} changes the tone by {changed} at most")
        if after > 30:
            problems.append(f"effect {k} still changes the tone by {after} a second after it is off")
        print(f"effect {k}: changes the tone by up to {changed}, {after} once off")
    for problem in problems:
        print(problem)
    return not problems


if __name__ == "__main__":
    sys.exit(0 if {"circling": circling, "effects": effects}[sys.argv[1]](*sys.argv[2:]) else 1)
