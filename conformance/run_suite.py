#!/usr/bin/env python3
"""Runs the conformance mod beside Sonarch under kivo-host, as a player runs
it in the game, and fails unless the run holds against the host BASS.

  run_suite.py WORK_DIR MUST_PASS SONARCH CONFORMANCE [--only NAME] -- KIVO_HOST_COMMAND...

The log must hold one line per case and the summary, and end with the line
that says the run is complete; the report file in the mod folder must hold
the same lines. Every case of MUST_PASS (one "topic name" a line) must
appear and PASS or NOTE (or FAIL as a known difference of the host, which
its line names); no other case may FAIL; every NOTE must be the host's own answer.
With --only, the suite's configuration runs that topic or case alone, and
MUST_PASS is read for it alone.
"""
import os
import re
import shutil
import subprocess
import sys

COMPLETE = "The conformance run is complete."
KNOWN = "; a known difference of the host: "
NOT_HOSTS = ", not the host's answer ("


def main():
    args = sys.argv[1:sys.argv.index("--")]
    host = sys.argv[sys.argv.index("--") + 1:]
    only = ""
    if "--only" in args:
        only = args[args.index("--only") + 1]
        args = args[:args.index("--only")]
    work, must_pass_file, sonarch, conformance = args
    shutil.rmtree(work, ignore_errors=True)
    mod_dir, config_dir = os.path.join(work, "mods"), os.path.join(work, "config")
    os.makedirs(mod_dir)
    os.makedirs(config_dir)
    if only:
        with open(os.path.join(config_dir, "SonarchConformance.ini"), "w") as f:
            f.write(f"[suite]\nonly = {only}\n")
    run = subprocess.run(host + ["--mod-dir", mod_dir, "--config-dir", config_dir,
                                 sonarch, conformance],
                         capture_output=True, text=True, timeout=600)
    out = run.stdout + run.stderr
    problems = []
    if run.returncode != 0:
        problems.append(f"kivo-host exited with {run.returncode}")
    # Debian's log library: tag, priority letter, date, time, process, thread, text.
    logged = re.findall(r"^SonarchConformance [IWE] \S+ \S+ +\d+ +\d+ (.*)$", run.stderr, re.M)
    cases = [line for line in logged if re.match(r"(PASS|FAIL|NOTE|SKIP) ", line)]
    verdicts = {}
    for line in cases:
        verdict, topic, name = line.split(" ", 3)[:3]
        verdicts[f"{topic} {name.rstrip(':')}"] = "KNOWN" if KNOWN in line else verdict
    failed = [line for line in cases if line.startswith("FAIL ") and KNOWN not in line]
    known = [line for line in cases if line.startswith("FAIL ") and KNOWN in line]
    mended = [line for line in cases if not line.startswith("FAIL ") and KNOWN in line]
    not_hosts = [line for line in cases if line.startswith("NOTE ") and NOT_HOSTS in line]
    summary = [line for line in logged if re.match(r"\d+ cases: ", line)]
    if not cases:
        problems.append("no case ran")
    with open(must_pass_file) as f:
        must = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    if only:
        must = [m for m in must if m.split(" ")[0] == only or m.replace(" ", ".") == only]
    missing = [m for m in must if verdicts.get(m) not in ("PASS", "NOTE", "KNOWN")]
    if missing:
        problems.append("cases that must pass did not: " +
                        ", ".join(f"{m} ({verdicts.get(m, 'absent')})" for m in missing))
    if failed:
        problems.append(f"{len(failed)} cases failed:\n  " + "\n  ".join(failed))
    if mended:
        problems.append("known differences of the host that hold now (take their mark away):\n  " +
                        "\n  ".join(mended))
    if not_hosts:
        problems.append(f"{len(not_hosts)} notes are not the host's answer:\n  " +
                        "\n  ".join(not_hosts))
    count = {v: sum(1 for line in cases if line.startswith(v + " "))
             for v in ("PASS", "FAIL", "NOTE", "SKIP")}
    expected = (f"{len(cases)} cases: {count['PASS']} passed, {count['FAIL']} failed, "
                f"{count['NOTE']} noted, {count['SKIP']} skipped")
    if summary != [expected]:
        problems.append(f"the summary is {summary}, not {expected!r}")
    if COMPLETE not in logged:
        problems.append("the run did not say it is complete")
    report_path = os.path.join(mod_dir, "SonarchConformance.txt")
    if not os.path.exists(report_path):
        problems.append("no report file")
    else:
        with open(report_path) as f:
            report = f.read().splitlines()
        # The log cuts a line at 767 characters; the report keeps it whole.
        body = cases + summary + [COMPLETE]
        if len(report) != len(body) + 1 or any(
                not whole.startswith(cut) or (whole != cut and len(cut) < 767)
                for whole, cut in zip(report[1:], body)):
            problems.append("the report differs from the log")
    if os.path.exists(os.path.join(mod_dir, "SonarchConformance.files")):
        problems.append("the fixtures were left behind")
    if problems:
        sys.exit("\n".join(problems) + f"\n--- kivo-host said:\n{out}")
    print(f"ok: {len(cases)} cases, {count['PASS']} passed, {count['NOTE']} noted as the host "
          f"answers, {count['SKIP']} skipped, {len(known)} known differences of the host")
    for line in known:
        print("  " + line)


if __name__ == "__main__":
    main()
