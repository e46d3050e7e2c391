"""Small helpers shared by the content generators: SVG snippets, rendering, colours.

Every picture of the game is written here as SVG text and rendered with rsvg-convert, so the
sources stay text and the output is the same on every machine with the same fonts.
"""

import math
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

FONT = 'font-family="DejaVu Sans Condensed" font-weight="bold"'

# The hive palette.
HONEY = "#f6b21b"
HONEY_LIGHT = "#ffd966"
HONEY_DEEP = "#d97a06"
CREAM = "#fff4d6"
WAX = "#fbe7a1"
BROWN = "#6b3a12"
BROWN_DARK = "#3d2008"
WOOD = "#a8652a"
OUTLINE = "#4a2508"


class Ids:
    """Hands out unique ids for gradients and filters within one SVG document."""

    def __init__(self, prefix="g"):
        self.prefix = prefix
        self.n = 0

    def __call__(self):
        self.n += 1
        return f"{self.prefix}{self.n}"


def document(w, h, body, defs="", view=None):
    vb = view if view else f"0 0 {w} {h}"
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="{vb}">'
        f"<defs>{defs}</defs>{body}</svg>"
    )


def linear(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(
        f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in _stops(stops)
    )
    return f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>'


def radial(gid, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    s = "".join(
        f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in _stops(stops)
    )
    f = f' fx="{fx}" fy="{fy}"' if fx is not None else ""
    return f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}"{f}>{s}</radialGradient>'


def _stops(stops):
    for st in stops:
        if len(st) == 2:
            yield st[0], st[1], 1
        else:
            yield st


def shadow_filter(fid, dx=0, dy=3, blur=2.5, opacity=0.45):
    return (
        f'<filter id="{fid}" x="-20%" y="-20%" width="140%" height="150%">'
        f'<feGaussianBlur in="SourceAlpha" stdDeviation="{blur}"/>'
        f'<feOffset dx="{dx}" dy="{dy}" result="o"/>'
        f'<feComponentTransfer><feFuncA type="linear" slope="{opacity}"/></feComponentTransfer>'
        f'<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>'
    )


def blur_filter(fid, std):
    return (
        f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
        f'<feGaussianBlur stdDeviation="{std}"/></filter>'
    )


def text(x, y, s, size, fill="#fff", stroke=None, sw=0, anchor="middle", extra=""):
    st = f' stroke="{stroke}" stroke-width="{sw}" stroke-linejoin="round" paint-order="stroke"' if stroke else ""
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    return (
        f'<text x="{x}" y="{y}" {FONT} font-size="{size}" text-anchor="{anchor}" '
        f'dominant-baseline="central" fill="{fill}"{st} {extra}>{s}</text>'
    )


def poly(points):
    return "M" + " L".join(f"{x:.2f},{y:.2f}" for x, y in points) + " Z"


def hexagon(cx, cy, w, h, pointy=True):
    """Hexagon fitted to a w x h box; pointy top when `pointy`."""
    if pointy:
        pts = [(cx, cy - h / 2), (cx + w / 2, cy - h / 4), (cx + w / 2, cy + h / 4),
               (cx, cy + h / 2), (cx - w / 2, cy + h / 4), (cx - w / 2, cy - h / 4)]
    else:
        pts = [(cx - w / 2, cy), (cx - w / 4, cy - h / 2), (cx + w / 4, cy - h / 2),
               (cx + w / 2, cy), (cx + w / 4, cy + h / 2), (cx - w / 4, cy + h / 2)]
    return poly(pts)


def honeycomb(x0, y0, x1, y1, r, stroke, sw, fill="none", opacity=1.0):
    """Flat-top honeycomb covering a box, as one path group."""
    w = 2 * r
    h = math.sqrt(3) * r
    out = []
    col = 0
    x = x0 - r
    while x < x1 + w:
        y = y0 - h + (h / 2 if col % 2 else 0)
        while y < y1 + h:
            out.append(hexagon(x, y, w * 0.96, h * 0.96, pointy=False))
            y += h
        x += 1.5 * r
        col += 1
    return (
        f'<path d="{" ".join(out)}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" '
        f'opacity="{opacity}" stroke-linejoin="round"/>'
    )


def star(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return poly(pts)


def mix(c1, c2, t):
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(a[i] + (b[i] - a[i]) * t):02x}" for i in range(3))


def double_size(png):
    """The name of a picture's twice-as-many-pixels twin: NAME.png -> NAME@2x.png."""
    return png[:-len(".png")] + "@2x.png"


# The build setting MELVANE_CONTENT_2X: OFF for targets whose screens never reach 1.5 pixels
# per design unit, which then ship without the twins (the engine draws NAME.png instead).
DOUBLE_SIZE = os.environ.get("MELVANE_CONTENT_2X", "ON").upper() not in ("OFF", "0", "NO", "FALSE")


def render_all(jobs, workers=None):
    """Renders (svg_text, png_path, svg_path) jobs with rsvg-convert, in parallel: each picture
    at its own size and, from the same source, at twice the pixels beside it (double_size), for
    screens where a design unit covers more than a pixel and a half. Without DOUBLE_SIZE the
    twins are not made, and any left from an earlier build are removed."""

    def one(job):
        svg_text, png, svg_path = job
        with open(svg_path, "w", encoding="utf-8") as f:
            f.write(svg_text)
        subprocess.run(["rsvg-convert", svg_path, "-o", png], check=True)
        if DOUBLE_SIZE:
            subprocess.run(["rsvg-convert", "--zoom", "2", svg_path, "-o", double_size(png)],
                           check=True)
        elif os.path.exists(double_size(png)):
            os.remove(double_size(png))

    with ThreadPoolExecutor(max_workers=workers or min(8, os.cpu_count() or 4)) as pool:
        list(pool.map(one, jobs))
