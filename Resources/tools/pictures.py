"""Draws every static picture of the game (board, HUD, buttons, popups, title) as SVG and renders it.

Usage: pictures.py OUT_DIR WORK_DIR

Sizes follow the layout: the board's slots stand 127.555 apart, the belt repeats every 1526
units, and the play and title layers are drawn at 0.8 horizontal scale, so the full-screen
pictures under them are 1280 wide to cover the 1024-wide design area.
"""

import os
import random
import sys

from PIL import Image

import svgkit as k
from svgkit import BROWN, CREAM, HONEY, HONEY_DEEP, OUTLINE, Ids

PICTURES = {}


def picture(name, w, h):
    def wrap(fn):
        PICTURES[name] = (w, h, fn)
        return fn

    return wrap


# Button faces: (top, bottom, edge) colours.
FACES = {
    "honey": ("#ffe27a", "#f5a316", "#b25e05"),
    "green": ("#b6f26a", "#4fb52a", "#2b6e12"),
    "red": ("#ff9a7a", "#e2442a", "#8a1e0e"),
    "blue": ("#8fe0ff", "#2a98e0", "#145a92"),
    "purple": ("#e0a8ff", "#9a4ad8", "#55207e"),
    "grey": ("#e2dccf", "#a79e8c", "#5e574a"),
    "cream": ("#fffaf0", "#f6dfae", "#a87a38"),
}


def face(ids, x, y, w, h, kind, r=None, depth=5):
    """A raised rounded button face; returns (defs, body)."""
    top, bottom, edge = FACES[kind]
    r = min(h / 2, 18) if r is None else r
    g = ids()
    defs = k.linear(g, [(0, top), (1, bottom)])
    body = (
        f'<rect x="{x}" y="{y + depth}" width="{w}" height="{h - depth}" rx="{r}" fill="{edge}"/>'
        f'<rect x="{x}" y="{y}" width="{w}" height="{h - depth}" rx="{r}" fill="url(#{g})" '
        f'stroke="{edge}" stroke-width="2"/>'
        f'<rect x="{x + 5}" y="{y + 3}" width="{w - 10}" height="{(h - depth) * 0.42}" '
        f'rx="{max(r - 4, 2)}" fill="#fff" opacity="0.35"/>'
    )
    return defs, body


def caption(x, y, s, size, fill="#fff", stroke=OUTLINE):
    return k.text(x, y, s, size, fill=fill, stroke=stroke, sw=max(size * 0.16, 2))


def coin(cx, cy, r):
    return (
        f'<circle cx="{cx}" cy="{cy + r * 0.12}" r="{r}" fill="#a86a00"/>'
        f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#ffd23a" stroke="#b87800" stroke-width="{r * 0.12}"/>'
        f'<circle cx="{cx}" cy="{cy}" r="{r * 0.68}" fill="none" stroke="#e39e00" stroke-width="{r * 0.1}"/>'
        f'<path d="{k.star(cx, cy, r * 0.5, r * 0.22)}" fill="#f0a800"/>'
    )


def jar_icon(cx, cy, s):
    """A honey jar drawn in a box about s wide and 1.33 s tall."""
    w, h = s, s * 1.33
    x, y = cx - w / 2, cy - h / 2
    return (
        f'<rect x="{x + w * 0.18}" y="{y}" width="{w * 0.64}" height="{h * 0.16}" rx="{w * 0.06}" '
        f'fill="#c0392b" stroke="#6e1a10" stroke-width="{s * 0.05}"/>'
        f'<path d="M{x + w * 0.22},{y + h * 0.16} L{x + w * 0.78},{y + h * 0.16} '
        f'Q{x + w},{y + h * 0.3} {x + w * 0.96},{y + h * 0.55} L{x + w * 0.92},{y + h * 0.9} '
        f'Q{x + w * 0.9},{y + h} {x + w * 0.5},{y + h} Q{x + w * 0.1},{y + h} {x + w * 0.08},{y + h * 0.9} '
        f'L{x + w * 0.04},{y + h * 0.55} Q{x},{y + h * 0.3} {x + w * 0.22},{y + h * 0.16} Z" '
        f'fill="#f4a21a" stroke="#8a4a05" stroke-width="{s * 0.05}"/>'
        f'<rect x="{x + w * 0.2}" y="{y + h * 0.45}" width="{w * 0.6}" height="{h * 0.3}" rx="{w * 0.06}" '
        f'fill="{CREAM}" opacity="0.9"/>'
        f'<path d="{k.hexagon(cx, y + h * 0.6, w * 0.26, h * 0.2)}" fill="#e08a00"/>'
        f'<rect x="{x + w * 0.12}" y="{y + h * 0.22}" width="{w * 0.1}" height="{h * 0.5}" rx="{w * 0.05}" '
        f'fill="#fff" opacity="0.45"/>'
    )


def mini_bee(cx, cy, s, facing=1):
    """A cheerful side-view bee, about 1.2 s wide and s tall, for icons."""
    f = facing
    return (
        f'<g transform="translate({cx},{cy}) scale({f * s / 50},{s / 50})">'
        '<ellipse cx="-6" cy="-22" rx="13" ry="9" fill="#eaf8ff" stroke="#5a7a90" stroke-width="2" '
        'opacity="0.9" transform="rotate(-25 -6 -22)"/>'
        '<ellipse cx="6" cy="-24" rx="11" ry="8" fill="#f4fbff" stroke="#5a7a90" stroke-width="2" '
        'opacity="0.9" transform="rotate(20 6 -24)"/>'
        '<path d="M-30,2 L-22,-2 L-22,6 Z" fill="#3a2410"/>'
        '<ellipse cx="-2" cy="2" rx="24" ry="17" fill="#ffc928" stroke="#3a2410" stroke-width="2.5"/>'
        '<path d="M-12,-13 Q-16,2 -12,17 L-5,18 Q-9,2 -5,-15 Z" fill="#3a2410"/>'
        '<path d="M2,-16 Q-2,2 2,19 L9,17 Q5,2 9,-14 Z" fill="#3a2410"/>'
        '<circle cx="22" cy="-2" r="13" fill="#ffd84a" stroke="#3a2410" stroke-width="2.5"/>'
        '<circle cx="26" cy="-5" r="4.2" fill="#2a1a0a"/><circle cx="27.4" cy="-6.4" r="1.5" fill="#fff"/>'
        '<path d="M22,4 Q27,8 31,3" fill="none" stroke="#3a2410" stroke-width="2" stroke-linecap="round"/>'
        '<circle cx="18" cy="3" r="2.6" fill="#ff8a7a" opacity="0.7"/>'
        '<path d="M20,-14 Q22,-24 28,-27" fill="none" stroke="#3a2410" stroke-width="2" stroke-linecap="round"/>'
        '<circle cx="28.5" cy="-27.5" r="2.6" fill="#3a2410"/>'
        "</g>"
    )


def hand(pressed):
    """A pointing hand, finger up, finger tip at the top centre (64 x 84)."""
    dy = 6 if pressed else 0
    ring = (
        '<circle cx="32" cy="9" r="8" fill="none" stroke="#fff" stroke-width="3" opacity="0.9"/>'
        '<circle cx="32" cy="9" r="14" fill="none" stroke="#fff" stroke-width="2" opacity="0.5"/>'
        if pressed else ""
    )
    return (
        ring
        + f'<g transform="translate(0,{dy})">'
        '<g stroke="#6b3a1a" stroke-width="3" stroke-linejoin="round" fill="#ffe0c2">'
        '<rect x="25" y="4" width="15" height="44" rx="7.5"/>'
        '<rect x="38" y="32" width="13" height="24" rx="6.5"/>'
        '<rect x="48" y="36" width="12" height="22" rx="6"/>'
        '<path d="M10,44 Q4,40 8,34 Q12,30 18,36 L26,44 Z"/>'
        '<path d="M14,44 L60,46 L58,66 Q54,78 40,78 L26,78 Q16,76 14,64 Z"/>'
        "</g>"
        '<rect x="27" y="44" width="11" height="6" fill="#ffe0c2"/>'
        '<rect x="28" y="7" width="6" height="14" rx="3" fill="#fff" opacity="0.6"/>'
        '<rect x="18" y="74" width="40" height="9" rx="3" fill="#2a98e0" stroke="#145a92" stroke-width="2.5"/>'
        "</g>"
    )


# ---------------------------------------------------------------- full-screen pictures


def meadow_background(ids, w, h, board=True):
    """The warm hive wall behind the game and the title, with the conveyor's floor."""
    g1, g2, g3, f = ids(), ids(), ids(), ids()
    defs = (
        k.linear(g1, [(0, "#ffd36b"), (0.55, "#f7ae2e"), (1, "#d9800f")])
        + k.radial(g2, [(0, "#fff3c0", 0.55), (1, "#fff3c0", 0)])
        + k.linear(g3, [(0, "#5a3312"), (1, "#3a1e08")])
        + k.blur_filter(f, 6)
    )
    rnd = random.Random(7)
    glows = "".join(
        f'<circle cx="{rnd.uniform(0, w):.1f}" cy="{rnd.uniform(0, h * 0.8):.1f}" '
        f'r="{rnd.uniform(30, 90):.1f}" fill="url(#{g2})" opacity="{rnd.uniform(0.3, 0.7):.2f}"/>'
        for _ in range(14)
    )
    body = (
        f'<rect width="{w}" height="{h}" fill="url(#{g1})"/>'
        + k.honeycomb(0, 0, w, h, 46, "#fff0b0", 4, opacity=0.22)
        + k.honeycomb(0, 0, w, h, 46, "#b86a08", 2, opacity=0.18)
        + glows
    )
    if board:
        # Floor of the conveyor strip.
        body += (
            f'<rect x="0" y="{h - 110}" width="{w}" height="110" fill="#8a4a12" opacity="0.4"/>'
            f'<rect x="0" y="{h - 112}" width="{w}" height="3" fill="#ffe6a0" opacity="0.45"/>'
        )
    return defs, body


@picture("bg.png", 1280, 768)
def bg(ids):
    return meadow_background(ids, 1280, 768)


@picture("splash_screen_android.png", 1024, 768)
def splash(ids):
    defs, body = meadow_background(ids, 1024, 768, board=False)
    body += logo(512, 300, 1.25, ids)
    body += mini_bee(512, 470, 90)
    body += caption(512, 660, "Loading", 40, fill=CREAM)
    return defs, body


def logo(cx, cy, s, ids):
    g = ids()
    return (
        f'<defs>{k.linear(g, [(0, "#fff6b0"), (0.5, "#ffc21a"), (1, "#e07800")])}</defs>'
        f'<g transform="translate({cx},{cy}) scale({s})">'
        f'<path d="{k.hexagon(-215, -8, 64, 74)}" fill="{HONEY}" stroke="{OUTLINE}" stroke-width="5"/>'
        f'<path d="{k.hexagon(215, -8, 64, 74)}" fill="{HONEY}" stroke="{OUTLINE}" stroke-width="5"/>'
        + k.text(0, 0, "Melvane", 96, fill=f"url(#{g})", stroke=OUTLINE, sw=14)
        + "</g>"
    )


@picture("title.png", 640, 220)
def title(ids):
    # The title bee hovers in front of its lower edge (it is drawn at (512, 384)).
    return "", logo(320, 92, 1.0, ids)


def dim(w, h, colour, alpha, vignette=False):
    def draw(ids):
        if not vignette:
            return "", f'<rect width="{w}" height="{h}" fill="{colour}" opacity="{alpha}"/>'
        g = ids()
        defs = k.radial(g, [(0, colour, alpha * 0.8), (1, colour, min(alpha * 1.25, 1))], r=0.75)
        return defs, f'<rect width="{w}" height="{h}" fill="url(#{g})"/>'

    return draw


# 1280 units cover the screen under the 0.8 scale; 64 more let a popup placed off centre (the
# settings at x = -10) still dim the screen to both edges.
PICTURES["overlay.png"] = (1344, 768, dim(1344, 768, "#1a0c02", 0.62))
PICTURES["overley_new.png"] = (1344, 768, dim(1344, 768, "#1a0c02", 0.72, vignette=True))

# ---------------------------------------------------------------- the board

# Slot centres inside gameplay_area.png (880 x 480 at (704.778, 300.746)).
SLOT_X0, SLOT_DX = 69.258, 127.555
SLOT_Y = (70.711, 202.419)
CELL_W, CELL_H = 120, 124


def cell_path(cx, cy, inset=0):
    return k.hexagon(cx, cy, CELL_W - 2 * inset, CELL_H - 2 * inset)


@picture("block.png", 120, 124)
def block(ids):
    # Half see-through: the same-level highlight draws a second copy on top, which deepens the
    # cell and brightens its rim, so highlighted cells stand out from the others.
    g = ids()
    defs = k.radial(g, [(0, "#7a4412", 0.42), (0.75, "#5a2e0a", 0.5), (1, "#3a1c04", 0.6)])
    body = (
        f'<path d="{cell_path(60, 62, 2.5)}" fill="url(#{g})" stroke="#ffe27a" stroke-width="4.5" '
        f'stroke-opacity="0.6" stroke-linejoin="round"/>'
        f'<path d="{cell_path(60, 62, 9)}" fill="none" stroke="#ffd24a" stroke-width="1.5" '
        f'opacity="0.35" stroke-linejoin="round"/>'
        f'<path d="M26,40 L60,20 L94,40" fill="none" stroke="#fff3c0" stroke-width="3" opacity="0.18" '
        f'stroke-linecap="round" stroke-linejoin="round"/>'
    )
    return defs, body


@picture("gameplay_area.png", 880, 480)
def gameplay_area(ids):
    g, f = ids(), ids()
    defs = k.linear(g, [(0, "#f9d77a"), (0.5, "#e7a640"), (1, "#c67a1e")]) + k.shadow_filter(f, 0, 4, 3, 0.4)
    holes = " ".join(cell_path(SLOT_X0 + c * SLOT_DX, y) for y in SLOT_Y for c in range(6))
    right = SLOT_X0 + 5 * SLOT_DX + CELL_W / 2 + 8
    frame = f"M2,2 H{right:.1f} V{SLOT_Y[1] + CELL_H / 2 + 8:.1f} H2 Z"
    rims = "".join(
        f'<path d="{cell_path(SLOT_X0 + c * SLOT_DX, y, -1)}" fill="none" stroke="#7a4310" '
        f'stroke-width="3" stroke-linejoin="round"/>'
        for y in SLOT_Y
        for c in range(6)
    )
    # Runway under the ten flight markers (world y 238.755 -> picture y 302).
    runway = (
        '<rect x="168" y="283" width="298" height="38" rx="19" fill="#5a3312" stroke="#f9d77a" '
        'stroke-width="3"/>'
        + "".join(
            f'<path d="M{x},296 l8,6 l-8,6" fill="none" stroke="#ffd24a" stroke-width="2.5" '
            f'opacity="0.55" stroke-linecap="round"/>'
            for x in (176, 452)
        )
    )
    body = (
        f'<g filter="url(#{f})"><path d="{frame} {holes}" fill="url(#{g})" fill-rule="evenodd" '
        f'stroke="#6a3608" stroke-width="5" stroke-linejoin="round"/></g>'
        + rims
        + runway
    )
    return defs, body


@picture("bee_Dumy.png", 100, 100)
def bee_dummy(ids):
    return "", ""


@picture("egg.png", 70, 90)
def egg(ids):
    return egg_art(ids, 70, 90)


def egg_shape(cx, cy, w, h):
    return (
        f"M{cx},{cy - h / 2} C{cx + w * 0.42},{cy - h / 2} {cx + w / 2},{cy + h * 0.05} {cx + w / 2},{cy + h * 0.12} "
        f"C{cx + w / 2},{cy + h * 0.36} {cx + w * 0.28},{cy + h / 2} {cx},{cy + h / 2} "
        f"C{cx - w * 0.28},{cy + h / 2} {cx - w / 2},{cy + h * 0.36} {cx - w / 2},{cy + h * 0.12} "
        f"C{cx - w / 2},{cy + h * 0.05} {cx - w * 0.42},{cy - h / 2} {cx},{cy - h / 2} Z"
    )


def egg_art(ids, w, h):
    g = ids()
    defs = k.radial(g, [(0, "#ffffff"), (0.6, "#fff0c8"), (1, "#f0c878")], cx=0.38, cy=0.32, r=0.7)
    spots = "".join(
        f'<ellipse cx="{x}" cy="{y}" rx="{rx}" ry="{rx * 0.8}" fill="#f2b43a" opacity="0.75"/>'
        for x, y, rx in ((24, 40, 5), (46, 30, 3.5), (44, 58, 6), (22, 66, 3.5), (34, 20, 2.5), (52, 72, 3))
    )
    body = (
        f'<path d="{egg_shape(35, 45, 62, 84)}" fill="url(#{g})" stroke="#a86a1a" stroke-width="2.5"/>'
        + spots
        + '<ellipse cx="24" cy="22" rx="6" ry="10" fill="#fff" opacity="0.7" transform="rotate(25 24 22)"/>'
    )
    return defs, f'<g transform="scale({w / 70},{h / 90})">{body}</g>'


ZIGZAG = [(0, 50), (10, 42), (18, 52), (27, 41), (35, 51), (44, 42), (52, 52), (60, 42), (70, 50)]


@picture("broke_egg_top.png", 70, 50)
def egg_top(ids):
    g, c = ids(), ids()
    clip = "M0,0 H70 V50 " + " ".join(f"L{x},{y}" for x, y in reversed(ZIGZAG)) + " Z"
    defs = k.radial(g, [(0, "#ffffff"), (0.6, "#fff0c8"), (1, "#f0c878")], cx=0.38, cy=0.5, r=0.8)
    defs += f'<clipPath id="{c}"><path d="{clip}"/></clipPath>'
    body = (
        f'<g clip-path="url(#{c})" transform="translate(0,4)"><path d="{egg_shape(35, 45, 62, 84)}" '
        f'fill="url(#{g})" stroke="#a86a1a" stroke-width="2.5"/>'
        '<ellipse cx="46" cy="30" rx="3.5" ry="2.8" fill="#f2b43a"/>'
        '<ellipse cx="24" cy="22" rx="6" ry="10" fill="#fff" opacity="0.7" transform="rotate(25 24 22)"/></g>'
        f'<path d="{" ".join(("M" if i == 0 else "L") + f"{x},{y + 4}" for i, (x, y) in enumerate(ZIGZAG))}" '
        'fill="none" stroke="#a86a1a" stroke-width="2" transform="translate(0,-4)"/>'
    )
    return defs, body


@picture("broke_egg_bottom.png", 70, 56)
def egg_bottom(ids):
    g, c = ids(), ids()
    clip = " ".join(("M" if i == 0 else "L") + f"{x},{y}" for i, (x, y) in enumerate(ZIGZAG)) + " L70,100 L0,100 Z"
    defs = k.radial(g, [(0, "#ffffff"), (0.6, "#fff0c8"), (1, "#f0c878")], cx=0.38, cy=0.2, r=0.8)
    defs += f'<clipPath id="{c}"><path d="{clip}"/></clipPath>'
    body = (
        f'<g transform="translate(0,-38)"><g clip-path="url(#{c})"><path d="{egg_shape(35, 45, 62, 84)}" '
        f'fill="url(#{g})" stroke="#a86a1a" stroke-width="2.5"/>'
        '<ellipse cx="44" cy="58" rx="6" ry="4.8" fill="#f2b43a"/><ellipse cx="22" cy="66" rx="3.5" ry="2.8" fill="#f2b43a"/>'
        f'</g><path d="{" ".join(("M" if i == 0 else "L") + f"{x},{y}" for i, (x, y) in enumerate(ZIGZAG))}" '
        'fill="none" stroke="#a86a1a" stroke-width="2"/></g>'
    )
    return defs, body


@picture("start.png", 24, 32)
def start(ids):
    g = ids()
    defs = k.linear(g, [(0, "#fff3a0"), (1, "#f5a316")])
    body = (
        f'<path d="{k.hexagon(12, 16, 21, 28)}" fill="url(#{g})" stroke="#7a4310" stroke-width="2" '
        f'stroke-linejoin="round"/>'
        '<path d="M9,10 L16,16 L9,22" fill="none" stroke="#7a4310" stroke-width="3" stroke-linecap="round" '
        'stroke-linejoin="round"/>'
    )
    return defs, body


def flower(ids, fill_honey):
    g = ids()
    petals = "".join(
        f'<ellipse cx="30" cy="13" rx="8.5" ry="13" fill="{"#ffe27a" if fill_honey else "#fff8e8"}" '
        f'stroke="{"#d98a00" if fill_honey else "#d9a040"}" stroke-width="2" transform="rotate({a} 30 30)"/>'
        for a in range(0, 360, 45)
    )
    defs = k.radial(g, [(0, "#ffe45a"), (1, "#e08200")] if fill_honey else [(0, "#ffcf40"), (1, "#c86a00")])
    core = f'<circle cx="30" cy="30" r="12" fill="url(#{g})" stroke="#8a4a05" stroke-width="2"/>'
    if fill_honey:
        return defs, (
            '<circle cx="30" cy="30" r="28" fill="#ffd23a" opacity="0.55"/>' + petals + core
            + '<circle cx="26" cy="26" r="4" fill="#fff" opacity="0.8"/>'
        )
    return defs, petals + core


@picture("end_point.png", 60, 60)
def end_point(ids):
    return flower(ids, False)


@picture("end_point_fill.png", 60, 60)
def end_point_fill(ids):
    return flower(ids, True)


BELT_W, BELT_H = 1526, 50


@picture("belt.png", BELT_W, BELT_H)
def belt(ids):
    g, g2 = ids(), ids()
    defs = k.linear(g, [(0, "#4a4038"), (1, "#2a241f")]) + k.linear(g2, [(0, "#c9a27a"), (1, "#7a5434")])
    n = 56  # treads; 1526 / 56 keeps the picture seamless when two are put end to end
    step = BELT_W / n
    treads = "".join(
        f'<path d="M{i * step + 4:.2f},6 l6,9 l-6,9" fill="none" stroke="#6d625a" stroke-width="3" '
        f'stroke-linecap="round"/>'
        for i in range(n)
    )
    rivets = "".join(
        f'<circle cx="{(i + 0.5) * BELT_W / 28:.2f}" cy="42" r="2.2" fill="#5a3a20"/>' for i in range(28)
    )
    body = (
        f'<rect x="0" y="0" width="{BELT_W}" height="4" fill="#9a9088"/>'
        f'<rect x="0" y="4" width="{BELT_W}" height="26" fill="url(#{g})"/>'
        + treads
        + f'<rect x="0" y="30" width="{BELT_W}" height="4" fill="#1a1512"/>'
        f'<rect x="0" y="34" width="{BELT_W}" height="16" fill="url(#{g2})"/>'
        + rivets
    )
    return defs, body


@picture("wheel.png", 40, 40)
def wheel(ids):
    g = ids()
    defs = k.radial(g, [(0, "#e8e2da"), (1, "#8a8078")])
    spokes = "".join(
        f'<rect x="18.5" y="5" width="3" height="30" rx="1.5" fill="#5a524a" transform="rotate({a} 20 20)"/>'
        for a in (0, 60, 120)
    )
    body = (
        f'<circle cx="20" cy="20" r="18.5" fill="#3a332d"/>'
        f'<circle cx="20" cy="20" r="14" fill="url(#{g})"/>'
        + spokes
        + '<circle cx="20" cy="20" r="5" fill="#d9a040" stroke="#5a3a10" stroke-width="2"/>'
        '<circle cx="20" cy="5" r="2" fill="#ffd24a"/>'
    )
    return defs, body


@picture("jar.png", 30, 40)
def jar(ids):
    return "", jar_icon(15, 20, 28)


@picture("jar_maker.png", 150, 100)
def jar_maker(ids):
    g, g2 = ids(), ids()
    defs = k.linear(g, [(0, "#f2c46a"), (1, "#b56d1c")]) + k.linear(g2, [(0, "#6a4a30"), (1, "#3a2618")])
    body = (
        f'<rect x="4" y="10" width="120" height="80" rx="14" fill="url(#{g})" stroke="{OUTLINE}" stroke-width="3"/>'
        f'<rect x="110" y="44" width="38" height="40" rx="6" fill="url(#{g2})" stroke="{OUTLINE}" stroke-width="3"/>'
        '<rect x="116" y="52" width="28" height="26" rx="4" fill="#1a0f06"/>'
        f'<path d="{k.hexagon(56, 48, 56, 60)}" fill="#fff1c0" stroke="{OUTLINE}" stroke-width="3"/>'
        + jar_icon(56, 50, 26)
        + '<rect x="14" y="16" width="100" height="8" rx="4" fill="#fff" opacity="0.35"/>'
        '<circle cx="16" cy="78" r="3" fill="#5a3a10"/><circle cx="100" cy="78" r="3" fill="#5a3a10"/>'
    )
    return defs, body


# Tank inside machine_extra.png, and fill_machine.png laid over it.
TANK_CX, TANK_CY, TANK_W, TANK_H = 236.3, 81.4, 80, 100


def rounded_rect_path(x, y, w, h, r):
    return (f"M{x + r},{y} H{x + w - r} Q{x + w},{y} {x + w},{y + r} V{y + h - r} Q{x + w},{y + h} {x + w - r},{y + h} "
            f"H{x + r} Q{x},{y + h} {x},{y + h - r} V{y + r} Q{x},{y} {x + r},{y} Z")


@picture("machine_extra.png", 300, 470)
def machine_extra(ids):
    # Drawn over fill_machine.png and the honey drops (same depth, made before it): the tank
    # and the chute under the spout are windows, so the honey behind them shows.
    g, g2, g3 = ids(), ids(), ids()
    defs = (
        k.linear(g, [(0, "#d98a2a"), (1, "#8a4a12")], x2=1, y2=0)
        + k.linear(g2, [(0, "#fff", 0.6), (1, "#fff", 0.1)], x2=1, y2=0)
        + k.linear(g3, [(0, "#c9c0b8"), (1, "#7a7068")], x2=1, y2=0)
    )
    tx, ty = TANK_CX - TANK_W / 2, TANK_CY - TANK_H / 2
    chute = (TANK_CX - 30, 200, 60, 112)  # the drops fall from world y 285 (picture y 184)
    column = rounded_rect_path(30, 20, 262, 440, 26)
    tank_frame = rounded_rect_path(tx - 9, ty - 9, TANK_W + 18, TANK_H + 18, 14)
    tank_hole = rounded_rect_path(tx, ty, TANK_W, TANK_H, 10)
    chute_hole = rounded_rect_path(*chute, 12)
    body = (
        # Pipe from the collection flower (to the right, world (179.6, 407.7)) into the tank.
        f'<rect x="288" y="{TANK_CY - 8}" width="14" height="16" fill="url(#{g3})" stroke="{OUTLINE}" stroke-width="2"/>'
        f'<path d="{column} {tank_hole} {chute_hole}" fill="url(#{g})" fill-rule="evenodd" stroke="{OUTLINE}" stroke-width="4"/>'
        + f'<g opacity="0.35">{k.honeycomb(40, 150, 180, 440, 16, "#ffcf70", 2)}</g>'
        + f'<path d="{tank_frame} {tank_hole}" fill="#5a3312" fill-rule="evenodd" stroke="{OUTLINE}" stroke-width="3"/>'
        f'<path d="{tank_hole}" fill="#fff6e0" opacity="0.18"/>'
        f'<rect x="{tx + 7}" y="{ty + 8}" width="10" height="{TANK_H - 16}" rx="5" fill="url(#{g2})"/>'
        + "".join(f'<rect x="{tx + TANK_W - 14}" y="{ty + 14 + i * 22}" width="10" height="3" rx="1.5" fill="#fff" opacity="0.6"/>' for i in range(4))
        # Spout under the tank.
        + f'<rect x="{TANK_CX - 10}" y="{ty + TANK_H + 9}" width="20" height="40" fill="url(#{g3})" stroke="{OUTLINE}" stroke-width="2"/>'
        f'<path d="M{TANK_CX - 18},{ty + TANK_H + 46} h36 l-8,12 h-20 Z" fill="url(#{g3})" stroke="{OUTLINE}" stroke-width="2"/>'
        f'<path d="{chute_hole}" fill="#3a1e08" opacity="0.3"/>'
        f'<path d="{chute_hole}" fill="none" stroke="#5a3312" stroke-width="5"/>'
        f'<rect x="{chute[0] + 6}" y="{chute[1] + 8}" width="7" height="{chute[3] - 16}" rx="3.5" fill="url(#{g2})"/>'
        # Jar stock at the foot: the jar count (world (63.7, 71)) sits on the plaque.
        # The count's plaque holds "999,999K" (110 units at size 23).
        + f'<rect x="166" y="318" width="132" height="62" rx="10" fill="#f6d28a" stroke="{OUTLINE}" stroke-width="3"/>'
        + jar_icon(206, 336, 18) + jar_icon(232, 334, 20) + jar_icon(258, 336, 18)
        + f'<rect x="168" y="382" width="128" height="32" rx="10" fill="{CREAM}" stroke="{OUTLINE}" stroke-width="3"/>'
        + mini_bee(110, 80, 60)
        + '<circle cx="60" cy="420" r="6" fill="#5a3a10"/><circle cx="150" cy="420" r="6" fill="#5a3a10"/>'
    )
    return defs, body


@picture("fill_machine.png", TANK_W, TANK_H)
def fill_machine(ids):
    g = ids()
    defs = k.linear(g, [(0, "#ffd54a"), (1, "#e07800")])
    bubbles = "".join(
        f'<circle cx="{x}" cy="{y}" r="{r}" fill="#fff3b0" opacity="0.7"/>'
        for x, y, r in ((24, 40, 4), (52, 58, 3), (40, 76, 5), (60, 30, 2.5), (30, 88, 2))
    )
    body = (
        f'<path d="M0,18 Q20,8 40,18 T80,18 V90 Q80,100 70,100 H10 Q0,100 0,90 Z" fill="url(#{g})"/>'
        + bubbles
    )
    return defs, body


# ---------------------------------------------------------------- HUD


@picture("panal_top.png", 600, 150)
def panal_top(ids):
    g, f, c = ids(), ids(), ids()
    shape = ("M8,2 H592 Q598,2 596,12 L572,134 Q568,146 556,146 H44 Q32,146 28,134 L4,12 Q2,2 8,2 Z")
    defs = (k.linear(g, [(0, "#7a4416"), (1, "#4a250a")]) + k.shadow_filter(f, 0, 4, 3, 0.5)
            + f'<clipPath id="{c}"><path d="{shape}"/></clipPath>')
    body = (
        f'<g filter="url(#{f})"><path d="{shape}" fill="url(#{g})"/></g>'
        + f'<g clip-path="url(#{c})">{k.honeycomb(20, 4, 580, 144, 14, "#8a5420", 2, opacity=0.6)}</g>'
        + f'<path d="{shape}" fill="none" stroke="#ffcf5a" stroke-width="4"/>'
        + coin(70, 42, 24)
        + coin(530, 42, 24)
        + '<rect x="110" y="12" width="380" height="62" rx="31" fill="#2a1404" opacity="0.55"/>'
    )
    return defs, body


# The level bar fills the lower half of its picture only (world y 675 to 693 at its place): the
# coin count above it (size 60, centred at world y 733.7) reaches down to about y 705 with the
# tail of its "$", and to about y 697 at the peak of its 1.3 counting pulse, so a rim any higher
# would sit on it. The bar picture (the progress) matches the frame.
LEVEL_BAR_TOP = 16


@picture("level_indicator.png", 320, 34)
def level_indicator(ids):
    t = LEVEL_BAR_TOP
    h = 34 - t
    return "", (
        f'<rect x="1.5" y="{t + 1.5}" width="317" height="{h - 3}" rx="{(h - 3) / 2}" fill="#2a1404" stroke="#ffcf5a" stroke-width="3"/>'
        f'<rect x="5" y="{t + 5}" width="310" height="{h - 10}" rx="{(h - 10) / 2}" fill="#5a3010"/>'
    )


@picture("level_bar_indicator.png", 320, 34)
def level_bar(ids):
    g = ids()
    t = LEVEL_BAR_TOP
    h = 34 - t
    defs = k.linear(g, [(0, "#fff09a"), (0.5, "#ffbe1a"), (1, "#e58a00")])
    return defs, (
        f'<rect x="5" y="{t + 5}" width="310" height="{h - 10}" rx="{(h - 10) / 2}" fill="url(#{g})"/>'
        f'<rect x="11" y="{t + 6}" width="298" height="3" rx="1.5" fill="#fff" opacity="0.5"/>'
    )


@picture("btn_level_up.png", 196, 64)
def btn_level_up(ids):
    d, b = face(ids, 2, 2, 192, 60, "honey", r=18)
    arrows = "".join(
        f'<path d="M{x},34 l8,-9 l8,9" fill="none" stroke="{OUTLINE}" stroke-width="3.5" stroke-linecap="round" '
        f'stroke-linejoin="round" opacity="0.55"/>'
        for x in (10, 170)
    )
    return d, b + arrows


def round_button(ids, w, h, kind, inner):
    d, b = face(ids, 2, 2, w - 4, h - 4, kind, r=min(w, h) / 2 - 2, depth=5)
    return d, b + inner


@picture("btn_booster.png", 140, 110)
def btn_booster(ids):
    d, b = face(ids, 2, 2, 136, 106, "purple", r=24)
    return d, b + coin(34, 40, 18) + coin(46, 48, 18) + caption(94, 46, "x2", 36) + caption(70, 84, "Coins", 22) + play_badge(122, 18)


@picture("btn_speedup.png", 140, 110)
def btn_speedup(ids):
    d, b = face(ids, 2, 2, 136, 106, "blue", r=24)
    fast = (
        '<path d="M16,32 L34,46 L16,60 Z M34,32 L52,46 L34,60 Z" fill="#fff" stroke="#145a92" '
        'stroke-width="3" stroke-linejoin="round"/>'
    )
    return d, b + fast + caption(94, 46, "x2", 36) + caption(70, 84, "Speed", 22) + play_badge(122, 18)


def play_badge(cx, cy):
    return (
        f'<circle cx="{cx}" cy="{cy}" r="13" fill="#e2442a" stroke="#fff" stroke-width="2.5"/>'
        f'<path d="M{cx - 4},{cy - 6} L{cx + 6},{cy} L{cx - 4},{cy + 6} Z" fill="#fff"/>'
    )


@picture("btn_timer.png", 140, 110)
def btn_timer(ids):
    # The count-down label ("02:00", size 40) sits at the centre, 5 above.
    d, b = face(ids, 2, 2, 136, 106, "cream", r=24)
    return d, b + (
        '<rect x="12" y="30" width="116" height="40" rx="12" fill="#fff" stroke="#d9a040" stroke-width="2"/>'
        '<circle cx="70" cy="14" r="8" fill="#ffd23a" stroke="#a86a1a" stroke-width="2"/>'
        '<path d="M70,9 V14 H74" stroke="#6b3a12" stroke-width="2" fill="none" stroke-linecap="round"/>'
    )


@picture("btn_single_bee_buy.png", 164, 100)
def btn_single_bee_buy(ids):
    # The price label (size 25) stands centred at y = 23 from the bottom; its pill holds
    # "$999,999K" (136 units), so the coin sits beside the bee rather than in the pill.
    d, b = face(ids, 2, 2, 160, 96, "green", r=20)
    return d, b + mini_bee(82, 34, 40) + (
        '<rect x="8" y="60" width="148" height="30" rx="12" fill="#fff7dc" stroke="#2b6e12" stroke-width="2"/>'
    ) + coin(34, 32, 13) + coin(130, 32, 13)


@picture("btn_bee_buy.png", 88, 100)
def btn_bee_buy(ids):
    # At x 983.896 + 122 under the 0.8 scale its right edge is 1022 on a 1024-wide screen.
    d, b = face(ids, 2, 2, 84, 96, "honey", r=20)
    hive = (
        '<g transform="translate(-11,0)">'
        '<path d="M34,64 Q26,60 28,50 Q26,40 36,36 Q34,24 48,22 H62 Q76,24 74,36 Q84,40 82,50 '
        'Q84,60 76,64 Z" fill="#f6c04a" stroke="#7a4310" stroke-width="2.5"/>'
        '<path d="M32,48 H78 M36,36 H74" stroke="#b86a08" stroke-width="2"/>'
        '<ellipse cx="55" cy="56" rx="6" ry="5" fill="#3a2008"/></g>'
    )
    return d, b + hive + caption(44, 82, "Shop", 24)


@picture("btn_menu.png", 72, 64)
def btn_menu(ids):
    d, b = face(ids, 2, 2, 68, 60, "honey", r=16)
    lines = "".join(f'<rect x="18" y="{y}" width="36" height="6" rx="3" fill="#fff" stroke="{OUTLINE}" stroke-width="1.5"/>' for y in (15, 26, 37))
    return d, b + lines


def notice(text_s):
    def draw(ids):
        g, f = ids(), ids()
        defs = k.linear(g, [(0, "#ff8a5a"), (1, "#d2361e")]) + k.shadow_filter(f, 0, 5, 4, 0.5)
        body = (
            f'<g filter="url(#{f})"><rect x="6" y="6" width="368" height="78" rx="26" fill="url(#{g})" '
            f'stroke="#fff2c8" stroke-width="5"/></g>'
            '<rect x="22" y="12" width="336" height="22" rx="11" fill="#fff" opacity="0.25"/>'
            + caption(190, 46, text_s, 38, stroke="#6e1a10")
        )
        return defs, body

    return draw


PICTURES["BTN_NO-MORE-SPACE.png"] = (380, 96, notice("No more space"))
PICTURES["BTN_NOT-INNOUGH-COINS.png"] = (380, 96, notice("Not enough coins"))


@picture("tap_1.png", 64, 84)
def tap_1(ids):
    return "", hand(False)


@picture("tap_2.png", 64, 84)
def tap_2(ids):
    return "", hand(True)


@picture("slide.png", 64, 84)
def slide(ids):
    return "", hand(False) + (
        '<path d="M4,20 h12 M48,20 h12" stroke="#fff" stroke-width="3" stroke-linecap="round" opacity="0.85"/>'
    )


@picture("btn_undo.png", 34, 34)
def btn_undo(ids):
    return "", (
        '<circle cx="17" cy="17" r="15" fill="#2a98e0" stroke="#fff" stroke-width="2.5"/>'
        '<path d="M11,12 H20 Q26,12 26,18 Q26,24 20,24 H13" fill="none" stroke="#fff" stroke-width="3" '
        'stroke-linecap="round"/>'
        '<path d="M14,7 L9,12 L14,17" fill="none" stroke="#fff" stroke-width="3" stroke-linecap="round" '
        'stroke-linejoin="round"/>'
    )


# ---------------------------------------------------------------- popups


def panel(ids, w, h, title_s=None, header=True, dark_header=False):
    g, f = ids(), ids()
    defs = k.linear(g, [(0, "#fff6de"), (1, "#f6d79a")]) + k.shadow_filter(f, 0, 6, 5, 0.45)
    body = (
        f'<g filter="url(#{f})"><rect x="8" y="8" width="{w - 16}" height="{h - 18}" rx="28" fill="url(#{g})" '
        f'stroke="{HONEY_DEEP}" stroke-width="6"/></g>'
        + f'<rect x="16" y="16" width="{w - 32}" height="{h - 34}" rx="22" fill="none" stroke="#fff" stroke-width="2" opacity="0.8"/>'
    )
    if header:
        g2 = ids()
        # A dark header carries the yellow coin count of the shop; a honey one a white title.
        defs += k.linear(g2, [(0, "#7a4416"), (1, "#4a250a")] if dark_header else [(0, "#ffcf4a"), (1, "#e58a00")])
        body += f'<path d="M8,36 Q8,8 36,8 H{w - 36} Q{w - 8},8 {w - 8},36 V70 H8 Z" fill="url(#{g2})" stroke="{HONEY_DEEP}" stroke-width="6"/>'
    if title_s:
        body += caption(w / 2, 40, title_s, 30)
    return defs, body


@picture("bg_bee_buy.png", 400, 600)
def bg_bee_buy(ids):
    # Drawn at scale 1.2: the coin label (world y 692) sits in the header, the scroll list below.
    d, b = panel(ids, 400, 600, header=True, dark_header=True)
    b += coin(40, 38, 18)
    b += '<rect x="28" y="92" width="344" height="410" rx="18" fill="#fbe6b8" stroke="#d9a040" stroke-width="3"/>'
    b += caption(200, 540, "Bee shop", 34)
    return d, b


@picture("bg_bee_info.png", 300, 390)
def bg_bee_info(ids):
    d, b = panel(ids, 300, 390, header=False)
    b += '<circle cx="144" cy="84" r="60" fill="#fbe6b8" stroke="#d9a040" stroke-width="3"/>'
    b += '<rect x="30" y="140" width="240" height="52" rx="20" fill="#6b3a12"/>'
    return d, b


@picture("bg_menu.png", 300, 700)
def bg_menu(ids):
    # The menu column is centred at x = 189 (the switches and the more-games button). The panel
    # comes to rest a little right of the screen's left edge, so its rim runs round all four
    # sides rather than off the picture.
    g, f, c = ids(), ids(), ids()
    defs = (k.linear(g, [(0, "#7a4416"), (1, "#4a250a")], x2=1, y2=0) + k.shadow_filter(f, 4, 0, 5, 0.5)
            + f'<clipPath id="{c}"><rect x="5" y="6" width="287" height="688" rx="30"/></clipPath>')
    body = (
        f'<g filter="url(#{f})"><rect x="5" y="6" width="287" height="688" rx="30" fill="url(#{g})"/></g>'
        + f'<g clip-path="url(#{c})">{k.honeycomb(8, 10, 290, 690, 18, "#8a5420", 2, opacity=0.6)}</g>'
        + '<rect x="5" y="6" width="287" height="688" rx="30" fill="none" stroke="#ffcf5a" stroke-width="5"/>'
        + caption(189, 240, "Settings", 40)
        + '<rect x="80" y="292" width="218" height="148" rx="24" fill="#2a1404" opacity="0.5"/>'
        + caption(137, 418, "Sound", 22, fill=CREAM)
        + caption(241, 418, "Music", 22, fill=CREAM)
        + f'<g opacity="0.9">{jar_icon(130, 600, 40)}{jar_icon(180, 606, 30)}</g>'
        + mini_bee(240, 560, 44, facing=-1)
    )
    return defs, body


def toggle(icon, on):
    def draw(ids):
        d, b = round_button(ids, 90, 90, "honey" if on else "grey", "")
        b += icon
        if not on:
            b += '<path d="M22,22 L68,66" stroke="#d2361e" stroke-width="8" stroke-linecap="round"/>'
        return d, b

    return draw


SPEAKER = (
    '<path d="M24,34 H36 L52,20 V66 L36,52 H24 Z" fill="#fff" stroke="#4a2508" stroke-width="3" stroke-linejoin="round"/>'
    '<path d="M58,32 Q66,43 58,54 M63,26 Q75,43 63,60" fill="none" stroke="#fff" stroke-width="4" stroke-linecap="round"/>'
)
NOTE = (
    '<path d="M36,58 V24 L64,18 V52" fill="none" stroke="#fff" stroke-width="6" stroke-linejoin="round"/>'
    '<ellipse cx="30" cy="58" rx="9" ry="7" fill="#fff" stroke="#4a2508" stroke-width="2"/>'
    '<ellipse cx="58" cy="52" rx="9" ry="7" fill="#fff" stroke="#4a2508" stroke-width="2"/>'
)
PICTURES["sound_on.png"] = (90, 90, toggle(SPEAKER, True))
PICTURES["sound_off.png"] = (90, 90, toggle(SPEAKER, False))
PICTURES["music_on.png"] = (90, 90, toggle(NOTE, True))
PICTURES["music_off.png"] = (90, 90, toggle(NOTE, False))


def text_button(w, h, kind, s, size, extra=lambda: ""):
    def draw(ids):
        d, b = face(ids, 2, 2, w - 4, h - 4, kind)
        return d, b + caption(w / 2, (h - 5) / 2 + 1, s, size) + extra()

    return draw


PICTURES["btn_ok.png"] = (140, 60, text_button(140, 60, "green", "OK", 34))
PICTURES["btn_more_apps_menu.png"] = (210, 70, text_button(210, 70, "green", "More games", 30))


@picture("btn_upgrade.png", 200, 64)
def btn_upgrade(ids):
    d, b = face(ids, 2, 2, 196, 60, "purple")
    return d, b + caption(88, 28, "Level up", 30) + play_badge(172, 28)


@picture("btn_remove.png", 126, 64)
def btn_remove(ids):
    # The price label (size 25, black) stands at (63, 19) from the bottom left.
    d, b = face(ids, 2, 2, 122, 60, "red", r=16)
    return d, b + caption(63, 15, "Sell", 20) + (
        '<rect x="10" y="28" width="106" height="26" rx="10" fill="#fff7dc" stroke="#8a1e0e" stroke-width="2"/>'
    )


@picture("btn_buy.png", 160, 64)
def btn_buy(ids):
    d, b = face(ids, 2, 2, 156, 60, "green")
    return d, b + '<rect x="12" y="10" width="136" height="38" rx="14" fill="#fff7dc" opacity="0.92"/>'


@picture("btn_lock.png", 160, 64)
def btn_lock(ids):
    d, b = face(ids, 2, 2, 156, 60, "grey")
    lock = (
        '<path d="M68,28 V22 Q68,12 80,12 Q92,12 92,22 V28" fill="none" stroke="#4a4438" stroke-width="5"/>'
        '<rect x="62" y="27" width="36" height="24" rx="5" fill="#ffd23a" stroke="#6b5a20" stroke-width="2.5"/>'
        '<circle cx="80" cy="37" r="3.5" fill="#6b5a20"/><rect x="78.5" y="38" width="3" height="8" fill="#6b5a20"/>'
    )
    return d, b + lock


@picture("btn_close.png", 60, 60)
def btn_close(ids):
    d, b = round_button(ids, 60, 60, "red", "")
    return d, b + (
        '<path d="M20,18 L40,38 M40,18 L20,38" stroke="#fff" stroke-width="7" stroke-linecap="round"/>'
        '<path d="M20,18 L40,38 M40,18 L20,38" stroke="#8a1e0e" stroke-width="2" stroke-linecap="round" opacity="0.3"/>'
    )


@picture("bg_sorry.png", 440, 280)
def bg_sorry(ids):
    d, b = panel(ids, 440, 280, header=True)
    b += caption(220, 40, "Sorry!", 34)
    b += k.text(220, 112, "No video is ready right now.", 26, fill=BROWN)
    b += k.text(220, 148, "Please try again later.", 26, fill=BROWN)
    b += mini_bee(380, 200, 36, facing=-1)
    return d, b


# ---------------------------------------------------------------- title screen


@picture("loading_path_bg.png", 420, 34)
def loading_path_bg(ids):
    return "", (
        '<rect x="1.5" y="1.5" width="417" height="31" rx="15.5" fill="#4a250a" stroke="#fff2c8" stroke-width="3"/>'
    )


@picture("loading_path.png", 420, 34)
def loading_path(ids):
    g = ids()
    defs = k.linear(g, [(0, "#fff09a"), (0.5, "#ffbe1a"), (1, "#e58a00")])
    return defs, (
        f'<rect x="6" y="6" width="408" height="22" rx="11" fill="url(#{g})"/>'
        '<rect x="12" y="8" width="396" height="6" rx="3" fill="#fff" opacity="0.5"/>'
    )


@picture("loading_bee.png", 60, 50)
def loading_bee(ids):
    return "", mini_bee(28, 28, 40)


@picture("text_loading.png", 220, 56)
def text_loading(ids):
    return "", caption(110, 28, "Loading", 44, fill=CREAM)


def main():
    out_dir, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(work_dir, exist_ok=True)
    jobs = []
    for name, (w, h, fn) in sorted(PICTURES.items()):
        defs, body = fn(Ids())
        svg = k.document(w, h, body, defs)
        jobs.append((svg, os.path.join(out_dir, name), os.path.join(work_dir, name + ".svg")))
    k.render_all(jobs)
    # rsvg-convert sizes the PNG from the SVG; make sure nothing drifted.
    for name, (w, h, _) in PICTURES.items():
        twins = ((k.double_size(name), (2 * w, 2 * h)),) if k.DOUBLE_SIZE else ()
        for png, size in ((name, (w, h)),) + twins:
            with Image.open(os.path.join(out_dir, png)) as im:
                if im.size != size:
                    sys.exit(f"{png}: rendered {im.size}, expected {size}")


if __name__ == "__main__":
    main()
