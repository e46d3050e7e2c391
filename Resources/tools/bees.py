"""Builds the thirty level bees and the title bee: skeleton, atlas, skin page, picture and ghost.

Usage: bees.py OUT_DIR WORK_DIR

A bee is seen from above with its head to the right (+x), the direction it flies in at
rotation 0. Levels come in six families of five: the family sets the colours and ornaments
(extra wings, ruff, jewel, crown, glow), the place in the family sets the number of stripes,
their colour and a shade of the family's body colour, and every level is a little bigger than
the one before. Level 30 fills its 100 x 100 slot. Every level bee carries its number on a
small badge over the tail (a part of its own in the skeleton, and in the picture).

Per level N the files are "bee_N.json", "bee_N.atlas", the skin page "bee_N_skin.png",
"bee_imgN.png" (the whole bee, 100 x 100) and "bee_N_opacity.png" (its ghost). The title bee,
a mascot facing the player, is "bee.json", "bee.atlas" and "bee_skin.png".
"""

import colorsys
import json
import math
import os
import sys

from PIL import Image

import svgkit as k

PAD = 2  # transparent pixels around each region of a skin page
PICTURE = 100  # bee_imgN.png and bee_N_opacity.png are PICTURE x PICTURE

# family: body, body light, stripe, wing fill, wing edge, accent
FAMILIES = [
    ("#ffc928", "#fff07a", "#3a2410", "#eaf8ff", "#7aa6c0", "#ffffff"),  # meadow
    ("#ff9a1e", "#ffd98a", "#4a2008", "#fff4e0", "#c08a50", "#ffe6b0"),  # amber
    ("#ff5e62", "#ffb8a8", "#4a0a1a", "#ffeef4", "#d07090", "#ffe0ea"),  # rose
    ("#a45cf0", "#e2c0ff", "#2a0a48", "#f4eeff", "#9070d0", "#eef0ff"),  # violet
    ("#1fc8a8", "#a8ffe8", "#063e38", "#e6fff8", "#3a9a88", "#ffd700"),  # jade
    ("#ffd23a", "#fff8c0", "#4a1a6a", "#fffbe0", "#e0a000", "#ffd700"),  # royal
]


# Stripes by place in the family, so that neighbouring levels differ in colour as well as in
# the count: the family's own ink, then navy, forest, brick and plum.
STEP_STRIPES = [None, "#1b3a8c", "#1d6a32", "#9a2414", "#5a1c78"]


def shifted(colour, hue_degrees, lightness):
    """`colour` turned round the colour wheel and lightened (lightness > 0) or darkened."""
    r, g, b = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    h, l, sat = colorsys.rgb_to_hls(r, g, b)
    h = (h + hue_degrees / 360) % 1
    l = min(max(l + lightness, 0), 1)
    return "#" + "".join(f"{round(v * 255):02x}" for v in colorsys.hls_to_rgb(h, l, sat))


class Bee:
    def __init__(self, level, title=False):
        self.level = level
        self.title = title
        self.family = 0 if title else (level - 1) // 5
        self.step = 2 if title else (level - 1) % 5
        body, light, stripe, wing, wing_edge, accent = FAMILIES[self.family]
        # Each place in the family has a body colour of its own: a few degrees round the wheel
        # from the family's and a little lighter or darker, never as far as the next family.
        turn = 0 if title else (self.step - 1) * 4
        self.body = shifted(body, turn, 0 if title else (2 - self.step) * 0.04)
        light = shifted(light, turn, 0)
        if not title and STEP_STRIPES[self.step]:
            stripe = STEP_STRIPES[self.step]
        self.light, self.stripe, self.wing_fill, self.wing_edge, self.accent = light, stripe, wing, wing_edge, accent
        self.stripes = 2 if title else self.step + 1
        self.hind_wings = self.family >= 3
        self.ruff = self.family >= 2
        self.jewel = self.family >= 4
        self.crown = self.family >= 5
        self.glow = not title and (self.family >= 5 or (self.family == 4 and self.step >= 3))
        self.ids = k.Ids(f"b{level}_")
        self.defs = []

    # Every part in the bee's design space: x right, y down, head towards +x.
    # Each returns (svg, (x0, y0, x1, y1)).

    def abdomen(self):
        g, c = self.ids(), self.ids()
        self.defs.append(k.radial(g, [(0, self.light), (0.7, self.body), (1, k.mix(self.body, "#000000", 0.25))], cx=0.55, cy=0.35, r=0.7))
        rx, ry, cx = 31, 23, -24
        self.defs.append(f'<clipPath id="{c}"><ellipse cx="{cx}" cy="0" rx="{rx}" ry="{ry}"/></clipPath>')
        bands = []
        span = 2 * rx * 0.78
        width = min(9.0, span / (2 * self.stripes + 1))
        for i in range(self.stripes):
            x = cx + rx * 0.62 - (i + 0.5) * span / self.stripes
            bands.append(f'<rect x="{x - width / 2:.2f}" y="-30" width="{width:.2f}" height="60" rx="2" fill="{self.stripe}"/>')
        tip = cx - rx
        gems = ""
        if self.family >= 3:
            gems = "".join(
                f'<path d="{k.hexagon(cx + dx, dy, 6, 7)}" fill="{self.accent}" stroke="{self.stripe}" stroke-width="1" opacity="0.9"/>'
                for dx, dy in ((6, -11), (6, 11))[: 1 + (self.step >= 2)]
            )
        svg = (
            f'<path d="M{tip + 3},-5 L{tip - 7},0 L{tip + 3},5 Z" fill="{self.stripe}"/>'
            f'<ellipse cx="{cx}" cy="0" rx="{rx}" ry="{ry}" fill="url(#{g})"/>'
            f'<g clip-path="url(#{c})">{"".join(bands)}</g>'
            + gems
            + f'<ellipse cx="{cx}" cy="0" rx="{rx}" ry="{ry}" fill="none" stroke="{self.stripe}" stroke-width="2.5"/>'
            f'<ellipse cx="{cx + 6}" cy="-11" rx="12" ry="5" fill="#fff" opacity="0.45"/>'
        )
        return svg, (tip - 9, -ry - 2, cx + rx + 2, ry + 2)

    def thorax(self):
        g = self.ids()
        fur = k.mix(self.body, self.stripe, 0.55)
        self.defs.append(k.radial(g, [(0, k.mix(fur, "#ffffff", 0.3)), (1, fur)], cx=0.45, cy=0.35))
        r = 15
        svg = (
            f'<circle cx="10" cy="0" r="{r + 1.5}" fill="none" stroke="{fur}" stroke-width="3" stroke-dasharray="2.2 1.6"/>'
            f'<circle cx="10" cy="0" r="{r}" fill="url(#{g})" stroke="{self.stripe}" stroke-width="1.5"/>'
        )
        if self.ruff:
            svg += f'<path d="M20,-13 Q26,0 20,13" fill="none" stroke="{self.accent}" stroke-width="6" stroke-linecap="round" stroke-dasharray="3 2"/>'
        if self.jewel:
            svg += (
                '<path d="M10,-6 L16,0 L10,6 L4,0 Z" fill="#4ad8ff" stroke="#ffffff" stroke-width="1.5"/>'
                '<path d="M8,-2 L10,-4 L12,-2" stroke="#fff" stroke-width="1" fill="none"/>'
            )
        return svg, (10 - r - 4, -r - 4, 10 + r + 4, r + 4)

    def head(self):
        g = self.ids()
        self.defs.append(k.radial(g, [(0, self.light), (1, self.body)], cx=0.6, cy=0.4))
        svg = (
            # Antennae, curling forward.
            f'<path d="M40,-6 Q48,-12 54,-18 M40,6 Q48,12 54,18" fill="none" stroke="{self.stripe}" stroke-width="2.4" stroke-linecap="round"/>'
            f'<circle cx="54.5" cy="-18.5" r="3.2" fill="{self.stripe if self.family < 2 else self.accent}" stroke="{self.stripe}" stroke-width="1"/>'
            f'<circle cx="54.5" cy="18.5" r="3.2" fill="{self.stripe if self.family < 2 else self.accent}" stroke="{self.stripe}" stroke-width="1"/>'
            f'<circle cx="34" cy="0" r="13" fill="url(#{g})" stroke="{self.stripe}" stroke-width="2"/>'
            # Big eyes on both sides, looking ahead.
            f'<ellipse cx="37" cy="-8.5" rx="6.5" ry="5" fill="#1e120a"/>'
            f'<ellipse cx="37" cy="8.5" rx="6.5" ry="5" fill="#1e120a"/>'
            '<circle cx="39" cy="-10" r="2" fill="#fff"/><circle cx="39" cy="7" r="2" fill="#fff"/>'
            '<circle cx="35.5" cy="-7.5" r="1" fill="#fff" opacity="0.8"/><circle cx="35.5" cy="9.5" r="1" fill="#fff" opacity="0.8"/>'
            f'<path d="M44,-3 Q47,0 44,3" fill="none" stroke="{self.stripe}" stroke-width="1.6" stroke-linecap="round"/>'
        )
        return svg, (19, -23, 59, 23)

    def crown_part(self):
        # Seen from above the crown's points face forward; big gems grow with the level.
        g = self.ids()
        self.defs.append(k.linear(g, [(0, "#fff6a0"), (0.5, "#ffcc00"), (1, "#c88a00")], x2=1, y2=0))
        pts = [(19, -10), (33, -13), (28, -6), (37, -5), (32, 0), (37, 5), (28, 6), (33, 13), (19, 10)]
        gem_r = 1.8 + 0.35 * self.step
        svg = (
            f'<path d="{k.poly(pts)}" fill="url(#{g})" stroke="#8a5a00" stroke-width="1.5" stroke-linejoin="round"/>'
            f'<circle cx="24" cy="0" r="{gem_r:.2f}" fill="#ff3a5a" stroke="#fff" stroke-width="0.8"/>'
            '<circle cx="33.5" cy="-12.5" r="1.8" fill="#fff"/><circle cx="33.5" cy="12.5" r="1.8" fill="#fff"/>'
            '<circle cx="37" cy="-5" r="1.7" fill="#4ad8ff"/><circle cx="37" cy="5" r="1.7" fill="#4ad8ff"/>'
        )
        return svg, (17, -16, 40, 16)

    def wing(self, upper, hind):
        g = self.ids()
        if self.family == 5:
            stops = [(0, "#ffffff", 0.9), (0.5, "#ffe8a0", 0.75), (0.8, "#c8f0ff", 0.7), (1, "#f0c8ff", 0.75)]
        else:
            stops = [(0, "#ffffff", 0.9), (1, self.wing_fill, 0.7)]
        self.defs.append(k.linear(g, stops, x2=1, y2=1))
        root = (2, 8) if hind else (8, 10)
        length, width = (34, 18) if hind else (48, 25)
        angle = 150 if hind else 126  # degrees from +x, on the upper side
        if self.family >= 1 and not hind:
            length += 2 * self.family
        sign = -1 if upper else 1
        a = math.radians(angle)
        cx = root[0] + math.cos(a) * length / 2
        cy = sign * (root[1] + math.sin(a) * length / 2)
        rot = -angle if upper else angle
        veins = (
            f'<path d="M{-length / 2 + 3},0 L{length / 2 - 4},0 M{-length / 6},0 L{length / 4},{-width / 3} '
            f'M{-length / 6},0 L{length / 4},{width / 3}" stroke="{self.wing_edge}" stroke-width="1.2" fill="none" opacity="0.7"/>'
        )
        tip = ""
        if self.family >= 1 and not hind:
            tip = f'<ellipse cx="{length / 2 - 6}" cy="0" rx="5" ry="{width / 4}" fill="{self.accent if self.family >= 3 else self.wing_edge}" opacity="0.55"/>'
        svg = (
            f'<g transform="translate({cx:.2f},{cy:.2f}) rotate({rot})">'
            f'<ellipse cx="0" cy="0" rx="{length / 2}" ry="{width / 2}" fill="url(#{g})" stroke="{self.wing_edge}" stroke-width="1.8"/>'
            + veins + tip
            + "</g>"
        )
        ex = abs(math.cos(a)) * length / 2 + abs(math.sin(a)) * width / 2 + 2
        ey = abs(math.sin(a)) * length / 2 + abs(math.cos(a)) * width / 2 + 2
        return svg, (cx - ex, cy - ey, cx + ex, cy + ey), (root[0], sign * root[1])

    def aura(self, cx, cy, r):
        g = self.ids()
        self.defs.append(k.radial(g, [(0, "#fff6b0", 0.85), (0.55, "#ffd23a", 0.45), (1, "#ffb000", 0)]))
        # The royal family gains rays, and its last levels sparkles, level by level.
        n = 12 + (4 * self.step if self.family == 5 else 0)
        half = 180 / n * 0.4
        rays = "".join(
            f'<path d="M{cx},{cy} L{cx + r * math.cos(math.radians(a - half)):.2f},{cy + r * math.sin(math.radians(a - half)):.2f} '
            f'L{cx + r * math.cos(math.radians(a + half)):.2f},{cy + r * math.sin(math.radians(a + half)):.2f} Z" '
            f'fill="#fff3a0" opacity="0.25"/>'
            for a in (i * 360 / n for i in range(n))
        )
        sparkles = ""
        if self.family == 5 and self.step >= 2:
            for i in range(2 * (self.step - 1)):
                a = math.radians(35 + i * 360 / (2 * (self.step - 1)))
                sx, sy = cx + 0.8 * r * math.cos(a), cy + 0.8 * r * math.sin(a)
                sparkles += f'<path d="{k.star(sx, sy, 4.5, 1.2, n=4)}" fill="#ffffff" opacity="0.9"/>'
        return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#{g})"/>' + rays + sparkles,
                (cx - r, cy - r, cx + r, cy + r))

    def parts(self):
        """(name, bone, svg, box) in draw order, and bones {name: (parent, x, y)} in design space."""
        bones = {"root": (None, 0, 0), "body": ("root", 0, 0), "abdomen": ("body", -2, 0),
                 "thorax": ("body", 10, 0), "head": ("body", 22, 0)}
        parts = []
        wings = []
        for hind in ((True, False) if self.hind_wings else (False,)):
            for upper in (False, True):
                name = ("hind" if hind else "wing") + ("L" if upper else "R")
                svg, box, root = self.wing(upper, hind)
                bones[name] = ("body", root[0], root[1])
                wings.append((name, name, svg, box))
        body_parts = [("abdomen", "abdomen", *self.abdomen()), ("thorax", "thorax", *self.thorax()),
                      ("head", "head", *self.head())]
        if self.crown:
            bones["crown"] = ("head", 28, 0)
            body_parts.append(("crown", "crown", *self.crown_part()))
        # Hind wings sit under the body, fore wings over it.
        hind = [w for w in wings if w[0].startswith("hind")]
        fore = [w for w in wings if w[0].startswith("wing")]
        parts = hind + body_parts + fore
        return parts, bones


class Mascot:
    """The title bee: a round little bee facing the player, hovering on a blur of wings."""

    title = True
    glow = False

    def __init__(self):
        self.ids = k.Ids("t_")
        self.defs = []

    def parts(self):
        g_body, g_head, g_wing, clip = self.ids(), self.ids(), self.ids(), self.ids()
        self.defs += [
            k.radial(g_body, [(0, "#fff07a"), (0.7, "#ffc928"), (1, "#e09a10")], cx=0.4, cy=0.35, r=0.75),
            k.radial(g_head, [(0, "#fff3a0"), (0.75, "#ffd23a"), (1, "#e8a818")], cx=0.4, cy=0.35, r=0.75),
            k.linear(g_wing, [(0, "#ffffff", 0.95), (1, "#cfeeff", 0.7)], x2=1, y2=1),
            f'<clipPath id="{clip}"><ellipse cx="0" cy="20" rx="34" ry="30"/></clipPath>',
        ]
        ink = "#3a2410"

        def wing(side):
            cx, rot = 36 * side, 32 * side
            svg = (f'<ellipse cx="{cx}" cy="-40" rx="30" ry="18" fill="url(#{g_wing})" stroke="#6a94b0" '
                   f'stroke-width="2.5" transform="rotate({rot} {cx} -40)"/>'
                   f'<path d="M{cx - 18 * side},-34 Q{cx},-44 {cx + 20 * side},-46" fill="none" stroke="#8ab4cc" '
                   f'stroke-width="1.6" transform="rotate({rot} {cx} -40)"/>')
            return svg, (cx - 34, -66, cx + 34, -14)

        body = (
            f'<path d="M-7,46 L0,60 L7,46 Z" fill="{ink}"/>'
            f'<ellipse cx="0" cy="20" rx="34" ry="30" fill="url(#{g_body})"/>'
            f'<g clip-path="url(#{clip})"><rect x="-40" y="12" width="80" height="9" fill="{ink}"/>'
            f'<rect x="-40" y="30" width="80" height="9" fill="{ink}"/></g>'
            f'<ellipse cx="0" cy="20" rx="34" ry="30" fill="none" stroke="{ink}" stroke-width="3"/>'
            '<ellipse cx="-14" cy="4" rx="9" ry="5" fill="#fff" opacity="0.5"/>'
        )
        head = (
            f'<path d="M-9,-44 Q-14,-60 -22,-66 M9,-44 Q14,-60 22,-66" fill="none" stroke="{ink}" stroke-width="3" stroke-linecap="round"/>'
            f'<circle cx="-23" cy="-67" r="4.5" fill="{ink}"/><circle cx="23" cy="-67" r="4.5" fill="{ink}"/>'
            f'<circle cx="0" cy="-20" r="28" fill="url(#{g_head})" stroke="{ink}" stroke-width="3"/>'
            '<ellipse cx="-10" cy="-25" rx="8" ry="9.5" fill="#fff" stroke="#3a2410" stroke-width="1.5"/>'
            '<ellipse cx="10" cy="-25" rx="8" ry="9.5" fill="#fff" stroke="#3a2410" stroke-width="1.5"/>'
            '<circle cx="-8.5" cy="-23.5" r="5" fill="#1e120a"/><circle cx="11.5" cy="-23.5" r="5" fill="#1e120a"/>'
            '<circle cx="-7" cy="-25.5" r="1.8" fill="#fff"/><circle cx="13" cy="-25.5" r="1.8" fill="#fff"/>'
            f'<path d="M-9,-9 Q0,-1 9,-9" fill="none" stroke="{ink}" stroke-width="2.6" stroke-linecap="round"/>'
            '<ellipse cx="-18" cy="-12" rx="5" ry="3.2" fill="#ff8a7a" opacity="0.65"/>'
            '<ellipse cx="18" cy="-12" rx="5" ry="3.2" fill="#ff8a7a" opacity="0.65"/>'
        )
        (wl, bl), (wr, br) = wing(-1), wing(1)
        parts = [("wingL", "wingL", wl, bl), ("wingR", "wingR", wr, br),
                 ("abdomen", "abdomen", body, (-37, -12, 37, 62)), ("head", "head", head, (-31, -74, 31, 11))]
        bones = {"root": (None, 0, 0), "body": ("root", 0, 0), "abdomen": ("body", 0, -6),
                 "head": ("body", 0, -20), "wingL": ("body", -14, -28), "wingR": ("body", 14, -28)}
        return parts, bones


def badge(bee, cx, cy, r, turn):
    """A round plate with the level number, turned `turn` degrees clockwise."""
    digits = str(bee.level)
    size = r * (1.25 if len(digits) == 1 else 1.0)
    return (
        f'<g transform="rotate({turn} {cx:.3f} {cy:.3f})">'
        f'<circle cx="{cx:.3f}" cy="{cy:.3f}" r="{r:.3f}" fill="#fffaf0" stroke="{bee.stripe}" stroke-width="{r * 0.18:.3f}"/>'
        + k.text(f"{cx:.3f}", f"{cy + r * 0.04:.3f}", digits, f"{size:.3f}", fill="#24160a")
        + "</g>"
    )


def union(boxes):
    boxes = list(boxes)
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


def size_for(level):
    """Longest side of the resting bee in skeleton units."""
    return 64 + (level - 1) * (96 - 64) / 29


def build(bee, stem, page_name, target, out_dir, work_dir, picture=None):
    parts, bones = bee.parts()
    box = union(p[3] for p in parts)
    # Centre the bee on the skeleton origin and scale its longest side to the target.
    ox, oy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    s = target / max(box[2] - box[0], box[3] - box[1])
    if bee.glow:
        # The glow may reach past the bee but never out of its 100 x 100 slot.
        r = min(max(box[2] - box[0], box[3] - box[1]) / 2 * 1.12, 49 / s)
        svg, abox = bee.aura(ox, oy, r)
        bones["aura"] = ("root", ox, oy)
        parts.insert(0, ("aura", "aura", svg, abox))
    upright_badge = None
    if not bee.title:
        # The level number on a small badge over the tail's lower side, 11 units across the
        # radius whatever the bee's size. It is a part of its own, drawn over the bee.
        r = 11 / s
        cx, cy = box[0] + r * 1.1, box[3] - r * 1.1
        upright_badge = badge(bee, cx, cy, r, 0)
        bones["badge"] = ("body", cx, cy)
        parts.append(("badge", "badge", upright_badge, (cx - r - 1 / s, cy - r - 1 / s, cx + r + 1 / s, cy + r + 1 / s)))
    defs = "".join(bee.defs)

    def to_skel(x, y):
        return ((x - ox) * s, -(y - oy) * s)

    # Pack the regions onto one page, tallest first, in shelves.
    regions = []
    for name, bone, svg, (x0, y0, x1, y1) in parts:
        w = math.ceil((x1 - x0) * s)
        h = math.ceil((y1 - y0) * s)
        regions.append({"name": name, "bone": bone, "svg": svg, "x0": x0, "y0": y0, "w": w, "h": h})
    page_w = max(128, max(r["w"] for r in regions) + 2 * PAD)
    page_w = 1 << (page_w - 1).bit_length()
    x = y = shelf = 0
    for r in sorted(regions, key=lambda r: -r["h"]):
        if x + r["w"] + 2 * PAD > page_w:
            x, y, shelf = 0, y + shelf, 0
        r["px"], r["py"] = x + PAD, y + PAD
        x += r["w"] + 2 * PAD
        shelf = max(shelf, r["h"] + 2 * PAD)
    page_h = y + shelf
    page_body = "".join(
        f'<svg x="{r["px"]}" y="{r["py"]}" width="{r["w"]}" height="{r["h"]}" '
        f'viewBox="{r["x0"]:.4f} {r["y0"]:.4f} {r["w"] / s:.4f} {r["h"] / s:.4f}" overflow="hidden">{r["svg"]}</svg>'
        for r in regions
    )
    jobs = [(k.document(page_w, page_h, page_body, defs), os.path.join(out_dir, page_name),
             os.path.join(work_dir, page_name + ".svg"))]
    if picture:
        half = PICTURE / 2 / s
        view = f"{ox - half:.4f} {oy - half:.4f} {2 * half:.4f} {2 * half:.4f}"
        # The shop and the bee info show the picture turned a quarter anticlockwise (head up),
        # so its number is drawn a quarter clockwise to read upright there. The ghost stands
        # on the board unturned: it is made from a copy with the number upright.
        cx, cy = bones["badge"][1:]
        turned = [p if p[0] != "badge" else (*p[:2], badge(bee, cx, cy, 11 / s, 90), p[3]) for p in parts]
        jobs.append((k.document(PICTURE, PICTURE, "".join(p[2] for p in turned), defs, view=view),
                     os.path.join(out_dir, picture), os.path.join(work_dir, picture + ".svg")))
        jobs.append((k.document(PICTURE, PICTURE, "".join(p[2] for p in parts), defs, view=view),
                     os.path.join(work_dir, "upright_" + picture), os.path.join(work_dir, "upright_" + picture + ".svg")))

    # Bones: world positions in skeleton units; each stores its offset from its parent. The body
    # bone sits at the origin, so the whole bee bobs and tilts around its centre.
    bones["body"] = ("root", ox, oy)
    world = {name: to_skel(bx, by) for name, (_, bx, by) in bones.items()}
    world["root"] = (0.0, 0.0)
    bone_list = []
    for name, (parent, _, _) in bones.items():
        if parent is None:
            bone_list.append({"name": name})
            continue
        (px, py), (wx, wy) = world[parent], world[name]
        bone_list.append({"name": name, "parent": parent, "x": round(wx - px, 3), "y": round(wy - py, 3),
                          "rotation": 0, "scaleX": 1, "scaleY": 1})

    attachments = {}
    slots = []
    for r in regions:
        cx = r["x0"] + r["w"] / s / 2
        cy = r["y0"] + r["h"] / s / 2
        sx, sy = to_skel(cx, cy)
        bx, by = world[r["bone"]]
        attachments[r["name"]] = {"region": r["name"], "x": round(sx - bx, 3), "y": round(sy - by, 3),
                                  "rotation": 0, "width": r["w"], "height": r["h"]}
    for name, bone, _, _ in parts:
        slots.append({"name": name, "bone": bone, "attachment": name})

    skeleton = {
        "skeleton": {"width": round((box[2] - box[0]) * s, 2), "height": round((box[3] - box[1]) * s, 2)},
        "bones": bone_list,
        "slots": slots,
        "attachments": attachments,
        "animations": animations(bones, bee.title),
    }
    with open(os.path.join(out_dir, stem + ".json"), "w", encoding="utf-8") as f:
        json.dump(skeleton, f, indent=1)
        f.write("\n")
    with open(os.path.join(out_dir, stem + ".atlas"), "w", encoding="utf-8") as f:
        f.write(f"page: {page_name}\n")
        for r in regions:
            f.write(f'region: {r["name"]} {r["px"]} {r["py"]} {r["w"]} {r["h"]}\n')
    return jobs


def keys_rotate(values, duration):
    n = len(values)
    return [{"time": round(duration * i / (n - 1), 4), "value": v} for i, v in enumerate(values)]


def keys_pair(values, duration):
    n = len(values)
    return [{"time": round(duration * i / (n - 1), 4), "x": x, "y": y} for i, (x, y) in enumerate(values)]


def animations(bones, title):
    """Resting: slow breathing and wing flutter. Flying: fast wing beat and a bob."""
    rest_t, fly_t = 2.0, 0.4
    rest = {
        "abdomen": {"scale": keys_pair([(1, 1), (1.05, 1.06), (1, 1)], rest_t)},
        "head": {"rotate": keys_rotate([0, 3, 0, -3, 0], rest_t)},
        "body": {"translate": keys_pair([(0, 0), (0, 1), (0, 0)], rest_t)},
    }
    fly = {
        "body": {"translate": keys_pair([(0, 0), (0, 2.5), (0, 0), (0, -2.5), (0, 0)], fly_t),
                 "rotate": keys_rotate([0, 2, 0, -2, 0], fly_t)},
        "abdomen": {"rotate": keys_rotate([0, 3, 0, -3, 0], fly_t)},
    }
    for name in bones:
        if not (name.startswith("wing") or name.startswith("hind")):
            continue
        sign = 1 if name.endswith("L") else -1
        hind = name.startswith("hind")
        amp = 5 if hind else 8
        rest[name] = {"rotate": keys_rotate([0, sign * amp, 0, sign * amp * 0.6, 0], rest_t)}
        beats = 4
        fly[name] = {"rotate": keys_rotate([0, -sign * 30] * beats + [0], fly_t),
                     "scale": keys_pair([(1, 1), (0.8, 1)] * beats + [(1, 1)], fly_t)}
    if "aura" in bones:
        rest["aura"] = {"scale": keys_pair([(1, 1), (1.06, 1.06), (1, 1)], rest_t)}
        fly["aura"] = {"scale": keys_pair([(1, 1), (1.04, 1.04), (1, 1)], fly_t)}
    if title:
        # The title bee hovers: its resting animation is already a gentle flight.
        rest, fly = dict(fly), dict(fly)
        rest_t = fly_t
    return {"animation": {"duration": rest_t, "bones": rest}, "animation2": {"duration": fly_t, "bones": fly}}


def ghost(src, dst):
    """The translucent stand-in of a flying bee: a pale copy at 45 % opacity."""
    im = Image.open(src).convert("RGBA")
    r, g, b, a = im.split()
    pale = Image.merge("RGB", (r, g, b)).point(lambda v: int(v * 0.55 + 255 * 0.45))
    a = a.point(lambda v: int(v * 0.45))
    out = Image.merge("RGBA", (*pale.split(), a))
    out.save(dst)


def main():
    out_dir, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(work_dir, exist_ok=True)
    jobs = []
    for level in range(1, 31):
        jobs += build(Bee(level), f"bee_{level}", f"bee_{level}_skin.png", size_for(level), out_dir, work_dir,
                      picture=f"bee_img{level}.png")
    jobs += build(Mascot(), "bee", "bee_skin.png", 175, out_dir, work_dir)
    k.render_all(jobs)
    for level in range(1, 31):
        ghost(os.path.join(work_dir, f"upright_bee_img{level}.png"),
              os.path.join(out_dir, f"bee_{level}_opacity.png"))
        twin = k.double_size(os.path.join(out_dir, f"bee_{level}_opacity.png"))
        if k.DOUBLE_SIZE:
            ghost(k.double_size(os.path.join(work_dir, f"upright_bee_img{level}.png")), twin)
        elif os.path.exists(twin):
            os.remove(twin)


if __name__ == "__main__":
    main()
