#!/usr/bin/env python3
"""Runs the conformance mod beside Sonarch under kivo-host, as a player runs
it in the game, and fails unless the run holds against the host BASS.

  run_suite.py WORK_DIR MUST_PASS SONARCH CONFORMANCE [--only NAME]
               [--fifos | --no-folder | --file-limit BYTES] -- KIVO_HOST_COMMAND...

The log must hold one line per case and the summary, and end with the line
that says the run is complete; the report file in the mod folder must hold
the same lines. Every case of MUST_PASS (one "topic name" a line) must
appear and PASS or NOTE (or FAIL as a known difference of the host, which
its line names); no other case may FAIL; every NOTE must be the host's own answer.
With --only, the suite's configuration runs that topic or case alone, and
MUST_PASS is read for it alone.

With --fifos, FIFOs stand at the report's name and at a fixture's: the run
must not wait on them, must say in the log that it cannot write the
report, must SKIP the cases that need the fixture, and must leave the
FIFOs as they are. With --no-folder, a file stands where the fixtures'
folder would: every case that needs a fixture must SKIP, and the file
stay as it was. With --file-limit, a second run has that file size
limit: the report holds whole lines only, and the log says it is cut short.
"""
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys

COMPLETE = "The conformance run is complete."
KNOWN = "; a known difference of the host: "
NOT_HOSTS = ", not the host's answer ("


def main():
    args = sys.argv[1:sys.argv.index("--")]
    host = sys.argv[sys.argv.index("--") + 1:]
    only, fifos, limit = "", False, 0
    no_folder = "--no-folder" in args
    if no_folder:
        args.remove("--no-folder")
    if "--fifos" in args:
        fifos = True
        args.remove("--fifos")
    if "--file-limit" in args:
        limit = int(args[args.index("--file-limit") + 1])
        del args[args.index("--file-limit"):args.index("--file-limit") + 2]
    if "--only" in args:
        only = args[args.index("--only") + 1]
        del args[args.index("--only"):args.index("--only") + 2]
    work, must_pass_file, sonarch, conformance = args
    shutil.rmtree(work, ignore_errors=True)
    mod_dir, config_dir = os.path.join(work, "mods"), os.path.join(work, "config")
    os.makedirs(mod_dir)
    os.makedirs(config_dir)
    if only:
        with open(os.path.join(config_dir, "SonarchConformance.ini"), "w") as f:
            f.write(f"[suite]\nonly = {only}\n")
    command = host + ["--mod-dir", mod_dir, "--config-dir", config_dir, sonarch, conformance]
    report_path = os.path.join(mod_dir, "SonarchConformance.txt")
    fixture_fifo = os.path.join(mod_dir, "SonarchConformance.files", "info.wav")
    folder = os.path.join(mod_dir, "SonarchConformance.files")
    if no_folder:
        with open(folder, "w") as f:
            f.write("a player's file\n")
    if fifos:
        os.mkfifo(report_path)
        os.makedirs(os.path.dirname(fixture_fifo))
        os.mkfifo(fixture_fifo)
    limited = None
    if limit:
        # A first run installs BASS, so that the limited one writes the report alone.
        subprocess.run(command, capture_output=True, timeout=600)

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    run = subprocess.run(command, capture_output=True, text=True, timeout=120 if fifos else 600,
                         preexec_fn=limited)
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
    passing = ("PASS", "NOTE", "KNOWN", "SKIP") if fifos or no_folder else ("PASS", "NOTE", "KNOWN")
    missing = [m for m in must if verdicts.get(m) not in passing]
    if missing:
        problems.append("cases that must pass did not: " +
                        ", ".join(f"{m} ({verdicts.get(m, 'absent')})" for m in missing))
    if failed:
        problems.append(f"{len(failed)} cases failed:\n  " + "\n  ".join(failed))
    unplaced = [line for line in failed + known
                if not re.search(r"FAILED at (cases/)?[\w.]+\.cpp:\d+: ", line)]
    if unplaced:
        problems.append("failed checks without their file and line:\n  " + "\n  ".join(unplaced))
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
    body = cases + summary + [COMPLETE]
    if fifos:
        problems += check_fifos(logged, cases, report_path, fixture_fifo)
    elif not os.path.exists(report_path):
        problems.append("no report file")
    else:
        with open(report_path) as f:
            text = f.read()
        report = text.splitlines()
        # The log cuts a line at 767 characters; the report keeps it whole.
        cut = limit and len(report) < len(body) + 1
        if cut:
            if not any(re.match(r"The report .* holds only its first \d+ lines", line)
                       for line in logged):
                problems.append("the report is cut short and the log does not say so")
            if text and not text.endswith("\n") or len(text) > limit:
                problems.append("the report ends in part of a line")
        elif limit:
            problems.append(f"the report was not cut short at {limit} bytes")
        if (len(report) != len(body) + 1 and not cut) or any(
                not whole.startswith(cut_line) or (whole != cut_line and len(cut_line) < 767)
                for whole, cut_line in zip(report[1:], body)):
            problems.append("the report differs from the log")
        if no_folder:
            with open(folder) as f:
                if f.read() != "a player's file\n":
                    problems.append("the file at the fixtures' folder's name was changed")
            if not [line for line in cases if "takes no new file" in line] or [
                    line for line in cases
                    if line.startswith(("PASS ", "NOTE ")) and " tags " in f" {line}"]:
                problems.append("the cases that need a fixture did not all SKIP")
        elif os.path.exists(folder):
            problems.append("the fixtures were left behind")
    if problems:
        sys.exit("\n".join(problems) + f"\n--- kivo-host said:\n{out}")
    print(f"ok: {len(cases)} cases, {count['PASS']} passed, {count['NOTE']} noted as the host "
          f"answers, {count['SKIP']} skipped, {len(known)} known differences of the host")
    for line in known:
        print("  " + line)
    # Some differences show only at times (under load, say): once one never
    # shows, its mark goes.
    for line in mended:
        print("  held this time: " + line)


def check_fifos(logged, cases, report_path, fixture_fifo):
    problems = []
    if not any(line.startswith("Cannot write ") for line in logged):
        problems.append("the log does not say that the report cannot be written")
    for path in (report_path, fixture_fifo):
        if not stat.S_ISFIFO(os.lstat(path).st_mode):
            problems.append(f"{path} is no longer the FIFO it was")
    left = os.listdir(os.path.dirname(fixture_fifo))
    if left != ["info.wav"]:
        problems.append(f"the fixture folder holds {left}")
    skipped = [line for line in cases if line.startswith("SKIP ") and "takes no new file" in line]
    if not skipped:
        problems.append("no case that needs the fixture was skipped")
    return problems


if __name__ == "__main__":
    main()
