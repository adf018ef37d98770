#!/usr/bin/env python3
"""Makes the function reference, doc/bass-functions.md, from the table of
functions and one text per function, and checks it.

  make_reference.py DEF TEXTS HEADER CASES_DIR OUT    write OUT
  make_reference.py --check DEF HEADER CASES_DIR OUT  check a written OUT

DEF is bass_functions.def, TEXTS functions.txt (beside this script), HEADER
bass_types.h, CASES_DIR the conformance cases. Each text is a block that
starts with "@Name" (the function without BASS_) and holds the fields
"returns:", "errors:" (BASS_ERROR_ names without the prefix, or "none"),
"host:", "choice:" (optional: where the host differs from BASS or chooses)
and "cases:" (topic/name of conformance cases, or "none"); a field goes on
over the lines that follow it, indented. The signature comes from the
table, each error's number from the header, so neither is written twice.
Writing fails, naming the fault, when a function has no text or two, a
text names no function of the table, an error is not in the header or a
case is not among the conformance cases. --check reads a written reference
back: every function of the table once, each error code it names defined
in the header with that number, each case it names a case.
"""
import glob
import re
import sys

FIELDS = ("returns", "errors", "host", "choice", "cases")


def rows(def_file):
    """(result, name, BASS's parameters) of each row, in the table's order."""
    with open(def_file, encoding="utf-8") as f:
        text = re.sub(r"//[^\n]*", "", f.read())
    found = []
    for m in re.finditer(r"BASS_FUNCTION(_ADAPTED)?\(", text):
        depth, at = 1, m.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        args, depth, start = [], 0, m.end()
        for i in range(m.end(), at - 1):
            c = text[i]
            depth += {"(": 1, ")": -1}.get(c, 0)
            if c == "," and depth == 0:
                args.append(text[start:i].strip())
                start = i + 1
        args.append(text[start:at - 1].strip())
        params = args[4] if m.group(1) else args[2]
        found.append((args[0], args[1], " ".join(params.split())))
    return found


def errors(header):
    with open(header, encoding="utf-8") as f:
        return {m[0]: int(m[1]) for m in re.findall(r"#define BASS_ERROR_(\w+) \(?(-?\d+)\)?", f.read())}


def cases(cases_dir):
    found = set()
    for path in glob.glob(f"{cases_dir}/*.cpp"):
        with open(path, encoding="utf-8") as f:
            found.update(f"{t}/{n}" for t, n in re.findall(r"CONFORMANCE_CASE\((\w+), (\w+)\)", f.read()))
    return found


def texts(texts_file):
    blocks, name, field = {}, None, None
    with open(texts_file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("@"):
                name, field = line[1:].strip(), None
                if name in blocks:
                    sys.exit(f"{texts_file}:{number}: a second text for {name}")
                blocks[name] = {}
            elif line.startswith(" ") and field:
                blocks[name][field] += " " + line.strip()
            else:
                field, _, value = line.partition(":")
                if name is None or field not in FIELDS:
                    sys.exit(f"{texts_file}:{number}: not a field of a function's text: {line}")
                blocks[name][field] = value.strip()
    return blocks


def anchor(name):
    return "bass_" + name.lower()


def write(def_file, texts_file, header, cases_dir, out):
    table, codes, known, blocks = rows(def_file), errors(header), cases(cases_dir), texts(texts_file)
    faults = [f"no text for BASS_{n}" for _, n, _ in table if n not in blocks]
    faults += [f"a text for BASS_{n}, which the table lacks" for n in blocks if n not in {r[1] for r in table}]
    lines = ["# The BASS functions, one by one\n\n",
             "Every function that Sonarch offers, as `bass/bass.h` declares it (a `BASS_`\n",
             "variable, called as the function) and as the \"BASS\" interface has it (the\n",
             "name without `BASS_`). Each entry gives the signature, what the function\n",
             "answers, its errors (`BASS_ErrorGetCode` after a failure), what the host\n",
             "BASS of the PC kit does, where that is the host's choice or differs from\n",
             "BASS, and the cases of the conformance mod that check it (by topic and\n",
             "name, as its lines print them). This file is made from Sonarch's table of\n",
             "functions, so it lists each of them once.\n\n"]
    lines += [f"[`BASS_{n}`](#{anchor(n)})" + (" ·\n" if k + 1 < len(table) else "\n\n")
              for k, (_, n, _) in enumerate(table)]
    for result, name, params in table:
        block = blocks.get(name, {})
        missing = [f for f in FIELDS if f != "choice" and f not in block]
        if missing:
            faults.append(f"BASS_{name}'s text lacks {', '.join(missing)}")
            continue
        lines.append(f"## BASS_{name}\n\n```c\n{result} BASS_{name}{params};\n```\n\n")
        lines.append(f"**Returns:** {block['returns']}\n\n")
        names = block["errors"].split()
        if names == ["none"]:
            lines.append("**Errors:** none: it does not fail.\n\n")
        else:
            unknown = [e for e in names if e not in codes]
            faults += [f"BASS_{name}: BASS_ERROR_{e} is not in the header" for e in unknown]
            listed = ", ".join(f"`BASS_ERROR_{e}` ({codes.get(e, '?')})" for e in names)
            lines.append(f"**Errors:** {listed}.\n\n")
        lines.append(f"**The host BASS:** {block['host']}\n\n")
        if "choice" in block:
            lines.append(f"**Differs or chooses:** {block['choice']}\n\n")
        named = block["cases"].split()
        if named == ["none"]:
            lines.append("**Checked by:** no conformance case yet.\n\n")
        else:
            faults += [f"BASS_{name}: no conformance case {c}" for c in named if c not in known]
            lines.append("**Checked by:** " + ", ".join(f"`{c}`" for c in named) + ".\n\n")
    if faults:
        sys.exit("\n".join(f"{texts_file}: {fault}" for fault in faults))
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(lines)


def check(def_file, header, cases_dir, out):
    with open(out, encoding="utf-8") as f:
        text = f.read()
    table, codes, known = rows(def_file), errors(header), cases(cases_dir)
    headings = re.findall(r"^## BASS_(\w+)$", text, re.M)
    faults = []
    if headings != [n for _, n, _ in table]:
        faults.append(f"{len(headings)} entries, not the table's {len(table)} in its order")
    for entry in re.split(r"^## ", text, flags=re.M)[1:]:
        name = entry.split("\n", 1)[0]
        for error, number in re.findall(r"`BASS_ERROR_(\w+)` \((-?\d+)\)", entry):
            if codes.get(error) != int(number):
                faults.append(f"{name}: BASS_ERROR_{error} ({number}) is not the header's")
        checked = re.search(r"\*\*Checked by:\*\* (.*)", entry)
        for case in re.findall(r"`(\w+/\w+)`", checked.group(1) if checked else ""):
            if case not in known:
                faults.append(f"{name}: no conformance case {case}")
        if not checked or "**Returns:**" not in entry or "**Errors:**" not in entry:
            faults.append(f"{name}: lacks what it returns, its errors or its cases")
    for fault in faults:
        print(f"{out}: {fault}")
    print(f"{len(headings)} functions, {len(faults)} faults")
    return not faults


if __name__ == "__main__":
    if sys.argv[1] == "--check":
        sys.exit(0 if check(*sys.argv[2:]) else 1)
    write(*sys.argv[1:])
