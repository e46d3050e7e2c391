"""The content build's lossless recompression: a smaller file with the same pixels replaces the
picture, and a recompressor that changes pixels, or cannot make a picture smaller, leaves it
as it was; a second run over the same files recompresses nothing.

Usage: optimise_pngs_test.py TOOLS_DIR   (run by ctest)
"""

import os
import stat
import subprocess
import sys
import tempfile

from PIL import Image

TOOL = os.path.join(sys.argv[1], "optimise_pngs.py")


def picture(path, colour, size=(64, 64)):
    # Stored without compression, so that any recompressor can make it smaller.
    Image.new("RGBA", size, colour).save(path, compress_level=0)


def pixels(path):
    with Image.open(path) as im:
        return im.convert("RGBA").tobytes()


def run(out_dir, work_dir, fake_bin=None):
    env = dict(os.environ)
    if fake_bin:
        env["PATH"] = fake_bin + os.pathsep + env["PATH"]
    result = subprocess.run([sys.executable, "-B", TOOL, out_dir, work_dir], env=env,
                            capture_output=True, text=True, check=True)
    return result.stdout


def fake_optipng(folder, body):
    """An optipng on PATH that runs `body` (Python, with src and dst) instead."""
    path = os.path.join(folder, "optipng")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"#!{sys.executable}\n"
                "import sys\nfrom PIL import Image\n"
                "args = sys.argv[1:]\n"
                "dst = args[args.index('-out') + 1]\nsrc = args[-1]\n" + body)
    os.chmod(path, stat.S_IRWXU)


def main():
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as root:
        out, work, fakes = (os.path.join(root, n) for n in ("out", "work", "bin"))
        for folder in (out, work, fakes):
            os.makedirs(folder)

        # The real optipng: smaller, same pixels; then nothing left to do.
        picture(os.path.join(out, "a.png"), (200, 120, 30, 255))
        picture(os.path.join(out, "b@2x.png"), (0, 0, 0, 0), (40, 20))
        before = {n: (os.path.getsize(os.path.join(out, n)), pixels(os.path.join(out, n)))
                  for n in os.listdir(out)}
        said = run(out, work)
        for name, (size, colours) in before.items():
            path = os.path.join(out, name)
            check(f"{name} smaller", os.path.getsize(path) < size)
            check(f"{name} same pixels", pixels(path) == colours)
        check("the savings are said", "saved" in said)
        check("a second run does nothing", "recompressed already" in run(out, work))

        # A recompressor that changes one pixel, and one that only makes larger files.
        cases = [
            ("changes a pixel",
             "im = Image.open(src).convert('RGBA')\nim.putpixel((0, 0), (1, 2, 3, 4))\n"
             "im.save(dst, optimize=True)\n"),
            ("makes it larger", "open(dst, 'wb').write(open(src, 'rb').read() + b'x' * 64)\n"),
        ]
        for shade, (what, body) in enumerate(cases):
            fake_optipng(fakes, body)
            path = os.path.join(out, "c.png")
            picture(path, (10, 20, 30 + shade, 255))  # never a file the last run finished
            kept = open(path, "rb").read()
            run(out, work, fakes)
            check(f"a recompressor that {what}: picture kept", open(path, "rb").read() == kept)
            check(f"a recompressor that {what}: no scratch left",
                  not os.path.exists(os.path.join(work, "c.png")))
            os.remove(path)

    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
