#!/usr/bin/env python3
"""The example radio against a station of our own on 127.0.0.1.

  loopback_radio.py WORK_DIR -- KIVO_HOST_COMMAND...

The station sends an endless WAV stream of a tone with Shoutcast metadata:
its first 4 s of audio at once, the rest in real time, with a new title
every 2 s of audio. The radio, configured to listen for 5 s, must tell the
bytes that arrived while it buffered, list the station's tags, name the
station, and say the first three titles as playback reaches them.
"""
import http.server
import math
import os
import re
import struct
import subprocess
import sys
import threading
import time

RATE, SONG = 44100, 2.0
TITLES = ["Loopback - First song", "Loopback - Second song", "Loopback - Third song",
          "Loopback - Fourth song"]
METAINT = 8192


def tone(seconds_from, frames):
    out = bytearray()
    for i in range(frames):
        v = int(8000 * math.sin(2 * math.pi * 441 * (seconds_from * RATE + i) / RATE))
        out += struct.pack("<hh", v, v)
    return bytes(out)


class Station(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        meta = self.headers.get("Icy-MetaData") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "audio/wav")
        self.send_header("icy-name", "Loopback Radio")
        self.send_header("icy-genre", "Test tones")
        if meta:
            self.send_header("icy-metaint", str(METAINT))
        self.end_headers()
        header = b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVEfmt " + struct.pack(
            "<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" + struct.pack("<I", 0xFFFFFFFF)
        pending, sent, title, start = bytearray(header), 0, None, time.monotonic()
        block = RATE // 100
        try:
            for n in range(int(60 * RATE / block)):
                at = n * block / RATE
                pending += tone(at, block)
                song = TITLES[min(int(at / SONG), len(TITLES) - 1)]
                while len(pending) >= METAINT - sent % METAINT or not meta:
                    take = len(pending) if not meta else METAINT - sent % METAINT
                    self.wfile.write(pending[:take])
                    del pending[:take]
                    sent += take
                    if not meta:
                        break
                    text = b"" if song == title else f"StreamTitle='{song}';".encode()
                    title = song
                    padded = text + b"\0" * (-len(text) % 16)
                    self.wfile.write(bytes([len(padded) // 16]) + padded)
                # The first 4 s at once, then in real time.
                if at > 4:
                    time.sleep(max(0, start + at - 4 - time.monotonic()))
        except (BrokenPipeError, ConnectionResetError):
            pass


def main(work, *command):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Station)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    with open(os.path.join(work, "config", "ExampleRadio.ini"), "w") as f:
        f.write(f"[Radio]\nUrl = http://127.0.0.1:{server.server_address[1]}/radio.wav\n"
                "Seconds = 5\n")
    run = subprocess.run(list(command), cwd=work, capture_output=True, text=True, timeout=120)
    said = run.stdout + run.stderr
    server.shutdown()
    wanted = [r"ExampleRadio I .* Buffering: \d+ KB arrived$",
              r"ExampleRadio I .* Tag: icy-name: Loopback Radio$",
              r"ExampleRadio I .* Tag: icy-genre: Test tones$",
              r"ExampleRadio I .* Station: Loopback Radio$"]
    wanted += [rf"ExampleRadio I .* Now playing: {t}$" for t in TITLES[:3]]
    wanted += [r"ExampleRadio I .* Listened for 5 s: stopping$"]
    missing = [w for w in wanted if not re.search(w, said, re.M)]
    titles = re.findall(r"Now playing: (.*)$", said, re.M)
    if titles[:3] != TITLES[:3]:
        missing.append(f"the titles in order, not {titles}")
    if run.returncode != 0 or missing:
        print(said)
        print(f"kivo-host exited with {run.returncode}; missing: {missing}")
        return False
    print(f"the radio said {len(titles)} titles: {titles}")
    return True


if __name__ == "__main__":
    sep = sys.argv.index("--")
    sys.exit(0 if main(sys.argv[1], *sys.argv[sep + 1:]) else 1)
