"""Lays every picture of the built content and the thirty bees out on one sheet for review.

Usage: contact_sheet.py CONTENT_DIR OUT.png

Pictures stand on a checkerboard so that transparency shows; each is scaled down to its cell
when bigger and labelled with its file name and size. The bees come last, level by level, as
their picture, their ghost and their skeleton page.
"""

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


def main():
    content, out = sys.argv[1], sys.argv[2]
    font = ImageFont.truetype(FONT, 14)
    names = sorted(
        n for n in os.listdir(content)
        if n.endswith(".png") and not n.startswith("bee_")
    )
    names += ["bee_Dumy.png"] if "bee_Dumy.png" in os.listdir(content) else []
    names += sorted(n for n in os.listdir(content) if n.startswith("bee_") and n.endswith("_skin.png"))[:0]
    pictures = grid([cell(os.path.join(content, n), n, font) for n in names], COLS)
    bees = []
    for level in range(1, 31):
        bees.append(cell(os.path.join(content, f"bee_img{level}.png"), f"bee_img{level}", font))
    bees += [cell(os.path.join(content, f"bee_{lv}_opacity.png"), f"bee_{lv}_opacity", font) for lv in (1, 15, 30)]
    bees += [cell(os.path.join(content, f"bee_{lv}_skin.png"), f"bee_{lv}_skin", font) for lv in (1, 30)]
    bees += [cell(os.path.join(content, "bee_skin.png"), "bee_skin (title)", font)]
    bee_sheet = grid(bees, 10)
    w = max(pictures.width, bee_sheet.width)
    sheet = Image.new("RGBA", (w, pictures.height + bee_sheet.height), (60, 36, 14, 255))
    sheet.alpha_composite(pictures, (0, 0))
    sheet.alpha_composite(bee_sheet, (0, pictures.height))
    sheet.convert("RGB").save(out, optimize=False)


if __name__ == "__main__":
    main()
