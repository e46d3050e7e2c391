#!/usr/bin/python3
"""The balance report for two seeds and ten simulated minutes: made, its plots are pictures
that open, and a second report from the same seeds is the same, byte for byte.

    balance_test.py --melvane BINARY --out SCRATCH
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLOTS = ("coins.png", "level.png", "bee.png")


def make(melvane, out):
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(ROOT, "scripts", "balance"), "--hours", str(10 / 60),
                    "--seeds", "2", "--videos", "yes", "--out", out, "--melvane", melvane],
                   check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--melvane", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    first, second = os.path.join(args.out, "first"), os.path.join(args.out, "second")
    make(args.melvane, first)
    make(args.melvane, second)
    failures = []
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
