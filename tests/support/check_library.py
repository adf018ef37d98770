#!/usr/bin/env python3
"""Checks of a built library file, read straight from its ELF structures.

  exports LIB LIST [TABLE]  the defined dynamic symbols are exactly those in
                       LIST ("MACHINE: name" lines count on that machine
                       only); with TABLE (bass_functions.def) also, per row,
                       the entry BASS_<name> and one method BASS::<name>
  self-bound LIB       no dynamic relocation names a symbol that LIB defines:
                       its references to its own variables, functions and
                       vtables are bound when it is linked
  pages LIB            every LOAD segment is aligned to 16 KB and RELRO ends on
                       a 16 KB boundary (Android devices with 16 KB pages)
  images LIB BASS SSL  bassData and bass_sslData hold exactly the two files
  stripped LIB DEBUG   LIB has no symbol table and no debug information, and
                       its .gnu_debuglink names DEBUG (its file name and
                       CRC), which holds the symbol table
  notice LICENSE DIR [NAME...]  every library that an ELF file under DIR
                       names in its DT_NEEDED entries is named in LICENSE (by
                       its name up to ".so"), is a file under DIR itself, or
                       is one of the NAMEs (run-times of a sanitized build,
                       which no release carries)
  expect-refusal REGEX CMD...  CMD fails and says something matching REGEX
  expect-output REGEX... -- CMD...  CMD succeeds and says something matching
                       each REGEX
"""
import os
import re
import struct
import subprocess
import sys
import zlib

PAGE = 16384
PT_LOAD = 1
PT_GNU_RELRO = 0x6474E552
SHT_SYMTAB = 2
SHT_RELA = 4
SHT_DYNAMIC = 6
SHT_DYNSYM = 11
DT_NEEDED = 1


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

    def named_sections(self):
        """(name, section) of each section."""
        shstrndx, = struct.unpack_from("<H", self.data, 0x3E)
        names = self.sections[shstrndx][4]
        for sec in self.sections:
            end = self.data.index(b"\0", names + sec[0])
            yield self.data[names + sec[0]:end].decode(), sec

    def dynamic_symbols(self):
        """(name, value, size, bind, visibility, defined) of each dynamic symbol."""
        for sec in self.sections:
            if sec[1] == SHT_DYNSYM:
                yield from self._symbols(sec)

    def _symbols(self, sec):
        offset, size, link, entsize = sec[4], sec[5], sec[6], sec[9]
        strtab = self.sections[link][4]
        for pos in range(offset + entsize, offset + size, entsize):
            st_name, st_info, st_other, st_shndx, value, sym_size = struct.unpack_from("<IBBHQQ", self.data, pos)
            end = self.data.index(b"\0", strtab + st_name)
            name = self.data[strtab + st_name:end].decode()
            yield name, value, sym_size, st_info >> 4, st_other & 3, st_shndx != 0

    def dynamic_relocation_symbols(self):
        """(name, defined) of the symbol of each dynamic relocation that names one."""
        for sec in self.sections:
            if sec[1] != SHT_RELA or self.sections[sec[6]][1] != SHT_DYNSYM:
                continue
            # Index 0 is the null symbol, which _symbols leaves out.
            symbols = [None, *self._symbols(self.sections[sec[6]])]
            offset, size, entsize = sec[4], sec[5], sec[9]
            for pos in range(offset, offset + size, entsize):
                index = struct.unpack_from("<Q", self.data, pos + 8)[0] >> 32
                if index:
                    name, _, _, _, _, defined = symbols[index]
                    yield name, defined

    def needed(self):
        """The names of the DT_NEEDED entries of the dynamic section."""
        for sec in self.sections:
            if sec[1] != SHT_DYNAMIC:
                continue
            strtab = self.sections[sec[6]][4]
            for pos in range(sec[4], sec[4] + sec[5], 16):
                tag, value = struct.unpack_from("<qQ", self.data, pos)
                if tag == DT_NEEDED:
                    end = self.data.index(b"\0", strtab + value)
                    yield self.data[strtab + value:end].decode()

    def read(self, vaddr, size):
        for p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ in self.segments:
            if p_type == PT_LOAD and p_vaddr <= vaddr and vaddr + size <= p_vaddr + p_filesz:
                start = p_offset + vaddr - p_vaddr
                return self.data[start:start + size]
        raise ValueError(f"address {vaddr:#x} is not in a loaded segment")


def bass_rows(table):
    with open(table, encoding="utf-8") as f:
        return re.findall(r"^BASS_FUNCTION(?:_ADAPTED)?\(\s*[^,]+,\s*(\w+)", f.read(), re.M)


MACHINES = {62: "x86_64", 183: "aarch64"}


def exports(lib, listing, table=None):
    elf = Elf(lib)
    machine = MACHINES.get(struct.unpack_from("<H", elf.data, 0x12)[0])
    wanted = set()
    with open(listing) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            # "MACHINE: name" is a name only that machine's build exports (its
            # mangling of va_list differs).
            only, sep, name = line.partition(": ")
            if not sep:
                wanted.add(line)
            elif only == machine:
                wanted.add(name)
    found = {name for name, _, _, bind, vis, defined in elf.dynamic_symbols()
             if defined and bind in (1, 2) and vis == 0 and name
             and not name.startswith("__odr_asan")}  # AddressSanitizer's own markers
    for row in bass_rows(table) if table else []:
        wanted.add("BASS_" + row)
        # Exactly one method per row; its parameter types are the compiler's, from the same table.
        prefix = f"_ZN4BASS{len(row)}{row}E"
        methods = [name for name in found if name.startswith(prefix)]
        wanted.update(methods if len(methods) == 1 else [prefix + "..."])
    missing, stray = sorted(wanted - found), sorted(found - wanted)
    for name in missing:
        print(f"missing export: {name}")
    for name in stray:
        print(f"stray export: {name}")
    print(f"{len(found & wanted)} exports as listed, {len(missing)} missing, {len(stray)} stray")
    return not missing and not stray


def self_bound(lib):
    own = sorted({name for name, defined in Elf(lib).dynamic_relocation_symbols() if defined})
    for name in own:
        print(f"a dynamic relocation names the library's own {name}")
    print(f"{len(own)} of the library's own symbols named by dynamic relocations")
    return not own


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


def stripped(lib, debug):
    ok = True
    sections = dict(Elf(lib).named_sections())
    for name, sec in sections.items():
        if sec[1] == SHT_SYMTAB or name.startswith(".debug_"):
            print(f"{lib} still has {name}")
            ok = False
    link = sections.get(".gnu_debuglink")
    if link is None:
        print(f"{lib} has no .gnu_debuglink")
        return False
    data = Elf(lib).data[link[4]:link[4] + link[5]]
    name = data[:data.index(b"\0")].decode()
    crc, = struct.unpack_from("<I", data, len(data) - 4)
    with open(debug, "rb") as f:
        debug_crc = zlib.crc32(f.read())
    if name != os.path.basename(debug) or crc != debug_crc:
        print(f".gnu_debuglink names {name} (CRC {crc:#x}), not {os.path.basename(debug)} (CRC {debug_crc:#x})")
        ok = False
    if not any(sec[1] == SHT_SYMTAB for sec in Elf(debug).sections):
        print(f"{debug} has no symbol table")
        ok = False
    print(f"{lib}: stripped, its symbols in {name}")
    return ok


def notice(licence, folder, *unshipped):
    with open(licence, encoding="utf-8") as f:
        text = f.read()
    binaries = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    binaries.append(path)
    own = {os.path.basename(path) for path in binaries}
    ok = bool(binaries)
    if not ok:
        print(f"{folder} holds no ELF file")
    for path in sorted(binaries):
        for needed in Elf(path).needed():
            stem = needed.split(".so")[0]
            if needed not in own and stem not in unshipped and not re.search(rf"(?<![\w-]){re.escape(stem)}(?![\w-])", text):
                print(f"{path} links {needed}, which {licence} does not name")
                ok = False
    print(f"{len(binaries)} binaries under {folder}: every library they link is named in {licence}" if ok else "")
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


def expect_output(*args):
    split = args.index("--")
    regexes, cmd = args[:split], args[split + 1:]
    run = subprocess.run(cmd, capture_output=True, text=True)
    out = run.stdout + run.stderr
    print(out, end="")
    ok = run.returncode == 0
    if not ok:
        print(f"the command failed with status {run.returncode}")
    for regex in regexes:
        if not re.search(regex, out, re.M):
            print(f"the output does not say /{regex}/")
            ok = False
    return ok


if __name__ == "__main__":
    checks = {"exports": exports, "self-bound": self_bound, "pages": pages, "images": images, "stripped": stripped, "notice": notice, "expect-refusal": expect_refusal,
              "expect-output": expect_output}
    sys.exit(0 if checks[sys.argv[1]](*sys.argv[2:]) else 1)
