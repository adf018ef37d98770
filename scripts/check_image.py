#!/usr/bin/env python3
"""Checks a library image before the build embeds it.

The image must be a 64-bit little-endian ELF shared object for the target's
machine; with --bass-table it must also export every BASS function of the
table; with --refuse-stand-in it must not be one of Sonarch's stand-ins (they
carry an ELF note, owner "Sonarch", type 1); with --page-size it must load on
devices of that page size (every LOAD segment aligned to a multiple of it:
Android 15 devices may have 16 KB pages). With --copy-to, a good image is
copied there. A bad one stops the build with a message that names the file
and the fault.
"""
import argparse
import os
import re
import shutil
import struct
import sys

MACHINES = {"aarch64": 183, "x86_64": 62}
ET_DYN = 3
SHT_DYNSYM = 11
SHT_NOTE = 7
PT_LOAD = 1
STAND_IN_NOTE = (b"Sonarch\0", 1)


def fail(path, fault):
    print(f"check_image: {path}: {fault}", file=sys.stderr)
    sys.exit(1)


def table_names(table):
    with open(table, encoding="utf-8") as f:
        text = f.read()
    return ["BASS_" + m for m in re.findall(r"^BASS_FUNCTION(?:_ADAPTED)?\(\s*[^,]+,\s*(\w+)", text, re.M)]


def section_headers(data):
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    return [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]


def exported_functions(data):
    """Names of the functions the image defines in its dynamic symbol table."""
    sections = section_headers(data)
    names = set()
    for _, sh_type, _, _, offset, size, link, _, _, entsize in sections:
        if sh_type != SHT_DYNSYM or entsize == 0:
            continue
        str_offset = sections[link][4]
        for pos in range(offset, offset + size, entsize):
            st_name, st_info, _, st_shndx = struct.unpack_from("<IBBH", data, pos)
            if st_shndx == 0 or (st_info & 0xF) != 2 or (st_info >> 4) not in (1, 2):
                continue  # undefined, not a function, or local
            end = data.index(b"\0", str_offset + st_name)
            names.add(data[str_offset + st_name:end].decode("ascii", "replace"))
    return names


def load_alignments(data):
    """p_align of each LOAD segment."""
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    alignments = []
    for i in range(phnum):
        p_type, _, _, _, _, _, _, p_align = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_LOAD:
            alignments.append(p_align)
    return alignments


def is_stand_in(data):
    """Whether a note section holds the stand-ins' note."""
    for _, sh_type, _, _, offset, size, _, _, _, _ in section_headers(data):
        if sh_type != SHT_NOTE:
            continue
        pos, end = offset, offset + size
        while pos + 12 <= end:
            namesz, descsz, note_type = struct.unpack_from("<III", data, pos)
            name = data[pos + 12:pos + 12 + namesz]
            if (name, note_type) == STAND_IN_NOTE:
                return True
            pos += 12 + (namesz + 3) // 4 * 4 + (descsz + 3) // 4 * 4
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("--bass-table")
    parser.add_argument("--refuse-stand-in", action="store_true")
    parser.add_argument("--page-size", type=int)
    parser.add_argument("--copy-to")
    parser.add_argument("image")
    args = parser.parse_args()

    try:
        with open(args.image, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(args.image, f"cannot be read ({e.strerror})")
    if len(data) < 64 or data[:4] != b"\x7fELF":
        fail(args.image, "not an ELF file")
    if data[4] != 2 or data[5] != 1:
        fail(args.image, "not a 64-bit little-endian ELF file")
    e_type, e_machine = struct.unpack_from("<HH", data, 16)
    if e_type != ET_DYN:
        fail(args.image, "not a shared object")
    if e_machine != MACHINES[args.machine]:
        found = next((k for k, v in MACHINES.items() if v == e_machine), f"machine {e_machine}")
        fail(args.image, f"built for {found}, not for {args.machine}")
    if args.bass_table:
        try:
            exported = exported_functions(data)
        except (struct.error, IndexError, ValueError):
            fail(args.image, "damaged section or symbol table")
        missing = [n for n in table_names(args.bass_table) if n not in exported]
        if missing:
            fail(args.image, f"lacks {len(missing)} BASS function(s): {' '.join(missing)}")
    if args.refuse_stand_in:
        try:
            stand_in = is_stand_in(data)
        except (struct.error, IndexError):
            fail(args.image, "damaged section table")
        if stand_in:
            fail(args.image, "a stand-in of Sonarch's, which plays nothing: an Android build "
                             "embeds it only with -DSONARCH_STAND_IN_IMAGES=ON")
    if args.page_size:
        try:
            alignments = load_alignments(data)
        except struct.error:
            fail(args.image, "damaged program header table")
        if not alignments:
            fail(args.image, "no LOAD segment")
        small = [a for a in alignments if a == 0 or a % args.page_size != 0]
        if small:
            kb = args.page_size // 1024
            fail(args.image, f"LOAD segments aligned to {min(small)} bytes, not to {kb} KB: it does "
                             f"not load on Android devices with {kb} KB pages. Take the vendor's "
                             f"build for {kb} KB pages (a current BASS 2.4 Android package, "
                             f"arm64-v8a), whose LOAD segments are aligned to {kb} KB or more")
    if args.copy_to:
        os.makedirs(os.path.dirname(os.path.abspath(args.copy_to)), exist_ok=True)
        shutil.copyfile(args.image, args.copy_to)


if __name__ == "__main__":
    main()
