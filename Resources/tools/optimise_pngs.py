"""Recompresses every PNG of the built content losslessly with optipng and says what it saved.

Usage: optimise_pngs.py OUT WORK

Each picture is recompressed into WORK first and replaces the one in OUT only when its pixels
(every channel of every pixel, after both are read as RGBA) are exactly those of the original;
a picture that would change (said on the build's output), or that optipng cannot make smaller,
stays as it was. WORK keeps
the digest of every file this step wrote, so a build where the generators wrote nothing new
recompresses nothing.
"""

import hashlib
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from PIL import Image

# -o2 gives nearly all of what the higher levels give for a tenth of their time.
OPTIPNG = ["optipng", "-quiet", "-o2"]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pixels(path):
    with Image.open(path) as im:
        return im.size, im.convert("RGBA").tobytes()


def optimise(src, scratch):
    """(bytes before, bytes after, kept): recompresses src in place when that is lossless."""
    before = os.path.getsize(src)
    if os.path.exists(scratch):
        os.remove(scratch)
    subprocess.run(OPTIPNG + ["-out", scratch, src], check=True)
    after = os.path.getsize(scratch)
    if after >= before:
        os.remove(scratch)
        return before, before, False
    if pixels(scratch) != pixels(src):
        os.remove(scratch)
        print(f"content: optipng would change the pixels of {src}; it is left as it was")
        return before, before, False
    os.replace(scratch, src)  # same file system: the content folder never holds half a file
    return before, after, True


def main():
    out_dir, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(work_dir, exist_ok=True)
    done_path = os.path.join(work_dir, "optimised.json")
    try:
        with open(done_path, encoding="utf-8") as f:
            done = json.load(f)
    except (OSError, ValueError):
        done = {}

    names = sorted(n for n in os.listdir(out_dir) if n.endswith(".png"))
    todo = [n for n in names if done.get(n) != digest(os.path.join(out_dir, n))]

    def one(name):
        return name, optimise(os.path.join(out_dir, name), os.path.join(work_dir, name))

    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 4)) as pool:
        results = list(pool.map(one, todo))

    before = sum(r[1][0] for r in results)
    after = sum(r[1][1] for r in results)
    for name in names:
        done[name] = digest(os.path.join(out_dir, name))
    done = {n: d for n, d in done.items() if n in names}
    with open(done_path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(done, f, indent=0, sort_keys=True)
    os.replace(done_path + ".tmp", done_path)

    if results:
        saved = before - after
        share = 100.0 * saved / before if before else 0.0
        print(f"content: optipng recompressed {len(results)} pictures, pixels unchanged: "
              f"{before} -> {after} bytes, {saved} saved ({share:.1f} %); "
              f"{len(names) - len(results)} were done already")
    else:
        print(f"content: all {len(names)} pictures were recompressed already")


if __name__ == "__main__":
    main()
