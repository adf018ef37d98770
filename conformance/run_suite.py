#!/usr/bin/env python3
"""Runs the conformance mod beside Sonarch under kivo-host, as a player runs
it in the game, and fails unless every case passed.

  run_suite.py WORK_DIR SONARCH CONFORMANCE -- KIVO_HOST_COMMAND...

The log must hold one PASS line per case and the summary; the report file in
the mod folder must hold the same lines as the log.
"""
import os
import re
import shutil
import subprocess
import sys


def main():
    work, sonarch, conformance = sys.argv[1:4]
    host = sys.argv[sys.argv.index("--") + 1:]
    shutil.rmtree(work, ignore_errors=True)
    mod_dir, config_dir = os.path.join(work, "mods"), os.path.join(work, "config")
    os.makedirs(mod_dir)
    os.makedirs(config_dir)
    run = subprocess.run(host + ["--mod-dir", mod_dir, "--config-dir", config_dir,
                                 sonarch, conformance],
                         capture_output=True, text=True, timeout=600)
    out = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"kivo-host exited with {run.returncode}")
    # Debian's log library: tag, priority letter, date, time, process, thread, text.
    logged = re.findall(r"^SonarchConformance [IWE] \S+ \S+ +\d+ +\d+ (.*)$", run.stderr, re.M)
    cases = [line for line in logged if re.match(r"(PASS|FAIL) ", line)]
    failed = [line for line in cases if line.startswith("FAIL ")]
    summary = [line for line in logged if re.match(r"\d+ cases: ", line)]
    if not cases:
        problems.append("no case ran")
    if failed:
        problems.append(f"{len(failed)} cases failed:\n  " + "\n  ".join(failed))
    if summary != [f"{len(cases)} cases: {len(cases) - len(failed)} passed, {len(failed)} failed"]:
        problems.append(f"the summary is {summary}")
    report_path = os.path.join(mod_dir, "SonarchConformance.txt")
    if not os.path.exists(report_path):
        problems.append("no report file")
    else:
        with open(report_path) as f:
            report = f.read().splitlines()
        # The log cuts a line at 767 characters; the report keeps it whole.
        if len(report) != len(cases) + len(summary) + 1 or any(
                not whole.startswith(cut) or (whole != cut and len(cut) < 767)
                for whole, cut in zip(report[1:], cases + summary)):
            problems.append("the report differs from the log")
    if os.path.exists(os.path.join(mod_dir, "SonarchConformance.files")):
        problems.append("the fixtures were left behind")
    if problems:
        sys.exit("\n".join(problems) + f"\n--- kivo-host said:\n{out}")
    print(f"ok: {len(cases)} cases passed")


if __name__ == "__main__":
    main()
