#!/usr/bin/env python3
"""What each BASS:: operation of an AArch64 libSonarch64.so costs, read off
its disassembly.

  forwarding_cost.py LIB TABLE [--objdump PROGRAM]

For each row of TABLE (bass_functions.def), in table order: the operation's
instructions, how many of them are argument moves (a move or conversion of
an argument's value, also through a scratch register, or a constant filled
into an argument register), whether it builds a frame or calls and returns,
and the rest. Then the worst case. Fails when an
operation builds a frame, calls, or has more than GOAL instructions beyond
its argument moves (address, load, null test, branch, and the branch to the
zero result).
"""
import argparse
import re
import subprocess
import sys

GOAL = 5
EM_AARCH64 = 183
MOVES = {"mov", "movz", "and", "uxtb", "uxth", "sxtw", "ubfx", "fmov"}
CALLS = {"bl", "blr", "blraa", "blrab"}


def table_rows(table):
    with open(table, encoding="utf-8") as f:
        return re.findall(r"^BASS_FUNCTION(?:_ADAPTED)?\(\s*[^,]+,\s*(\w+)", f.read(), re.M)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def operation_symbols(objdump, lib):
    """mangled name -> (address, size) of every defined dynamic function BASS::..."""
    symbols = {}
    for line in run(objdump, "-T", lib).splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[-1].startswith("_ZN4BASS") and "DF" in fields and ".text" in fields:
            symbols[fields[-1]] = (int(fields[0], 16), int(fields[-3], 16))
    return symbols


def instructions(objdump, lib):
    """address -> (mnemonic, operands) for every instruction of .text."""
    found = {}
    for line in run(objdump, "-d", "--no-show-raw-insn", "-j", ".text", lib).splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            found[int(m.group(1), 16)] = (m.group(2), m.group(3).split("//")[0].strip())
    return found


def register(operand):
    """'r3' for x3/w3, 'v2' for s2/d2/v2, None for anything else."""
    m = re.match(r"^([wx]|[sdqv])(\d+)\b", operand.strip())
    if not m:
        return None
    return ("r" if m.group(1) in "wx" else "v") + m.group(2)


def count_argument_moves(body):
    """Follows the argument values from the registers they arrive in (x1-x7
    after the object pointer, v0-v7) through the body, in order."""
    holding = {f"r{i}" for i in range(1, 8)} | {f"v{i}" for i in range(8)}
    moves = 0
    for mnemonic, operands in body:
        parts = [p.strip() for p in operands.split(",")]
        destination = register(parts[0]) if parts else None
        if destination is None:
            continue
        sources = [register(p) for p in parts[1:]]
        constant = mnemonic in MOVES and all(p.startswith("#") or p in ("xzr", "wzr") for p in parts[1:])
        if mnemonic in MOVES and any(r in holding for r in sources):
            moves += 1
            holding.add(destination)
        elif constant and destination in {f"r{i}" for i in range(8)}:
            moves += 1  # fills a parameter that the operation leaves out
            holding.add(destination)
        else:
            holding.discard(destination)
    return moves


def builds_frame(mnemonic, operands):
    """Stack pointer, frame pointer or link register in use: a frame of some kind."""
    return mnemonic in ("paciasp", "pacibsp") or bool(re.search(r"\b(sp|[wx]29|[wx]30)\b", operands))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("lib")
    parser.add_argument("table")
    parser.add_argument("--objdump", default="aarch64-linux-gnu-objdump")
    args = parser.parse_args()

    with open(args.lib, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF" or int.from_bytes(header[18:20], "little") != EM_AARCH64:
        sys.exit(f"{args.lib}: not an AArch64 ELF file")

    symbols = operation_symbols(args.objdump, args.lib)
    code = instructions(args.objdump, args.lib)
    ok = True
    worst = None
    print(f"{'#':>3} {'operation':<24} {'instr':>5} {'args':>4} {'other':>5}  frame/call")
    for k, row in enumerate(table_rows(args.table), start=1):
        prefix = f"_ZN4BASS{len(row)}{row}E"
        names = [name for name in symbols if name.startswith(prefix)]
        if len(names) != 1:
            print(f"{k:>3} BASS::{row}: {len(names)} exported definitions")
            ok = False
            continue
        address, size = symbols[names[0]]
        body = [code.get(a, ("?", "")) for a in range(address, address + size, 4)]
        moves = count_argument_moves(body)
        frame = any(builds_frame(m, o) for m, o in body)
        calls = any(m in CALLS for m, _ in body)
        other = len(body) - moves
        bad = frame or calls or other > GOAL or ("?", "") in body
        ok = ok and not bad
        flags = "frame" if frame else "call" if calls else "no"
        print(f"{k:>3} {row:<24} {len(body):>5} {moves:>4} {other:>5}  {flags}{'  <-- over the goal' if bad else ''}")
        if worst is None or other > worst[0]:
            worst = (other, row, len(body), moves)
    if worst:
        other, row, total, moves = worst
        print(f"worst case: {other} instructions beyond argument moves (goal {GOAL}), "
              f"first in BASS::{row}: {total} instructions, {moves} argument moves")
    print("every operation: no frame, no call, within the goal" if ok else "GOAL NOT MET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
