"""kivo-host refuses hostile mod files with one line that names the file and
why, without hanging, crashing or handing the file to dlopen.

usage: hostile_mods.py WORK_DIR GOOD_MOD -- KIVO_HOST_CMD...
"""
import os
import re
import shutil
import struct
import subprocess
import sys

DT_NULL, DT_NEEDED, DT_STRTAB, DT_STRSZ = 0, 1, 5, 10
PT_LOAD, PT_DYNAMIC = 1, 2
HEADERS = 64 + 2 * 56  # the ELF header and two program headers


def elf(entries=None, strings=b"\0libx.so\0", dynamic_size=None, phoff=64, elf_class=2,
        data=1):
    """A 64-bit shared object of a LOAD segment over the whole file and a
    dynamic section right after the headers, its strings after it."""
    if entries is None:
        entries = [(DT_NEEDED, 1), (DT_STRTAB, None), (DT_STRSZ, len(strings))]
    entries = entries + [(DT_NULL, 0)]
    strtab = HEADERS + 16 * len(entries)
    dynamic = b"".join(struct.pack("<qQ", tag, strtab if value is None else value)
                       for tag, value in entries)
    size = strtab + len(strings)
    ident = b"\x7fELF" + bytes([elf_class, data, 1]) + bytes(9)
    header = struct.pack("<16sHHIQQQIHHHHHH", ident, 3, 62, 1, 0, phoff, 0, 0, 64, 56, 2, 64,
                         0, 0)
    load = struct.pack("<IIQQQQQQ", PT_LOAD, 4, 0, 0, 0, size, size, 4096)
    dyn = struct.pack("<IIQQQQQQ", PT_DYNAMIC, 4, HEADERS, HEADERS, HEADERS,
                      len(dynamic) if dynamic_size is None else dynamic_size, len(dynamic), 8)
    return header + load + dyn + dynamic + strings


def cases(good):
    with open(good, "rb") as f:
        mod = f.read()
    eight_mb = 8 * 1024 * 1024
    return [
        ("empty.so", b"", "not an ELF file"),
        ("text.so", b"not a library\n", "not an ELF file"),
        ("header_cut.so", mod[:40], "truncated: its ELF header"),
        ("headers_cut.so", mod[:100], "truncated: its program headers"),
        ("elf32.so", elf(elf_class=1), "not a 64-bit ELF file"),
        ("big_endian.so", elf(data=2), "not a little-endian ELF file"),
        ("headers_far.so", elf(phoff=2**64 - 8), "truncated: its program headers"),
        ("dynamic_past_end.so", elf(dynamic_size=4096), "truncated: its dynamic section"),
        ("dynamic_2_62.so", elf(dynamic_size=2**62), "truncated: its dynamic section"),
        ("dynamic_2_64_less_16.so", elf(dynamic_size=2**64 - 16),
         "truncated: its dynamic section"),
        ("strings_nowhere.so", elf(entries=[(DT_NEEDED, 1), (DT_STRTAB, 1 << 40)]),
         "names lie outside the file"),
        ("name_past_strings.so", elf(entries=[(DT_NEEDED, 2**63), (DT_STRTAB, None)]),
         "a name in its dynamic section"),
        ("unterminated_8mb.so",
         elf(entries=[(DT_NEEDED, 0)] * 65536 + [(DT_STRTAB, None)], strings=b"a" * eight_mb),
         "a name in its dynamic section"),
        ("dir.so", None, "a directory"),
        ("fifo.so", None, "not a regular file"),
    ]


def main():
    split = sys.argv.index("--")
    work, good = sys.argv[1:split]
    cmd = sys.argv[split + 1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failed = []
    for name, content, reason in cases(good):
        path = os.path.join(work, name)
        if name == "dir.so":
            os.mkdir(path)
        elif name == "fifo.so":
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(content)
        try:
            run = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            failed.append(f"{name}: kivo-host hangs")
            continue
        out = run.stdout + run.stderr
        line = re.escape(f"kivo-host: {path}: cannot load: ") + ".*" + re.escape(reason) + ".*"
        if run.returncode < 0:
            failed.append(f"{name}: kivo-host died of signal {-run.returncode}")
        elif run.returncode == 0:
            failed.append(f"{name}: kivo-host succeeded")
        else:
            named = [text for text in out.splitlines() if path in text]
            if len(named) != 1 or not re.fullmatch(line, named[0]):
                failed.append(f"{name}: not one line naming it and /{reason}/:\n{out}")
        print(f"{name}: {out.strip().splitlines()[-1] if out.strip() else ''}")
    shutil.rmtree(work, ignore_errors=True)
    for failure in failed:
        print(failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
