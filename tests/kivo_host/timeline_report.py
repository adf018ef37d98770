#!/usr/bin/env python3
"""kivo-host's --bass-report, looked at in a real browser: headless Chromium.

  timeline_report.py WORK SONARCH TIMER_MOD -- KIVO_HOST_COMMAND...

The timer mod, on BASS's clock, plays a silent stream from 0 to 0.7 s and a
tone from 0.5 to 0.8 s, setting its volume as it starts it. In the page as
Chromium reads it (--dump-dom), both lanes are in the mod's group with
their playing parts at those times, the sync that fired is marked at 0.5 s
on the silent stream's lane and the volume on the tone's, and the calls
sit on the axis. In its screenshot the two lanes are drawn green
where they played: the tone's starts half a second after the silent one's.
On SDL2's dummy card, with the mod's thread on the wall clock, the output's
waveform is there as the card pulled it, the tone from about 0.5 s on.
"""
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib


class Page(html.parser.HTMLParser):
    """The timeline's SVG elements, with their attributes and lane."""

    def __init__(self):
        super().__init__()
        self.svg, self.lanes, self.calls, self.lane, self.mod = None, [], [], None, None
        self.wave = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        kind = a.get("class", "").split()
        if tag == "svg" and a.get("id") == "timeline":
            self.svg = a
        elif tag == "g" and "group" in kind:
            self.mod = a.get("data-mod")
        elif tag == "g" and "lane" in kind:
            self.lane = {"mod": self.mod, "handle": a["data-handle"], "segs": [], "marks": []}
            self.lanes.append(self.lane)
        elif tag == "rect" and "seg" in kind and self.lane:
            self.lane["segs"].append((kind[1], float(a["data-from"]), float(a["data-to"]),
                                      float(a["x"]), float(a["width"])))
        elif tag == "line" and "mark" in kind and self.lane:
            self.lane["marks"].append((kind[1], float(a["data-t"]), float(a["x1"])))
        elif tag == "line" and "call" in kind:
            self.calls.append(float(a["data-t"]))
        elif tag == "path" and "wave" in kind:
            # "M490.0 52.5V93.5M510.0 ...": the x of each column's bar.
            self.wave = [float(x) for x in re.findall(r"M([0-9.]+) ", a["d"])]

    def handle_endtag(self, tag):
        if tag == "g" and self.lane is not None:
            self.lane = None  # a lane's group closes first; the mod's next


def png_rows(path):
    """The rows of an 8-bit RGB or RGBA PNG, each a list of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, bpp = 8, b"", 0, 0, 0
    while pos < len(data):
        size, tag = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + size]
        if tag == b"IHDR":
            width, height, depth, color = struct.unpack_from(">IIBB", body)
            assert depth == 8 and color in (2, 6), (depth, color)
            bpp = 3 if color == 2 else 4
        elif tag == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, rows, prior = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prior = line
    return rows


def chromium(work, *args):
    profile = os.path.join(work, "profile")
    shutil.rmtree(profile, ignore_errors=True)
    cmd = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    run = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, HOME=work))
    if run.returncode != 0:
        sys.exit(f"chromium failed ({run.returncode}): {run.stderr[-2000:]}")
    return run.stdout


def near(value, expected, within):
    return abs(value - expected) <= within


def report_of(work, name, host, options, env, sonarch, timer):
    report = os.path.join(work, name)
    run = subprocess.run(host + options + ["--mod-dir", os.path.join(work, "mods"), "--config-dir",
                                           os.path.join(work, "config"), "--bass-report", report,
                                           timer, sonarch],
                         capture_output=True, text=True, timeout=120, env=dict(os.environ, **env))
    if run.returncode != 0 or f"bass report {report}" not in run.stdout:
        sys.exit(f"kivo-host failed ({run.returncode}):\n{run.stdout}{run.stderr}")
    page = Page()
    page.feed(chromium(work, "--dump-dom", "file://" + report))
    return report, page, run


def main():
    work, sonarch, timer = sys.argv[1:4]
    host = sys.argv[sys.argv.index("--") + 1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    report, page, run = report_of(work, "report.html", host,
                                  ["--fast", "--bass-output", os.path.join(work, "out.wav")],
                                  {"TIMER_MOD_CLOCK": "bass"}, sonarch, timer)
    problems = []
    left, pps = float(page.svg["data-left"]), float(page.svg["data-px-per-second"])
    lanes = [lane for lane in page.lanes if lane["mod"] == "net.tavrix.test.timer"]
    playing = {}
    for lane in lanes:
        parts = [seg for seg in lane["segs"] if seg[0] == "playing"]
        if len(parts) == 1:
            playing[lane["handle"]] = parts[0]
        for state, start, end, x, width in lane["segs"]:
            if not near(x, left + start * pps, 1) or not near(width, max(1, (end - start) * pps), 1):
                problems.append(f"lane {lane['handle']}: {state} from {start} s drawn at x {x}")
    by_start = sorted(playing.items(), key=lambda item: item[1][1])
    if len(lanes) != 2 or len(by_start) != 2:
        problems.append(f"the mod's lanes are {lanes}")
    else:
        (silent, s), (tone, t) = by_start
        if not (near(s[1], 0.0, 0.02) and near(s[2], 0.70, 0.03)):
            problems.append(f"the silent stream plays from {s[1]} to {s[2]} s")
        if not (near(t[1], 0.50, 0.011) and near(t[2], 0.80, 0.03)):
            problems.append(f"the tone plays from {t[1]} to {t[2]} s")
        tone_lane = next(lane for lane in lanes if lane["handle"] == tone)
        attribs = [(at, x) for kind, at, x in tone_lane["marks"] if kind == "attrib"]
        if not any(near(at, 0.5, 0.011) and near(x, left + at * pps, 1) for at, x in attribs):
            problems.append(f"the tone's attribute marks are {attribs}")
        silent_lane = next(lane for lane in lanes if lane["handle"] == silent)
        syncs = [(at, x) for kind, at, x in silent_lane["marks"] if kind == "sync"]
        if not any(near(at, 0.5, 0.011) and near(x, left + at * pps, 1) for at, x in syncs):
            problems.append(f"the silent stream's sync marks are {syncs}")
    if not page.calls or min(page.calls) != 0.0:
        problems.append(f"the calls are at {page.calls}")

    shot = os.path.join(work, "report.png")
    chromium(work, "--window-size=1400,700", f"--screenshot={shot}", "file://" + report)
    green = (0x2e, 0x9e, 0x4f)
    spans = set()
    for row in png_rows(shot):
        xs = [x for x, pixel in enumerate(row) if all(abs(a - b) <= 12 for a, b in zip(pixel, green))]
        if xs and xs[-1] - xs[0] > 80:  # a lane, not the legend
            spans.add((xs[0], xs[-1]))
    starts = sorted({start for start, _ in spans})
    if len(starts) < 2 or not near(starts[-1] - starts[0], 0.5 * pps, 4):
        problems.append(f"in the screenshot the lanes play from x {starts} (0.5 s is {0.5 * pps} px)")

    _, card, card_run = report_of(work, "card.html", host, ["--bass-card"],
                                  {"SDL_AUDIODRIVER": "dummy", "TIMER_MOD_CLOCK": "wall"}, sonarch,
                                  timer)
    left, pps = float(card.svg["data-left"]), float(card.svg["data-px-per-second"])
    bars = [(x - left) / pps for x in card.wave]
    if not bars or not 0.35 <= bars[0] <= 0.75 or not 0.2 <= bars[-1] - bars[0] <= 0.4:
        problems.append(f"the card's waveform has bars at {bars} s\n{card_run.stdout}")
    if problems:
        sys.exit("; ".join(problems) + f"\n{run.stdout}")
    print(f"ok: {len(page.lanes)} lanes, {len(page.calls)} calls, drawn where they played")


if __name__ == "__main__":
    main()
