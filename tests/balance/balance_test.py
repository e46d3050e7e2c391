#!/usr/bin/python3
"""The balance report for two seeds and ten simulated minutes: made, its plots are pictures
that open, and a second report from the same seeds is the same, byte for byte. Bad arguments
stop it with one line; a stop signal ends every process it started and removes its scratch.

    balance_test.py --melvane BINARY --out SCRATCH
"""

import argparse
import filecmp
import os
import shutil
import signal
import subprocess
import sys
import time

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLOTS = ("coins.png", "level.png", "bee.png")


def make(melvane, out):
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(ROOT, "scripts", "balance"), "--hours", str(10 / 60),
                    "--seeds", "2", "--videos", "yes", "--out", out, "--melvane", melvane],
                   check=True, stdout=subprocess.DEVNULL)


def bad_arguments(melvane, out):
    """Each bad argument: status 2 and one line naming it, nothing started."""
    failures = []
    a_file = os.path.join(out, "a-file")
    open(a_file, "w").close()
    open_folder = os.path.join(out, "open-folder")
    os.makedirs(open_folder, exist_ok=True)
    os.chmod(open_folder, 0o777)
    for args, needed in ((["--hours", "nan"], "--hours"), (["--hours", "inf"], "--hours"),
                         (["--hours", "0"], "--hours"), (["--seeds", "0"], "--seeds"),
                         (["--out", a_file], "is not a folder"),
                         (["--out", open_folder], "may be written by other users"),
                         (["--scratch", a_file], "is not a folder"),
                         (["--melvane", a_file], "is not a program")):
        if "--melvane" not in args:
            args = args + ["--melvane", melvane]
        run = subprocess.run([os.path.join(ROOT, "scripts", "balance")] + args,
                             capture_output=True, text=True, timeout=60)
        lines = run.stderr.splitlines()
        if run.returncode != 2 or len(lines) != 1 or needed not in lines[0]:
            failures.append("%s: status %d, %r" % (" ".join(args), run.returncode, run.stderr))
    return failures


def planted(melvane, out):
    """Links and a fifo at the report's names: replaced by the report's own files, and the
    files they point at are left as they were."""
    folder = os.path.join(out, "planted")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    saved = os.path.join(out, "savedgamedata.plist")
    with open(saved, "w") as f:
        f.write("the player's saved game")
    os.symlink(saved, os.path.join(folder, "report.html"))
    os.symlink(saved, os.path.join(folder, "coins.png"))
    os.mkfifo(os.path.join(folder, "timing.txt"))
    subprocess.run([os.path.join(ROOT, "scripts", "balance"), "--hours", str(1 / 60),
                    "--seeds", "1", "--out", folder, "--melvane", melvane],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    failures = []
    if open(saved).read() != "the player's saved game":
        failures.append("a link at a report name was written through")
    for name in ("report.html", "coins.png", "timing.txt"):
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            failures.append("%s is not the report's own file" % name)
    return failures


def games_under(scratch):
    """Processes whose command line names the scratch folder: the games it started."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if scratch.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def stopped(melvane, out):
    """SIGTERM while the games run: nothing of the run is left."""
    failures = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        scratch = os.path.join(out, "scratch-%s" % sig.name)
        os.makedirs(scratch)
        run = subprocess.Popen([os.path.join(ROOT, "scripts", "balance"), "--hours", "5",
                                "--seeds", "2", "--out", os.path.join(out, "stopped"),
                                "--melvane", melvane, "--scratch", scratch],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while len(games_under(scratch)) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        run.send_signal(sig)
        try:
            status = run.wait(timeout=30)
        except subprocess.TimeoutExpired:
            run.kill()
            status = run.wait()
        if status != -sig:
            failures.append("%s: status %s, %s" % (sig.name, status, run.stderr.read()))
        time.sleep(0.5)  # the kernel's end of the killed games
        if games_under(scratch):
            failures.append("%s: games left running: %s" % (sig.name, games_under(scratch)))
        if os.listdir(scratch):
            failures.append("%s: left in the scratch folder: %s" % (sig.name, os.listdir(scratch)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--melvane", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    first, second = os.path.join(args.out, "first"), os.path.join(args.out, "second")
    make(args.melvane, first)
    make(args.melvane, second)
    os.makedirs(args.out, exist_ok=True)
    failures = bad_arguments(args.melvane, args.out) + stopped(args.melvane, args.out) + \
        planted(args.melvane, args.out)
    report = open(os.path.join(first, "report.html"), encoding="utf-8").read()
    for needed in ("Progress stalls at level", "Time to reach each player level",
                   "Time to reach each bee level", "seed 1", "seed 2"):
        if needed not in report:
            failures.append("report.html lacks %r" % needed)
    for name in PLOTS:
        if ('src="%s"' % name) not in report:
            failures.append("report.html does not show %s" % name)
        path = os.path.join(first, name)
        with Image.open(path) as image:
            image.verify()  # a damaged file raises here
        with Image.open(path) as image:
            image.load()
            if image.format != "PNG" or image.size[0] < 200 or image.size[1] < 200:
                failures.append("%s is not a whole PNG picture: %s %s" %
                                (name, image.format, image.size))
            if len(image.getcolors(1 << 20) or []) < 3:
                failures.append("%s is blank" % name)
    for name in ("report.html",) + PLOTS:
        if not filecmp.cmp(os.path.join(first, name), os.path.join(second, name), shallow=False):
            failures.append("%s differs between two reports of the same seeds" % name)
    for f in failures:
        print("FAILED: " + f)
    if failures:
        return 1
    shutil.rmtree(args.out, ignore_errors=True)
    print("balance report: made twice, identical, %d valid plots" % len(PLOTS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
