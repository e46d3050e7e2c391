"""Synthesises the game's music and sound effects and encodes them to MP3 with lame.

Usage: sounds.py OUT_DIR WORK_DIR

Everything is made from sine partials, soft noise and simple envelopes with fixed seeds, so
the same sources always give the same sounds. Attacks are a few milliseconds long and the
bright partials are kept low: nothing clicks or shrills. The music is rendered on a circular
buffer, so note tails at its end run on into its start and the loop has no seam.
"""

import array
import math
import os
import random
import subprocess
import sys
import wave
from concurrent.futures import ProcessPoolExecutor

RATE = 44100
TAU = 2 * math.pi


def note_hz(n):
    """MIDI note number to frequency."""
    return 440.0 * 2 ** ((n - 69) / 12)


def env(i, n, attack, release):
    """Linear attack, exponential-ish release over the note's n samples."""
    a = int(attack * RATE)
    if i < a:
        return i / a
    r = (i - a) / max(1, n - a)
    return math.exp(-release * r)


def tone(buf, start, dur, hz, gain, partials=((1, 1.0),), attack=0.005, release=5.0, wrap=False,
         bend=0.0, vibrato=0.0):
    """Adds a tone to buf at sample `start`; with `wrap` it runs on from the buffer's start."""
    n = int(dur * RATE)
    size = len(buf)
    phase = 0.0
    for i in range(n):
        j = start + i
        if j >= size:
            if not wrap:
                break
            j -= size
        f = hz * (1 + bend * i / n) * (1 + vibrato * math.sin(TAU * 5.5 * i / RATE))
        phase += TAU * f / RATE
        e = env(i, n, attack, release) * gain
        s = 0.0
        for mult, amp in partials:
            s += amp * math.sin(phase * mult)
        buf[j] += e * s


def noise(buf, start, dur, gain, rnd, attack=0.002, release=8.0, smooth=0.7):
    """Soft noise (one-pole low-passed) with an envelope."""
    n = int(dur * RATE)
    y = 0.0
    for i in range(n):
        j = start + i
        if j >= len(buf):
            break
        y = smooth * y + (1 - smooth) * rnd.uniform(-1, 1)
        buf[j] += env(i, n, attack, release) * gain * y


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def finish(buf, peak=0.7, fade_in=0.002, fade_out=0.02):
    """Normalises to `peak` and fades the ends so the effect starts and stops clean."""
    m = max(1e-9, max(abs(v) for v in buf))
    g = peak / m
    n = len(buf)
    fi, fo = int(fade_in * RATE), int(fade_out * RATE)
    out = []
    for i, v in enumerate(buf):
        e = 1.0
        if i < fi:
            e = i / fi
        if i > n - fo:
            e = (n - i) / fo
        out.append(v * g * e)
    return out


def write_wav(path, samples):
    data = array.array("h", (max(-32767, min(32767, int(v * 32767))) for v in samples))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


BELL = ((1, 1.0), (2, 0.35), (3, 0.12), (4.2, 0.05))
MARIMBA = ((1, 1.0), (4, 0.18), (10, 0.03))
SOFT = ((1, 1.0), (2, 0.2))


# ---------------------------------------------------------------- effects


def fx_btn():
    b = silence(0.12)
    tone(b, 0, 0.1, 880, 0.8, SOFT, attack=0.005, release=9, bend=-0.25)
    return finish(b, 0.6)


def fx_levelup():
    b = silence(1.0)
    for i, n in enumerate((72, 76, 79, 84)):
        tone(b, int(i * 0.09 * RATE), 0.6, note_hz(n), 0.5, BELL, release=6)
    tone(b, int(0.36 * RATE), 0.6, note_hz(88), 0.3, BELL, release=5)
    return finish(b, 0.7)


def fx_speed_up():
    b = silence(0.7)
    rnd = random.Random(11)
    noise(b, 0, 0.6, 0.25, rnd, attack=0.25, release=6, smooth=0.85)
    tone(b, 0, 0.6, 300, 0.5, SOFT, attack=0.05, release=4, bend=1.6)
    tone(b, int(0.3 * RATE), 0.35, note_hz(84), 0.3, BELL, release=6)
    return finish(b, 0.65)


def fx_bee():
    b = silence(1.3)
    n = len(b)
    phase = 0.0
    rnd = random.Random(5)
    wobble = rnd.uniform(0, TAU)
    y = 0.0
    for i in range(n):
        t = i / RATE
        f = 210 + 18 * math.sin(TAU * 3.1 * t + wobble) + 6 * math.sin(TAU * 7.3 * t)
        phase += TAU * f / RATE
        # A buzz: a few harmonics, smoothed so it hums rather than rasps.
        s = sum(math.sin(phase * h) / h for h in range(1, 7))
        y = 0.6 * y + 0.4 * s
        e = min(1.0, t / 0.15) * min(1.0, (1.3 - t) / 0.35) * (0.75 + 0.25 * math.sin(TAU * 2.2 * t))
        b[i] = y * e
    return finish(b, 0.55)


def fx_egg():
    b = silence(0.6)
    rnd = random.Random(3)
    for t in (0.0, 0.05, 0.11):
        noise(b, int(t * RATE), 0.05, 0.8, rnd, attack=0.004, release=10, smooth=0.75)
    tone(b, int(0.14 * RATE), 0.4, note_hz(79), 0.5, BELL, release=6)
    tone(b, int(0.2 * RATE), 0.4, note_hz(86), 0.3, BELL, release=6)
    return finish(b, 0.65)


def fx_honey_pass():
    b = silence(0.4)
    tone(b, 0, 0.18, 520, 0.9, SOFT, attack=0.004, release=6, bend=0.9)
    tone(b, int(0.08 * RATE), 0.3, note_hz(88), 0.25, BELL, release=7)
    return finish(b, 0.6)


def fx_jar():
    b = silence(0.4)
    glass = ((1, 1.0), (2.76, 0.4), (5.4, 0.12))
    tone(b, 0, 0.35, 1320, 0.6, glass, attack=0.003, release=9)
    tone(b, int(0.06 * RATE), 0.3, 1760, 0.3, glass, attack=0.003, release=10)
    return finish(b, 0.5)


def fx_tap_bee_back():
    b = silence(0.35)
    tone(b, 0, 0.3, 900, 0.8, SOFT, attack=0.01, release=4, bend=-0.5)
    return finish(b, 0.55)


def fx_upgrade():
    b = silence(1.0)
    for i, n in enumerate((67, 71, 74, 79, 83, 86)):
        tone(b, int(i * 0.05 * RATE), 0.55, note_hz(n), 0.4, BELL, release=6)
    rnd = random.Random(9)
    for _ in range(8):
        tone(b, int(rnd.uniform(0.15, 0.5) * RATE), 0.2, note_hz(rnd.choice((91, 95, 98))), 0.12, SOFT, release=8)
    return finish(b, 0.7)


# ---------------------------------------------------------------- music

BPM = 84
BEAT = 60 / BPM
BARS = 8
# I vi IV V  I iii IV V in F major, as (root, chord tones) MIDI numbers.
CHORDS = [
    (53, (65, 69, 72)), (50, (62, 65, 69)), (46, (65, 70, 74)), (48, (64, 67, 72)),
    (53, (65, 69, 72)), (45, (64, 69, 72)), (46, (62, 65, 70)), (48, (64, 67, 70)),
]
PENTA = (65, 67, 69, 72, 74, 77, 79, 81)


def music_bar(bar):
    """One bar of the tune on a buffer of the whole loop's length (tails wrap round)."""
    buf = array.array("d", bytes(8 * int(BARS * 4 * BEAT * RATE)))
    rnd = random.Random(2024 + bar)
    beat = int(BEAT * RATE)
    root, tones = CHORDS[bar]
    t0 = bar * 4 * beat
    # Soft pad: the chord, slow attack, long tail.
    for n in tones:
        tone(buf, t0, 4.4 * BEAT, note_hz(n - 12), 0.05, SOFT, attack=0.35, release=2.2, wrap=True)
    # Bass on beats 1 and 3.
    for b in (0, 2):
        tone(buf, t0 + b * beat, 1.8 * BEAT, note_hz(root - 12), 0.22, ((1, 1.0), (2, 0.25)), attack=0.01,
             release=3.0, wrap=True)
    # Melody: a marimba walking over the chord, mostly on eighths; the first note is a chord tone.
    pattern = rnd.choice(((1, 1, 0.5, 0.5, 1), (0.5, 0.5, 1, 1, 1), (1.5, 0.5, 1, 1), (1, 0.5, 0.5, 2)))
    t = 0.0
    last = rnd.choice(tones)
    for step, d in enumerate(pattern):
        pool = [p for p in PENTA if abs(p - last) <= 5] or list(PENTA)
        if step == 0:
            pool = [p for p in pool if p % 12 in {x % 12 for x in tones}] or pool
        n = rnd.choice(pool)
        last = n
        tone(buf, t0 + int(t * beat), min(2.0, d + 0.8) * BEAT, note_hz(n), 0.16, MARIMBA, attack=0.004,
             release=5.0, wrap=True)
        t += d
    # A gentle shaker on the off-beats.
    for e in range(1, 8, 2):
        noise(buf, t0 + int(e * beat / 2), 0.08, 0.025, rnd, attack=0.02, release=8, smooth=0.6)
    return buf


def music(bars):
    """Sums the bars; no fades, because the loop joins its own start."""
    buf = [sum(v) for v in zip(*bars)]
    m = max(abs(v) for v in buf)
    return [v * 0.6 / m for v in buf]


SOUNDS = {
    "btn.mp3": fx_btn,
    "btn_levelup.mp3": fx_levelup,
    "btn_speed_up_apply.mp3": fx_speed_up,
    "bee.mp3": fx_bee,
    "egg.mp3": fx_egg,
    "honey_pass.mp3": fx_honey_pass,
    "jar.mp3": fx_jar,
    "tap_bee_back.mp3": fx_tap_bee_back,
    "upgrade.mp3": fx_upgrade,
}


def encode(name, samples, out_dir, work_dir):
    wav = os.path.join(work_dir, name.replace(".mp3", ".wav"))
    write_wav(wav, samples)
    bitrate = "128" if name == "bg.mp3" else "96"
    subprocess.run(["lame", "--quiet", "--noreplaygain", "-m", "m", "-b", bitrate, wav,
                    os.path.join(out_dir, name)], check=True)


def make_effect(name, out_dir, work_dir):
    encode(name, SOUNDS[name](), out_dir, work_dir)


def main():
    out_dir, work_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(work_dir, exist_ok=True)
    # The music's bars take longest: they go first, each in a process of its own.
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        bars = [pool.submit(music_bar, bar) for bar in range(BARS)]
        effects = [pool.submit(make_effect, name, out_dir, work_dir) for name in SOUNDS]
        encode("bg.mp3", music([b.result() for b in bars]), out_dir, work_dir)
        for e in effects:
            e.result()


if __name__ == "__main__":
    main()
