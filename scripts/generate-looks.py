#!/usr/bin/env python3
"""Writes the built-in looks: eleven 33-point 3D LUTs in the .cube format.

The looks work on display-encoded Rec.709 values in 0...1, the space the colour pipeline applies
them in. Each look is a small chain of grading operations (white balance, curves, split toning,
saturation); the cube samples that chain on a 33^3 grid, red varying fastest, as .cube requires.

Run from the repository root:  python3 scripts/generate-looks.py
"""

import math
import os
import sys

SIZE = 33
OUT_DIR = os.path.join("resources", "Tamrin_Tamrin.bundle")


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def luma(r, g, b):
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def s_curve(x, amount, pivot=0.5):
    """Contrast around a pivot that keeps 0 and 1 in place (amount 0 = identity)."""
    x = clamp(x)
    if amount == 0:
        return x
    k = 1 + 8 * amount

    def sig(v):
        return 1 / (1 + math.exp(-k * (v - pivot)))

    lo, hi = sig(0.0), sig(1.0)
    return (sig(x) - lo) / (hi - lo)


def lift_gamma_gain(x, lift=0.0, gamma=1.0, gain=1.0):
    x = clamp(x)
    y = gain * (x + lift * (1 - x))
    return clamp(y) ** (1 / gamma)


def saturate(rgb, s):
    y = luma(*rgb)
    return tuple(y + (c - y) * s for c in rgb)


def hue_of(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    if mx - mn < 1e-9:
        return 0.0, 0.0
    d = mx - mn
    if mx == r:
        h = ((g - b) / d) % 6
    elif mx == g:
        h = (b - r) / d + 2
    else:
        h = (r - g) / d + 4
    return h * 60.0, d / mx if mx > 0 else 0.0


def skin_weight(rgb):
    """How much a colour sits in the skin-tone hue band (roughly 10°–50°, some saturation)."""
    h, s = hue_of(*rgb)
    centre = 28.0
    dist = min(abs(h - centre), 360 - abs(h - centre))
    return max(0.0, 1 - dist / 25.0) * smoothstep(0.08, 0.3, s) * (1 - smoothstep(0.75, 1.0, s))


def split_tone(rgb, shadow_tint, highlight_tint, balance=0.5):
    y = luma(*rgb)
    ws = 1 - smoothstep(0.0, balance + 0.25, y)
    wh = smoothstep(balance - 0.25, 1.0, y)
    return tuple(c + ws * st + wh * ht for c, st, ht in zip(rgb, shadow_tint, highlight_tint))


def white_balance(rgb, warmth, tint=0.0):
    r, g, b = rgb
    return (r * (1 + 0.5 * warmth), g * (1 - 0.5 * tint), b * (1 - 0.5 * warmth))


def shoulder(x, start=0.75):
    """Soft roll-off of highlights above `start`, reaching 1 only at 1."""
    if x <= start:
        return x
    span = 1 - start
    t = (x - start) / span
    return start + span * (1 - (1 - t) ** 2) * 0.96 + span * 0.04 * t


def filmic(x):
    """A toe that deepens the shadows and a long shoulder, with mid-grey nearly where it was."""
    return shoulder(s_curve(x, 0.14, pivot=0.42), 0.68)


# The looks. Each maps an (r, g, b) triple in 0...1 to a new one.

def portrait_neutral(rgb):
    rgb = tuple(s_curve(c, 0.06) for c in rgb)
    w = skin_weight(rgb)
    r, g, b = rgb
    # A touch of warmth and softness where skin lives; everything else nearly untouched.
    rgb = (r + 0.015 * w, g + 0.004 * w, b - 0.01 * w)
    rgb = saturate(rgb, 0.94 + 0.04 * w)
    return tuple(shoulder(c, 0.85) for c in rgb)


def teal_orange(rgb):
    rgb = tuple(s_curve(c, 0.16) for c in rgb)
    w = skin_weight(rgb)
    toned = split_tone(rgb, (-0.05, 0.02, 0.06), (0.06, 0.015, -0.05), balance=0.45)
    # Keep faces out of the teal push.
    rgb = tuple(t * (1 - 0.6 * w) + c * 0.6 * w for t, c in zip(toned, rgb))
    return saturate(rgb, 1.12)


def warm_film(rgb):
    rgb = white_balance(rgb, 0.10, -0.02)
    rgb = tuple(lift_gamma_gain(c, lift=0.045, gamma=1.03, gain=0.98) for c in rgb)
    rgb = tuple(s_curve(c, 0.08, pivot=0.45) for c in rgb)
    rgb = split_tone(rgb, (0.02, 0.005, -0.015), (0.02, 0.01, -0.02))
    return tuple(shoulder(c, 0.7) for c in saturate(rgb, 0.9))


def cool_film(rgb):
    rgb = white_balance(rgb, -0.10, 0.01)
    rgb = tuple(lift_gamma_gain(c, lift=0.04, gamma=1.0, gain=0.97) for c in rgb)
    rgb = tuple(s_curve(c, 0.1, pivot=0.5) for c in rgb)
    rgb = split_tone(rgb, (-0.01, 0.01, 0.035), (-0.005, 0.005, 0.015))
    return tuple(shoulder(c, 0.72) for c in saturate(rgb, 0.88))


def bleach_bypass(rgb):
    y = luma(*rgb)
    mono = s_curve(y, 0.35)
    desat = saturate(rgb, 0.4)
    # The retained silver: a contrasty luminance layer blended over the faded colour.
    mixed = tuple(0.55 * c + 0.45 * mono for c in desat)
    return tuple(s_curve(c, 0.12) for c in mixed)


def contrast_bw(rgb):
    r, g, b = rgb
    # A red-filter mix darkens skies and lifts skin, as on black-and-white film.
    y = clamp(0.36 * r + 0.54 * g + 0.10 * b)
    y = s_curve(y, 0.32, pivot=0.48)
    return (y, y, y)


def night(rgb):
    y = luma(*rgb)
    rgb = saturate(rgb, 0.45)
    rgb = tuple(c * 0.62 for c in rgb)
    rgb = (rgb[0] * 0.82, rgb[1] * 0.93, rgb[2] * 1.12 + 0.02)
    rgb = tuple(lift_gamma_gain(c, gamma=0.88) for c in rgb)
    # Bright areas keep a little of their value so lamps still read as light.
    glow = smoothstep(0.75, 1.0, y) * 0.12
    return tuple(c + glow for c in rgb)


def golden_hour(rgb):
    rgb = white_balance(rgb, 0.16, -0.035)
    rgb = split_tone(rgb, (0.015, 0.0, -0.02), (0.05, 0.03, -0.035), balance=0.4)
    rgb = tuple(lift_gamma_gain(c, lift=0.02, gamma=1.06) for c in rgb)
    rgb = tuple(s_curve(c, 0.06) for c in rgb)
    return tuple(shoulder(c, 0.78) for c in saturate(rgb, 1.08))


def soft_pastel(rgb):
    rgb = saturate(rgb, 0.62)
    rgb = tuple(lift_gamma_gain(c, lift=0.12, gamma=1.12, gain=0.97) for c in rgb)
    rgb = split_tone(rgb, (0.015, -0.005, 0.03), (0.025, 0.0, 0.012), balance=0.5)
    return tuple(shoulder(c, 0.8) for c in rgb)


def cross_process(rgb):
    r, g, b = rgb
    r = s_curve(r, 0.3, pivot=0.45)
    g = s_curve(g, 0.16, pivot=0.5) * 0.98 + 0.02
    # Blue flattened: lifted shadows, held-down highlights, the yellow-cyan cast of E-6 in C-41.
    b = 0.16 + 0.62 * lift_gamma_gain(b, gamma=0.9)
    return saturate((r, g, b), 1.1)


def rec709_filmic(rgb):
    curved = tuple(filmic(c) for c in rgb)
    # Highlights desaturate as they approach white instead of skewing in hue.
    y = luma(*curved)
    return saturate(curved, 1.04 - 0.4 * smoothstep(0.65, 1.0, y))


LOOKS = [
    ("01-PortraitNeutral.cube", "Portrait Neutral", portrait_neutral),
    ("02-TealOrange.cube", "Cinematic Teal-Orange", teal_orange),
    ("03-WarmFilm.cube", "Warm Film", warm_film),
    ("04-CoolFilm.cube", "Cool Film", cool_film),
    ("05-BleachBypass.cube", "Bleach Bypass", bleach_bypass),
    ("06-ContrastBW.cube", "Contrast Black & White", contrast_bw),
    ("07-Night.cube", "Night", night),
    ("08-GoldenHour.cube", "Golden Hour", golden_hour),
    ("09-SoftPastel.cube", "Soft Pastel", soft_pastel),
    ("10-CrossProcess.cube", "Cross Process", cross_process),
    ("11-Rec709Filmic.cube", "Rec.709 Filmic", rec709_filmic),
]


def write_cube(path, title, look):
    lines = [
        f"# Tamrin built-in look: {title}",
        "# Generated by scripts/generate-looks.py; edit the script, not this file.",
        f'TITLE "{title}"',
        f"LUT_3D_SIZE {SIZE}",
        "DOMAIN_MIN 0.0 0.0 0.0",
        "DOMAIN_MAX 1.0 1.0 1.0",
    ]
    step = 1.0 / (SIZE - 1)
    for bi in range(SIZE):
        for gi in range(SIZE):
            for ri in range(SIZE):
                out = look((ri * step, gi * step, bi * step))
                lines.append(" ".join(f"{clamp(c):.6f}" for c in out))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for filename, title, look in LOOKS:
        write_cube(os.path.join(OUT_DIR, filename), title, look)
    print(f"wrote {len(LOOKS)} looks to {OUT_DIR}", file=sys.stderr)


if __name__ == "__main__":
    main()
