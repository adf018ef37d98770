#!/usr/bin/env python3
"""Checks of a built library file, read straight from its ELF structures.

  exports LIB LIST     the defined dynamic symbols are exactly those in LIST
  pages LIB            every LOAD segment is aligned to 16 KB and RELRO ends on
                       a 16 KB boundary (Android devices with 16 KB pages)
  images LIB BASS SSL  bassData and bass_sslData hold exactly the two files
  expect-refusal REGEX CMD...  CMD fails and says something matching REGEX
"""
import re
import struct
import subprocess
import sys

PAGE = 16384
PT_LOAD = 1
PT_GNU_RELRO = 0x6474E552
SHT_DYNSYM = 11


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        assert d[:4] == b"\x7fELF" and d[4] == 2 and d[5] == 1, f"{path}: not a 64-bit little-endian ELF file"
        phoff, shoff = struct.unpack_from("<QQ", d, 0x20)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", d, 0x36)
        self.segments = [struct.unpack_from("<IIQQQQQQ", d, phoff + i * phentsize) for i in range(phnum)]
        self.sections = [struct.unpack_from("<IIQQQQIIQQ", d, shoff + i * shentsize) for i in range(shnum)]

    def dynamic_symbols(self):
        """(name, value, size, bind, visibility, defined) of each dynamic symbol."""
        for sec in self.sections:
            if sec[1] != SHT_DYNSYM:
                continue
            offset, size, link, entsize = sec[4], sec[5], sec[6], sec[9]
            strtab = self.sections[link][4]
            for pos in range(offset + entsize, offset + size, entsize):
                st_name, st_info, st_other, st_shndx, value, sym_size = struct.unpack_from("<IBBHQQ", self.data, pos)
                end = self.data.index(b"\0", strtab + st_name)
                name = self.data[strtab + st_name:end].decode()
                yield name, value, sym_size, st_info >> 4, st_other & 3, st_shndx != 0

    def read(self, vaddr, size):
        for p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ in self.segments:
            if p_type == PT_LOAD and p_vaddr <= vaddr and vaddr + size <= p_vaddr + p_filesz:
                start = p_offset + vaddr - p_vaddr
                return self.data[start:start + size]
        raise ValueError(f"address {vaddr:#x} is not in a loaded segment")


def exports(lib, listing):
    with open(listing) as f:
        wanted = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    found = {name for name, _, _, bind, vis, defined in Elf(lib).dynamic_symbols()
             if defined and bind in (1, 2) and vis == 0 and name
             and not name.startswith("__odr_asan")}  # AddressSanitizer's own markers
    missing, stray = sorted(wanted - found), sorted(found - wanted)
    for name in missing:
        print(f"missing export: {name}")
    for name in stray:
        print(f"stray export: {name}")
    print(f"{len(found & wanted)} exports as listed, {len(missing)} missing, {len(stray)} stray")
    return not missing and not stray


def pages(lib):
    ok = True
    elf = Elf(lib)
    loads = [s for s in elf.segments if s[0] == PT_LOAD]
    for i, (_, _, offset, vaddr, _, _, _, align) in enumerate(loads):
        if align % PAGE or (vaddr - offset) % PAGE:
            print(f"LOAD segment {i} at {vaddr:#x} (offset {offset:#x}) is aligned to {align:#x}, not 16 KB")
            ok = False
    relro = [s for s in elf.segments if s[0] == PT_GNU_RELRO]
    for _, _, _, vaddr, _, _, memsz, _ in relro:
        if (vaddr + memsz) % PAGE:
            print(f"RELRO segment ends at {vaddr + memsz:#x}, not on a 16 KB boundary")
            ok = False
    print(f"{len(loads)} LOAD segments, {len(relro)} RELRO segment(s) checked")
    return ok and bool(loads)


def images(lib, bass, ssl):
    elf = Elf(lib)
    symbols = {name: (value, size) for name, value, size, _, _, defined in elf.dynamic_symbols() if defined}
    ok = True
    for name, path in (("bassData", bass), ("bass_sslData", ssl)):
        with open(path, "rb") as f:
            expected = f.read()
        value, size = symbols.get(name, (0, -1))
        if size != len(expected):
            print(f"{name}: {size} bytes, but {path} has {len(expected)}")
            ok = False
        elif elf.read(value, size) != expected:
            print(f"{name}: bytes differ from {path}")
            ok = False
        else:
            print(f"{name}: the {size} bytes of {path}")
    return ok


def expect_refusal(regex, *cmd):
    run = subprocess.run(cmd, capture_output=True, text=True)
    out = run.stdout + run.stderr
    print(out, end="")
    if run.returncode == 0:
        print("the command succeeded, but should have refused")
        return False
    if run.returncode < 0:
        print(f"the command died of signal {-run.returncode} instead of refusing")
        return False
    if not re.search(regex, out):
        print(f"the refusal does not say /{regex}/")
        return False
    return True


if __name__ == "__main__":
    checks = {"exports": exports, "pages": pages, "images": images, "expect-refusal": expect_refusal}
    sys.exit(0 if checks[sys.argv[1]](*sys.argv[2:]) else 1)
