#!/usr/bin/env python3
"""The loader's entry points under kivo-host, in the order the game calls them.

  mod_life.py SONARCH LIFE_A LIFE_B -- KIVO_HOST_COMMAND...

The mods are named b first: the order comes from their dependencies (b
needs a, a needs Sonarch). The lines the two mods print must be exactly the
expected ones, in order, and the mod that exports OnGameCrash is told that
kivo-host does not call it.
"""
import subprocess
import sys

EXPECTED = [
    "life a: OnModPreLoad",
    "life b: OnModPreLoad",
    "life a: OnInterfaceAdded b.pre",
    "life a: OnModLoad, finds b.pre",
    "life a: OnInterfaceAdded a.load",
    "life b: OnInterfaceAdded a.load",
    "life b: OnModLoad, finds a.pre",
    "life a: OnInterfaceAdded b.load",
    "life b: OnInterfaceAdded b.load",
    "life a: OnAllModsLoaded",
    "life b: OnAllModsLoaded",
    "life b: OnModUnload, BASS started",
    "life a: OnModUnload, BASS started",
]


def main():
    sonarch, life_a, life_b = sys.argv[1:4]
    host = sys.argv[sys.argv.index("--") + 1:]
    run = subprocess.run(host + ["--fast", life_b, life_a, sonarch], capture_output=True,
                         text=True, timeout=120)
    out = run.stdout + run.stderr
    said = [line for line in run.stdout.splitlines() if line.startswith("life ")]
    problems = []
    if run.returncode != 0:
        problems.append(f"kivo-host exited with {run.returncode}")
    if said != EXPECTED:
        problems.append("the mods said:\n  " + "\n  ".join(said))
    for id in ("a", "b"):
        warning = f"kivo-host: net.tavrix.test.life.{id} exports OnGameCrash, which kivo-host does not call"
        if warning not in run.stderr.splitlines():
            problems.append(f"no line: {warning}")
    if problems:
        sys.exit("; ".join(problems) + f"\n{out}")
    print("ok: " + ", ".join(EXPECTED))


if __name__ == "__main__":
    main()
