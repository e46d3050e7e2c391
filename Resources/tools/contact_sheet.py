"""Lays every picture of the built content and the thirty bees out on one sheet for review.

Usage: contact_sheet.py CONTENT_DIR OUT.png

Pictures stand on a checkerboard so that transparency shows; each is scaled down to its cell
when bigger and labelled with its file name and size. A mock-up of the game scene comes
first; the bees come last, level by level, with a few ghosts and skeleton pages.
"""

import json
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
CELL = 230
LABEL = 30
COLS = 8


def checker(w, h, step=10):
    im = Image.new("RGBA", (w, h), (205, 205, 205, 255))
    d = ImageDraw.Draw(im)
    for y in range(0, h, step):
        for x in range((y // step % 2) * step, w, 2 * step):
            d.rectangle([x, y, x + step - 1, y + step - 1], fill=(240, 240, 240, 255))
    return im


def fitted(im, box):
    scale = min(1.0, box / im.width, box / im.height)
    if scale < 1.0:
        im = im.resize((max(1, round(im.width * scale)), max(1, round(im.height * scale))), Image.LANCZOS)
    return im


def cell(path, caption, font):
    im = Image.open(path).convert("RGBA")
    label = f"{caption}  {im.width}x{im.height}"
    tile = checker(CELL, CELL + LABEL)
    shown = fitted(im, CELL - 10)
    tile.alpha_composite(shown, ((CELL - shown.width) // 2, (CELL - shown.height) // 2))
    d = ImageDraw.Draw(tile)
    d.rectangle([0, CELL, CELL, CELL + LABEL], fill=(40, 24, 8, 255))
    d.text((5, CELL + 6), label, font=font, fill=(255, 230, 160, 255))
    return tile


def grid(tiles, cols):
    rows = (len(tiles) + cols - 1) // cols
    tw, th = tiles[0].size
    sheet = Image.new("RGBA", (cols * (tw + 6) + 6, rows * (th + 6) + 6), (60, 36, 14, 255))
    for i, t in enumerate(tiles):
        sheet.alpha_composite(t, (6 + (i % cols) * (tw + 6), 6 + (i // cols) * (th + 6)))
    return sheet


# Mock-ups of the screens, drawn the way the layout places the pictures: nodes in drawing order,
# in the layer's design units; the play and title layers are drawn at 0.8 horizontal scale.
I5 = 122.0


def label(text, size, colour):
    font = ImageFont.truetype(FONT, size)
    x0, y0, x1, y1 = font.getbbox(text)
    im = Image.new("RGBA", (x1 + 2, y1 + 2), (0, 0, 0, 0))
    ImageDraw.Draw(im).text((0, 0), text, font=font, fill=colour)
    return im


def node(pic, x, y, sx=1, sy=1, rot=0, ax=0.5):
    """A sprite: picture file or image, position, scale, degrees clockwise, anchor x."""
    return (pic, x, y, sx, sy, rot, ax)


def layer(content, nodes, screen=None):
    """Draws nodes of a layer at 0.8 horizontal scale about x = 512 on a 1024 x 768 screen."""
    screen = screen or Image.new("RGBA", (1024, 768), (0, 0, 0, 255))
    for pic, x, y, sx, sy, rot, ax in nodes:
        im = Image.open(os.path.join(content, pic)).convert("RGBA") if isinstance(pic, str) else pic
        if rot:
            im = im.rotate(-rot, expand=True, resample=Image.BICUBIC)
        w, h = max(1, round(im.width * sx * 0.8)), max(1, round(im.height * sy))
        im = im.resize((w, h), Image.LANCZOS)
        left, top = round(512 + (x - 512) * 0.8 - w * ax), round(768 - y - h / 2)
        crop = im.crop((max(0, -left), max(0, -top), im.width, im.height))
        if crop.width > 0 and crop.height > 0:
            screen.alpha_composite(crop, (max(0, left), max(0, top)))
    return screen


def board(content):
    n = [node("bg.png", 512, 384)]
    n += [node("btn_booster.png", 79.626 - I5, 628.847), node("btn_speedup.png", 943.994 + I5, 156.375),
          node("btn_single_bee_buy.png", 842.25 + I5, 643.594),
          node(label("1.5K", 25, "black"), 842.25 + I5, 643.594 - 50 + 23),
          node("btn_bee_buy.png", 983.896 + I5, 644.75),
          node("panal_top.png", 512, 690.985), node("btn_level_up.png", 505.824, 651.909),
          node(label("LEVEL 3", 25, "black"), 505.824, 651.909 - 32 + 41),
          node("btn_menu.png", 41 - I5, 735.841), node(label("12.5K", 60, (250, 208, 0)), 512, 733.677),
          node("level_indicator.png", 512, 692.081, 1.25),
          node(Image.open(os.path.join(content, "level_bar_indicator.png")).convert("RGBA").crop((0, 0, 200, 34)),
               512 - 200, 692.081, 1.25, ax=0)]
    slots = [(334.036 + 127.555 * c, 470.035 - 131.708 * r) for r in range(2) for c in range(6)]
    n += [node("block.png", x, y) for x, y in slots]
    n += [node("wheel.png", 158.164 + 66.836 * m, 21.376) for m in range(16)]
    n += [node("belt.png", 0, 49, ax=0), node("belt.png", -1526, 49, ax=0)]
    n += [node("jar.png", x, 70.01) for x in (316, 436, 556, 676)]
    # z 7: machine and board frame; z 8: markers, collection point, jar count; z 10: bees.
    n += [node("fill_machine.png", 68, 388), node("machine_extra.png", -18.274, 234.405),
          node("gameplay_area.png", 704.778, 300.746), node("end_point.png", 179.584, 407.674),
          node(label("245", 23, "black"), 63.727, 71.083)]
    n += [node("start.png", 700.876 - 26.808 * k, 238.755) for k in range(4)]
    levels = [1, 1, 2, 5, 0, 9, 12, 17, 22, 26, 30, None]
    for (x, y), lv in zip(slots, levels):
        if lv == 0:
            n.append(node("egg.png", x, y))
        elif lv:
            n.append(node(f"bee_img{lv}.png", x, y))
    x, y = slots[11]
    n += [node("bee_11_opacity.png", x, y), node("btn_undo.png", x - 11, y - 42),
          node("bee_img11.png", 760, 238.755), node("bee_img4.png", 230, 570, rot=-180),
          node("jar_maker.png", 129, 78.53, ax=0), node("tap_1.png", 497, 623)]
    return layer(content, n)


def title(content):
    bar = Image.open(os.path.join(content, "loading_path.png")).convert("RGBA")
    bar = bar.crop((0, 0, int(bar.width * 0.6), bar.height))
    n = [node("bg.png", 512, 384), node("title.png", 510.731, 489.83), node("loading_path_bg.png", 512.001, 279.205),
         node(bar, 512.001 - 210, 279.205, ax=0), node("loading_bee.png", 323 + 0.6 * 392, 280),
         node("text_loading.png", 509.878, 210.016), node(pose(content, "bee", "animation", 0.0, 400, 1.0), 512, 384)]
    return layer(content, n)


def popups(content):
    """The bee shop, the bee info popup, and the settings and no-video popups over the board."""
    shop = [node("overlay.png", 512, 384), node("bg_bee_buy.png", 526.066, 366.75, 1.2, 1.2),
            node(label("12.5K", 50, (255, 255, 0)), 512, 692), node("btn_close.png", 742, 722)]
    for lv in range(1, 5):
        y = 361.195 + 475.2 / 2 - (3240 - 3168) - (lv - 1) * 106.194
        shop += [node(f"bee_img{lv}.png", 355 + 50, y, rot=-90),
                 node("btn_buy.png" if lv == 1 else "btn_lock.png", 355 + 210, y)]
        if lv == 1:
            shop.append(node(label("100", 30, "black"), 565, y))
    info = [node("overlay.png", 512, 384), node("bg_bee_info.png", 512, 392.633),
            node("bee_img12.png", 506.167, 508.515, rot=-90), node(label("LEVEL 12", 50, (255, 255, 0)), 512, 424),
            node("btn_upgrade.png", 510.794, 330.106), node("btn_remove.png", 510.794, 254.969),
            node(label("8.2K", 25, "black"), 510.794, 254.969 - 32 + 19), node("btn_close.png", 623.543, 577.715)]
    menu = [node("overlay.png", 512, 384)] + [
        node(p, x - 10 - I5, y) for p, x, y in (
            ("bg_menu.png", 167.809, 384.735), ("sound_on.png", 154.874, 380.467), ("music_off.png", 258.907, 380.467),
            ("btn_close.png", 302.517, 733.575), ("btn_more_apps_menu.png", 207.082, 647.327))]
    menu += [node("bg_sorry.png", 700, 411.689), node("btn_ok.png", 698.794, 302.529)]
    out = Image.new("RGBA", (3 * 1024 + 12, 768), (60, 36, 14, 255))
    behind = board(content)
    for i, nodes in enumerate((shop, info, menu)):
        out.alpha_composite(layer(content, nodes, behind.copy()), (i * 1030, 0))
    return out


def sample(keys, t, fields):
    """Linear keyframes: the values at time t (held before the first and after the last key)."""
    if t <= keys[0]["time"]:
        return [keys[0][f] for f in fields]
    for a, b in zip(keys, keys[1:]):
        if a["time"] <= t <= b["time"]:
            u = (t - a["time"]) / max(1e-9, b["time"] - a["time"])
            return [a[f] + (b[f] - a[f]) * u for f in fields]
    return [keys[-1][f] for f in fields]


def affine(x, y, degrees, sx, sy):
    r = math.radians(degrees)
    return (math.cos(r) * sx, -math.sin(r) * sy, x, math.sin(r) * sx, math.cos(r) * sy, y)


def compose(p, q):
    a, b, c, d, e, f = p
    g, h, i, j, k, l = q
    return (a * g + b * j, a * h + b * k, a * i + b * l + c, d * g + e * j, d * h + e * k, d * i + e * l + f)


def pose(content, stem, animation, t, size=240, zoom=2.0):
    """Draws a skeleton at time t of an animation the way the engine reads our format."""
    doc = json.load(open(os.path.join(content, stem + ".json")))
    lines = open(os.path.join(content, stem + ".atlas")).read().split("\n")
    page = Image.open(os.path.join(content, lines[0].split()[1])).convert("RGBA")
    regions = {w[1]: tuple(map(int, w[2:6])) for w in (l.split() for l in lines[1:] if l)}
    timelines = doc["animations"][animation]["bones"]
    world = {}
    for bone in doc["bones"]:
        tl = timelines.get(bone["name"], {})
        rot = sample(tl["rotate"], t, ["value"])[0] if "rotate" in tl else 0
        tx, ty = sample(tl["translate"], t, ["x", "y"]) if "translate" in tl else (0, 0)
        sx, sy = sample(tl["scale"], t, ["x", "y"]) if "scale" in tl else (1, 1)
        local = affine(bone.get("x", 0) + tx, bone.get("y", 0) + ty, bone.get("rotation", 0) + rot,
                       bone.get("scaleX", 1) * sx, bone.get("scaleY", 1) * sy)
        world[bone["name"]] = compose(world[bone["parent"]], local) if "parent" in bone else local
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    # Skeleton units (y up) to canvas pixels (y down), centred and zoomed.
    view = (zoom, 0, size / 2, 0, -zoom, size / 2)
    for slot in doc["slots"]:
        at = doc["attachments"][slot["attachment"]]
        rx, ry, rw, rh = regions[at["region"]]
        region = page.crop((rx, ry, rx + rw, ry + rh))
        # Region pixels (v down) to attachment space (y up, centred), scaled to width x height.
        to_attachment = (at["width"] / rw, 0, -at["width"] / 2, 0, -at["height"] / rh, at["height"] / 2)
        m = compose(view, compose(world[slot["bone"]], compose(
            affine(at["x"], at["y"], at.get("rotation", 0), 1, 1), to_attachment)))
        a, b, c, d, e, f = m
        det = a * e - b * d
        inv = (e / det, -b / det, (b * f - c * e) / det, -d / det, a / det, (c * d - a * f) / det)
        layer = region.transform((size, size), Image.AFFINE, inv, resample=Image.BILINEAR)
        canvas.alpha_composite(layer)
    return canvas


def poses(content, font):
    tiles = []
    for stem in ("bee_1", "bee_8", "bee_15", "bee_23", "bee_30", "bee"):
        zoom = 1.1 if stem == "bee" else 2.2
        for animation, t in (("animation", 0.0), ("animation", 1.0), ("animation2", 0.05), ("animation2", 0.1)):
            tile = checker(CELL, CELL + LABEL)
            tile.alpha_composite(pose(content, stem, animation, t, CELL, zoom))
            d = ImageDraw.Draw(tile)
            d.rectangle([0, CELL, CELL, CELL + LABEL], fill=(40, 24, 8, 255))
            d.text((5, CELL + 6), f"{stem} {animation} t={t}", font=font, fill=(255, 230, 160, 255))
            tiles.append(tile)
    return grid(tiles, 8)


def main():
    content, out = sys.argv[1], sys.argv[2]
    font = ImageFont.truetype(FONT, 14)
    names = sorted(
        n for n in os.listdir(content)
        if n.endswith(".png") and not n.startswith("bee_") and not n.endswith("@2x.png")
    )
    names += ["bee_Dumy.png"]
    pictures = grid([cell(os.path.join(content, n), n, font) for n in names], COLS)
    bees = []
    for level in range(1, 31):
        bees.append(cell(os.path.join(content, f"bee_img{level}.png"), f"bee_img{level}", font))
    bees += [cell(os.path.join(content, f"bee_{lv}_opacity.png"), f"bee_{lv}_opacity", font) for lv in (1, 15, 30)]
    bees += [cell(os.path.join(content, f"bee_{lv}_skin.png"), f"bee_{lv}_skin", font) for lv in (1, 30)]
    bees += [cell(os.path.join(content, "bee_skin.png"), "bee_skin (title)", font)]
    bee_sheet = grid(bees, 10)
    screens = Image.new("RGBA", (2 * 1024 + 6, 768), (60, 36, 14, 255))
    screens.alpha_composite(board(content), (0, 0))
    screens.alpha_composite(title(content), (1030, 0))
    parts = [screens, popups(content), pictures, bee_sheet, poses(content, font)]
    w = max(p.width for p in parts) + 12
    sheet = Image.new("RGBA", (w, sum(p.height + 12 for p in parts)), (60, 36, 14, 255))
    y = 6
    for p in parts:
        sheet.alpha_composite(p, (6, y))
        y += p.height + 12
    sheet.convert("RGB").save(out, compress_level=1)


if __name__ == "__main__":
    main()
