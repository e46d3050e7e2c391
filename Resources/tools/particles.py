"""Writes the three particle systems and the small textures they use.

Usage: particles.py OUT_DIR WORK_DIR

The format is our own property list, described in Resources/README.md. Textures are drawn
white so that the start and end colours tint them.
"""

import os
import sys

import svgkit as k

SYSTEMS = {
    # A short golden burst where two bees merge.
    "mergeBeePartical.plist": {
        "duration": 0.3, "maxParticles": 60, "emissionRate": 200.0,
        "life": 0.7, "lifeVariance": 0.25, "speed": 170.0, "speedVariance": 60.0,
        "angle": 90.0, "angleVariance": 180.0, "gravityX": 0.0, "gravityY": -120.0,
        "positionVarianceX": 12.0, "positionVarianceY": 12.0,
        "startSize": 26.0, "startSizeVariance": 10.0, "endSize": 4.0,
        "startColor": (1.0, 0.9, 0.35, 1.0), "endColor": (1.0, 0.62, 0.1, 0.0),
        "texture": "particle_sparkle.png",
    },
    # Honey dripping from the machine's spout while bees bring honey; it runs for as long as
    # the machine shows it, so it never ends by itself.
    "dropPartical.plist": {
        "duration": -1.0, "maxParticles": 24, "emissionRate": 8.0,
        "life": 0.9, "lifeVariance": 0.2, "speed": 30.0, "speedVariance": 10.0,
        "angle": 270.0, "angleVariance": 8.0, "gravityX": 0.0, "gravityY": -260.0,
        "positionVarianceX": 4.0, "positionVarianceY": 0.0,
        "startSize": 12.0, "startSizeVariance": 3.0, "endSize": 8.0,
        "startColor": (1.0, 0.78, 0.2, 1.0), "endColor": (0.92, 0.5, 0.02, 0.0),
        "texture": "particle_drop.png",
    },
    # Shell pieces flying off a hatching egg.
    "eggBrekPartical.plist": {
        "duration": 0.2, "maxParticles": 30, "emissionRate": 150.0,
        "life": 0.8, "lifeVariance": 0.2, "speed": 150.0, "speedVariance": 50.0,
        "angle": 90.0, "angleVariance": 70.0, "gravityX": 0.0, "gravityY": -420.0,
        "positionVarianceX": 14.0, "positionVarianceY": 10.0,
        "startSize": 16.0, "startSizeVariance": 6.0, "endSize": 10.0,
        "startColor": (1.0, 0.97, 0.88, 1.0), "endColor": (0.96, 0.84, 0.6, 0.0),
        "texture": "particle_shell.png",
    },
}

TEXTURES = {
    "particle_sparkle.png": (
        32, 32,
        f'<path d="{k.star(16, 16, 15, 4, n=4)}" fill="#fff"/><circle cx="16" cy="16" r="5" fill="#fff"/>'
    ),
    "particle_drop.png": (
        24, 32,
        '<path d="M12,2 Q14,12 20,19 A9,9 0 1 1 4,19 Q10,12 12,2 Z" fill="#fff"/>'
        '<ellipse cx="9" cy="20" rx="2" ry="3.5" fill="#fff" opacity="0.6"/>'
    ),
    "particle_shell.png": (
        28, 24,
        '<path d="M3,20 L8,5 L14,11 L19,3 L25,18 Q14,23 3,20 Z" fill="#fff" stroke="#d8c8a8" stroke-width="1.5" '
        'stroke-linejoin="round"/>'
    ),
}


def real(v):
    return f"<real>{v:g}</real>"


def plist(system):
    items = []
    for key, value in system.items():
        if key in ("startColor", "endColor"):
            for part, v in zip(("Red", "Green", "Blue", "Alpha"), value):
                items.append((key + part, real(v)))
        elif key == "maxParticles":
            items.append((key, f"<integer>{value}</integer>"))
        elif key == "texture":
            items.append((key, f"<string>{value}</string>"))
        else:
            items.append((key, real(value)))
    body = "\n".join(f"    <key>{key}</key>\n    {value}" for key, value in items)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
        '<plist version="1.0">\n<dict>\n' + body + "\n</dict>\n</plist>\n"
    )


def main():
    out_dir, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(work_dir, exist_ok=True)
    for name, system in SYSTEMS.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(plist(system))
    k.render_all([
        (k.document(w, h, body), os.path.join(out_dir, name), os.path.join(work_dir, name + ".svg"))
        for name, (w, h, body) in TEXTURES.items()
    ])


if __name__ == "__main__":
    main()
