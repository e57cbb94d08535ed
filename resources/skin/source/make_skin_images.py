#!/usr/bin/env python3
"""Writes the skin's multi-state images into resources/skin/.

Every family of images that differs only in colour or state is drawn from one
template here, so a change of shape is made once. Run it from anywhere:

    python3 resources/skin/source/make_skin_images.py

The single images (icons, about box, application icon) are drawn by hand and
live next to the generated ones.
"""

import math
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent


def shade(hex_colour, factor):
    """Scales an #RRGGBB colour towards black (factor < 1) or white (> 1)."""
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    if factor <= 1:
        r, g, b = (round(c * factor) for c in (r, g, b))
    else:
        t = factor - 1
        r, g, b = (round(c + (255 - c) * t) for c in (r, g, b))
    return f"#{r:02X}{g:02X}{b:02X}"


def body_gradient(top, bottom):
    """The vertical fill of buttons and path segments, id "body"."""
    return (f'    <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">\n'
            f'      <stop offset="0" stop-color="{top}"/>\n'
            f'      <stop offset="1" stop-color="{bottom}"/>\n'
            f'    </linearGradient>')


def write(name, svg):
    (OUT / f"{name}.svg").write_text(svg.strip() + "\n")


# --- Buttons -----------------------------------------------------------------
# A strip is 84 points wide: left cap, a middle that is tiled (so it is flat
# along x), a one-point joint drawn where two segments meet, a spare stretch and
# the right cap. The body sits one point in from the left, right and top edges
# and leaves the lowest points to its shadow; the focus ring hugs the body.

ROUND = dict(height=22, body_h=18, radius=9, joint=65)
SQUARE = dict(height=26, body_h=22, radius=2, joint=66)

# top, bottom of the body's vertical gradient in the neutral state
COLOURS = {
    "White": ("#F4F5F8", "#DADDE4"),
    "Lilac": ("#9C7FD9", "#8264C7"),
    "Blue": ("#4C8FEC", "#346FD1"),
    "Red": ("#E8574F", "#C83F38"),
    "Gray": ("#47505D", "#3A424D"),
    "Yellow": ("#F9C764", "#EBAA3B"),
    "Green": ("#83CF6C", "#62B34D"),
}

BUTTON = """
<svg xmlns="http://www.w3.org/2000/svg" width="84" height="{height}" viewBox="0 0 84 {height}">
  <defs>
{body}
    <linearGradient id="rim" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{rim}" stop-opacity="{rim_opacity}"/>
      <stop offset="0.45" stop-color="{rim}" stop-opacity="0"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.18"/>
    </linearGradient>
  </defs>
  <rect x="1" y="2.5" width="82" height="{body_h}" rx="{radius}" fill="#000000" fill-opacity="0.16"/>
  <rect x="1" y="1.5" width="82" height="{body_h}" rx="{radius}" fill="#000000" fill-opacity="0.22"/>
  <rect x="1" y="1" width="82" height="{body_h}" rx="{radius}" fill="url(#body)"/>
  <rect x="1.5" y="1.5" width="81" height="{inner_h}" rx="{inner_r}" fill="none" stroke="url(#rim)" stroke-width="1"/>
  <rect x="{joint}" y="2" width="1" height="{joint_h}" fill="#000000" fill-opacity="0.28"/>
</svg>
"""


def button(shape, colour, state):
    top, bottom = COLOURS[colour]
    if state == "Pressed":
        top, bottom = shade(bottom, 0.80), shade(top, 0.86)
        rim, rim_opacity = "#000000", 0.30
    else:
        rim, rim_opacity = "#FFFFFF", 0.45 if colour in ("White", "Yellow", "Green") else 0.28
    return BUTTON.format(
        body=body_gradient(top, bottom), rim=rim, rim_opacity=rim_opacity,
        height=shape["height"], body_h=shape["body_h"], radius=shape["radius"],
        inner_h=shape["body_h"] - 1, inner_r=shape["radius"] - 0.5,
        joint=shape["joint"], joint_h=shape["body_h"] - 2)


# --- Path bar ----------------------------------------------------------------
# A segment ends in an arrow tip 14 points wide; the next segment starts with a
# notch of the same outline and overlaps the tip by 12 points, so the notch's
# chevron falls exactly on the tip's. The first segment (blue) has a flat start.

PATH_H = 26


def chevron(x0):
    """The outline of a joint whose straight top and bottom stand at x0."""
    return [(x0, 0), (x0, 3), (x0 + 7, 12), (x0 + 7, 14), (x0, 23), (x0, 26)]


def points(pts):
    return " ".join(f"{x:g},{y:g}" for x, y in pts)


PATH = """
<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="26" viewBox="0 0 {width} 26">
  <defs>
{body}
  </defs>
{shapes}
</svg>
"""


def path_segment(first, state):
    if first:
        width = 135
        top, bottom = ("#4A86E4", "#3568C2")
        tip = chevron(123)
        bodies = [[(0, 0)] + tip + [(0, 26)]]
        rims = [[(0.5, 25.5), (0.5, 0.5), (123, 0.5)]]
    else:
        width = 118
        top, bottom = ("#414A58", "#363D49")
        tip = chevron(92)
        # the notch, the tip, and apart from them the flat end of a last segment
        bodies = [list(reversed(chevron(0))) + tip, [(104, 0), (118, 0), (118, 26), (104, 26)]]
        rims = [[(0, 0.5), (92, 0.5)], [(104, 0.5), (117.5, 0.5), (117.5, 25.5)]]
    if state == "Pressed":
        top, bottom = shade(bottom, 0.82), shade(top, 0.85)
    shapes = [f'  <polygon points="{points(b)}" fill="url(#body)"/>' for b in bodies]
    shapes += [f'  <polyline points="{points(r)}" fill="none" stroke="#FFFFFF" stroke-opacity="0.12"/>'
               for r in rims]
    shapes.append(f'  <polyline points="{points(tip)}" fill="none" stroke="#15181D" '
                  f'stroke-opacity="0.9" stroke-width="1.5"/>')
    for x0, x1 in ([(0, 123)] if first else [(0, 92), (104, 118)]):
        shapes.append(f'  <rect x="{x0}" y="25" width="{x1 - x0}" height="1" fill="#000000" fill-opacity="0.22"/>')
    return PATH.format(width=width, body=body_gradient(top, bottom), shapes="\n".join(shapes))


# --- Small glyph buttons -----------------------------------------------------

HISTORY = """
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <polyline points="{pts}" fill="none" stroke="{colour}" stroke-opacity="{opacity}"
            stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""

HISTORY_STATES = {"Neutral": ("#ECECF3", 1), "Pressed": ("#95A4B3", 1), "Disabled": ("#ECECF3", 0.3)}

CLOSE_WHITE = """
<svg xmlns="http://www.w3.org/2000/svg" width="22" height="22" viewBox="0 0 22 22">
  <circle cx="11" cy="11" r="10" fill="{ring}" fill-opacity="{ring_opacity}"/>
  <path d="M7.5 7.5 L14.5 14.5 M14.5 7.5 L7.5 14.5" stroke="{cross}" stroke-width="1.8" stroke-linecap="round"/>
</svg>
"""

SCOPE_CLOSE = """
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <circle cx="12" cy="12" r="9" fill="#FFFFFF" fill-opacity="{disc}"/>
  <path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5" stroke="#ECECF3" stroke-opacity="{cross}" stroke-width="1.8" stroke-linecap="round"/>
</svg>
"""

SELECTION = """
<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">
  <rect x="1" y="1" width="16" height="16" rx="5" fill="{fill}"/>
  <path d="M6 6 L12 12 M12 6 L6 12" stroke="{cross}" stroke-width="1.7" stroke-linecap="round"/>
</svg>
"""

# A five-pointed star in a 30 x 50 cell, centred.
STAR_POINTS = "15,15.2 17.9,21.4 24.6,22.2 19.6,26.8 21,33.5 15,30.1 9,33.5 10.4,26.8 5.4,22.2 12.1,21.4"

STAR = """
<svg xmlns="http://www.w3.org/2000/svg" width="30" height="50" viewBox="0 0 30 50">
  <polygon points="{pts}" fill="{fill}" fill-opacity="{fill_opacity}" stroke="{stroke}"
           stroke-width="1.5" stroke-linejoin="round"/>
</svg>
"""

DROP_DOWN = """
<svg xmlns="http://www.w3.org/2000/svg" width="9" height="6" viewBox="0 0 9 6">
  <polyline points="1,1 4.5,4.6 8,1" fill="none" stroke="{colour}" stroke-width="1.6"
            stroke-linecap="round" stroke-linejoin="round"/>
</svg>
"""


def main():
    for shape_name, shape in (("Round", ROUND), ("Square", SQUARE)):
        for colour in COLOURS:
            for state in ("Neutral", "Pressed"):
                write(f"QVButton{colour}{shape_name}{state}", button(shape, colour, state))

    for state in ("Neutral", "Pressed"):
        write(f"NBPath{state}", path_segment(False, state))
        write(f"NBPathBlue{state}", path_segment(True, state))

    for direction, pts in (("Back", "10,3 5,8 10,13"), ("Forward", "6,3 11,8 6,13")):
        for state, (colour, opacity) in HISTORY_STATES.items():
            write(f"NBHistoryIcon{direction}{state}",
                  HISTORY.format(pts=pts, colour=colour, opacity=opacity))

    write("STButtonCloseWhiteNeutral", CLOSE_WHITE.format(ring="#ECECF3", ring_opacity=0.14, cross="#ECECF3"))
    write("STButtonCloseWhitePressed", CLOSE_WHITE.format(ring="#ECECF3", ring_opacity=0.32, cross="#FFFFFF"))
    write("SPButtonCloseNeutral", SCOPE_CLOSE.format(disc=0.0, cross=0.8))
    write("SPButtonClosePressed", SCOPE_CLOSE.format(disc=0.18, cross=1))

    write("CZButtonSelectionNeutral", SELECTION.format(fill="#5A6572", cross="#ECECF3"))
    write("CZButtonSelectionHovered", SELECTION.format(fill="#6C7A8A", cross="#FFFFFF"))
    write("CZButtonSelectionPressed", SELECTION.format(fill="#46505C", cross="#C9D0DA"))

    for prefix, tint in (("STButtonStar", "#F5B83D"), ("STButtonStarAdmin", "#B68CF0")):
        write(f"{prefix}Neutral", STAR.format(pts=STAR_POINTS, fill="#000000", fill_opacity=0,
                                              stroke="#6E7885"))
        write(f"{prefix}Checked", STAR.format(pts=STAR_POINTS, fill=tint, fill_opacity=1, stroke=tint))

    for name, colour in (("White", "#ECECF3"), ("Gray", "#95A4B3"), ("Black", "#292C32")):
        write(f"QVIconDropDown{name}", DROP_DOWN.format(colour=colour))



# --- Ring emblems ------------------------------------------------------------
# The application icon and the about box's animated icon show a small ring chart:
# a disc and three rings of segments around it, coloured by their place on the turn.

RINGS = [(34, 58), (62, 84), (88, 102)]
# (start, end) of segments in degrees per ring, clockwise from the top
SEGMENTS = [
    [(0, 118), (118, 196), (196, 262), (262, 318), (318, 360)],
    [(0, 64), (64, 106), (118, 170), (170, 190), (196, 240), (262, 300), (318, 344)],
    [(0, 40), (64, 92), (118, 150), (196, 222), (262, 284), (318, 334)],
]
HUES = [(0, "#4C8FEC"), (118, "#62C5B4"), (196, "#83CF6C"), (262, "#F9C764"), (318, "#B68CF0")]


def hue_at(angle):
    colour = HUES[0][1]
    for start, c in HUES:
        if angle >= start:
            colour = c
    return colour


def sector(cx, cy, r0, r1, a0, a1, gap=1.6):
    """An annular sector, angles in degrees clockwise from 12 o'clock, with gaps."""
    def pt(r, a):
        t = math.radians(a - 90)
        return cx + r * math.cos(t), cy + r * math.sin(t)
    g0, g1 = math.degrees(gap / r0), math.degrees(gap / r1)
    large = 1 if a1 - a0 > 180 else 0
    p1, p2 = pt(r1, a0 + g1 / 2), pt(r1, a1 - g1 / 2)
    p3, p4 = pt(r0, a1 - g0 / 2), pt(r0, a0 + g0 / 2)
    return (f"M{p1[0]:.2f} {p1[1]:.2f} A{r1} {r1} 0 {large} 1 {p2[0]:.2f} {p2[1]:.2f} "
            f"L{p3[0]:.2f} {p3[1]:.2f} A{r0} {r0} 0 {large} 0 {p4[0]:.2f} {p4[1]:.2f} Z")


def ring_map(cx, cy, scale, lighten, opacity, rings=range(3)):
    out = []
    for i in rings:
        r0, r1 = RINGS[i]
        for a0, a1 in SEGMENTS[i]:
            colour = shade(hue_at(a0), lighten)
            out.append(f'  <path d="{sector(cx, cy, r0 * scale, r1 * scale, a0, a1)}" '
                       f'fill="{colour}" fill-opacity="{opacity}"/>')
    return "\n".join(out)


def svg(size, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{defs}{body}\n</svg>')


def emblems():
    defs = """  <defs>
    <linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#363D49"/>
      <stop offset="1" stop-color="#1D2026"/>
    </linearGradient>
    <radialGradient id="core" cx="0.5" cy="0.4" r="0.6">
      <stop offset="0" stop-color="#F4F5F8"/>
      <stop offset="1" stop-color="#AEB7C4"/>
    </radialGradient>
  </defs>
"""
    icon = "\n".join([
        '  <rect x="8" y="8" width="240" height="240" rx="54" fill="url(#plate)"/>',
        '  <rect x="8.5" y="8.5" width="239" height="239" rx="53.5" fill="none" stroke="#FFFFFF" stroke-opacity="0.10"/>',
        ring_map(128, 128, 1.0, 1.0, 1.0),
        '  <circle cx="128" cy="128" r="28" fill="url(#core)"/>',
    ])
    write("ApplicationIcon", svg(256, icon, defs))

    background = """  <defs>
    <radialGradient id="glow" cx="0.5" cy="0.45" r="0.55">
      <stop offset="0" stop-color="#3A4350"/>
      <stop offset="0.8" stop-color="#252930"/>
      <stop offset="1" stop-color="#1D2026"/>
    </radialGradient>
  </defs>
"""
    write("ABIconBackground", svg(256, '  <circle cx="128" cy="128" r="118" fill="url(#glow)"/>\n'
                                       '  <circle cx="128" cy="128" r="117.5" fill="none" stroke="#FFFFFF" stroke-opacity="0.08"/>',
                                  background))
    write("ABIconMapBottom", svg(256, ring_map(128, 128, 1.0, 0.55, 1.0)))
    write("ABIconMapTop", svg(256, ring_map(128, 128, 1.0, 1.15, 0.85)
                              + '\n  <circle cx="128" cy="128" r="28" fill="#ECECF3"/>'))
    for layer, trim in (("Bottom", 0), ("Top", 2)):
        for name, (r0, r1) in zip(("Inner", "Middle", "Outer"), RINGS):
            ring = (f'  <path d="{sector(128, 128, r0 - 1, r1 + 1, 0, 359.99, 0)}" fill="#FFFFFF"/>'
                    if trim == 0 else
                    # the top masks show only part of each ring, so the rings turn visibly
                    "\n".join(f'  <path d="{sector(128, 128, r0 - 1, r1 + 1, a, a + 150, 0)}" fill="#FFFFFF"/>'
                              for a in (10, 190)))
            write(f"ABIconMap{layer}Mask{name}", svg(256, ring))

    crash = "\n".join([
        '  <rect x="4" y="4" width="120" height="120" rx="28" fill="url(#plate)"/>',
        ring_map(64, 64, 0.5, 0.7, 1.0),
        '  <circle cx="64" cy="64" r="14" fill="url(#core)"/>',
        '  <path d="M96 70 L122 116 H70 Z" fill="#FEAE1B" stroke="#292C33" stroke-width="3" stroke-linejoin="round"/>',
        '  <rect x="94" y="84" width="4" height="16" rx="2" fill="#292C33"/>',
        '  <circle cx="96" cy="106" r="2.6" fill="#292C33"/>',
    ])
    write("CrashReportIcon", svg(128, crash, defs))


if __name__ == "__main__":
    main()
    emblems()
