#!/usr/bin/python3
"""Draws the toy's nine pictures and its icon.

Usage: draw_art.py OUTPUT_FOLDER [--preview PNG]

The character is Lumeko, a round cream-coloured kitten with a red bow. Every picture is drawn
at four times its size and reduced, so the edges come out soft, then all nine are mapped onto
one shared 256-colour table: the toy copies pixel indices from one picture into another, so
they must agree on what each index means.

Writes main_cg.bmp, heart1-3.bmp, naku1-3.bmp, endcg.bmp (150 x 150, 8 bits a pixel,
uncompressed, bottom-up) and lumeko2.ico (32 x 32, 16 colours). The output depends on nothing
but this file, so running it again gives the same bytes.
"""
import math
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw

SIZE = 150
SCALE = 4

INK = (74, 52, 70)
FUR = (255, 246, 234)
FUR_SHADE = (240, 222, 210)
EAR_PINK = (255, 184, 196)
CHEEK = (255, 160, 176)
BOW = (226, 64, 92)
BOW_DARK = (170, 40, 70)
EYE = (58, 40, 64)
IRIS = (110, 80, 150)
TEAR = (120, 196, 255)
TEAR_LIGHT = (200, 236, 255)
BLOOD = (214, 28, 52)
BLOOD_DARK = (140, 10, 30)
PLASTER = (246, 214, 170)
PLASTER_DOT = (220, 180, 130)


class Canvas:
    """Draws in the 150-pixel coordinates of the final picture on a larger image."""

    def __init__(self, size, scale, background, weight=1.0):
        self.scale = scale
        self.weight = weight  # line widths are multiplied by it (small renderings need bolder lines)
        self.image = Image.new("RGB", (size * scale, size * scale), background)
        self.draw = ImageDraw.Draw(self.image)

    def s(self, v):
        return v * self.scale

    def box(self, cx, cy, rx, ry):
        return [self.s(cx - rx), self.s(cy - ry), self.s(cx + rx), self.s(cy + ry)]

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, width=0):
        self.draw.ellipse(self.box(cx, cy, rx, ry), fill=fill, outline=outline,
                          width=int(self.s(width * self.weight)))

    def polygon(self, points, fill=None, outline=None, width=0):
        pts = [(self.s(x), self.s(y)) for x, y in points]
        self.draw.polygon(pts, fill=fill)
        if outline is not None and width > 0:
            self.draw.line(pts + [pts[0]], fill=outline, width=int(self.s(width * self.weight)),
                           joint="curve")

    def line(self, points, fill, width):
        width *= self.weight
        pts = [(self.s(x), self.s(y)) for x, y in points]
        self.draw.line(pts, fill=fill, width=int(self.s(width)), joint="curve")
        r = width / 2
        for x, y in (points[0], points[-1]):
            self.ellipse(x, y, r, r, fill=fill)

    def arc(self, cx, cy, rx, ry, start, end, fill, width):
        steps = 24
        pts = []
        for i in range(steps + 1):
            a = math.radians(start + (end - start) * i / steps)
            pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
        self.line(pts, fill, width)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background(c, top, bottom, floor):
    w, h = c.image.size
    for y in range(h):
        c.draw.line([(0, y), (w, y)], fill=lerp(top, bottom, y / (h - 1)))
    c.ellipse(75, 150, 95, 26, fill=floor)


def heart_points(cx, cy, size, steps=48):
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * size / 32, cy - y * size / 32))
    return pts


def sparkle(c, x, y, r, colour):
    c.polygon([(x, y - r), (x + r * 0.28, y - r * 0.28), (x + r, y), (x + r * 0.28, y + r * 0.28),
               (x, y + r), (x - r * 0.28, y + r * 0.28), (x - r, y), (x - r * 0.28, y - r * 0.28)],
              fill=colour)


def tear_drop(c, x, y, r):
    c.polygon([(x, y - r * 2.2), (x + r * 0.9, y - r * 0.3), (x - r * 0.9, y - r * 0.3)],
              fill=TEAR)
    c.ellipse(x, y, r, r, fill=TEAR)
    c.ellipse(x - r * 0.35, y - r * 0.2, r * 0.3, r * 0.3, fill=TEAR_LIGHT)


def draw_body(c, mood):
    # tail, curling up on the right
    c.line([(104, 128), (120, 124), (128, 110), (124, 98), (116, 96)], INK, 9)
    c.line([(104, 128), (120, 124), (128, 110), (124, 98), (116, 96)], FUR, 6)
    # body
    c.ellipse(75, 112, 36, 28, fill=FUR, outline=INK, width=2)
    c.ellipse(75, 116, 24, 18, fill=FUR_SHADE)
    # paws
    for x in (60, 90):
        c.ellipse(x, 134, 10, 7, fill=FUR, outline=INK, width=2)
        c.line([(x - 2, 131), (x - 2, 136)], INK, 1)
        c.line([(x + 2, 131), (x + 2, 136)], INK, 1)
    if mood.get("arms") == "chest":
        # paws held over the heart
        c.ellipse(64, 106, 9, 7, fill=FUR, outline=INK, width=2)
        c.ellipse(86, 106, 9, 7, fill=FUR, outline=INK, width=2)


def draw_wound(c, level):
    if level == 0:
        return
    cx, cy = 75, 108
    if level == 1:
        c.polygon(heart_points(cx, cy, 13), fill=BLOOD, outline=BLOOD_DARK, width=1)
        c.line([(cx - 3, cy - 4), (cx + 1, cy), (cx - 1, cy + 3)], FUR, 1.2)
    elif level == 2:
        c.polygon(heart_points(cx, cy, 20), fill=BLOOD, outline=BLOOD_DARK, width=1.2)
        c.line([(cx, cy - 8), (cx - 3, cy - 3), (cx + 3, cy + 1), (cx - 1, cy + 6)], FUR, 1.6)
        tear_drop_blood(c, cx + 6, cy + 16, 2.2)
    else:
        # the heart broken in two halves pulling apart
        left = [p for p in heart_points(cx - 3, cy, 28)]
        right = [p for p in heart_points(cx + 3, cy, 28)]
        crack = [(cx, cy - 10), (cx - 4, cy - 4), (cx + 3, cy + 2), (cx - 3, cy + 8), (cx, cy + 14)]
        lpoly = [p for p in left if p[0] <= cx] + crack[::-1]
        rpoly = [p for p in right if p[0] >= cx] + crack
        c.polygon(sorted_outline(lpoly, cx - 3, cy), fill=BLOOD, outline=BLOOD_DARK, width=1.2)
        c.polygon(sorted_outline(rpoly, cx + 3, cy), fill=BLOOD, outline=BLOOD_DARK, width=1.2)
        c.line([(p[0] - 2.5, p[1]) for p in crack], INK, 1.4)
        c.line([(p[0] + 2.5, p[1]) for p in crack], INK, 1.4)
        for x, y, r in ((cx - 8, cy + 20, 2.4), (cx + 9, cy + 22, 2.0), (cx + 1, cy + 27, 2.6)):
            tear_drop_blood(c, x, y, r)


def sorted_outline(points, cx, cy):
    return sorted(points, key=lambda p: math.atan2(p[1] - cy, p[0] - cx))


def tear_drop_blood(c, x, y, r):
    c.polygon([(x, y - r * 2.2), (x + r * 0.9, y - r * 0.3), (x - r * 0.9, y - r * 0.3)],
              fill=BLOOD)
    c.ellipse(x, y, r, r, fill=BLOOD)


def draw_plaster(c):
    cx, cy = 75, 108
    pts = []
    for dx, dy in ((-14, -5), (14, -5), (14, 5), (-14, 5)):
        a = math.radians(-20)
        pts.append((cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a)))
    c.polygon(pts, fill=PLASTER, outline=INK, width=1)
    c.ellipse(cx, cy, 4.5, 3.5, fill=(252, 236, 210))
    for dx in (-9, -6, 6, 9):
        a = math.radians(-20)
        c.ellipse(cx + dx * math.cos(a), cy + dx * math.sin(a), 0.8, 0.8, fill=PLASTER_DOT)
    c.polygon(heart_points(cx + 30, cy - 6, 9), fill=(255, 120, 150))
    c.polygon(heart_points(cx - 34, cy + 2, 6), fill=(255, 150, 170))


def draw_head(c, mood):
    hx, hy = 75, 62
    # ears
    for side in (-1, 1):
        outer = [(hx + side * 40, hy - 12), (hx + side * 36, hy - 50), (hx + side * 12, hy - 34)]
        inner = [(hx + side * 35, hy - 17), (hx + side * 33, hy - 41), (hx + side * 18, hy - 31)]
        c.polygon(outer, fill=FUR, outline=INK, width=2)
        c.polygon(inner, fill=EAR_PINK)
    c.ellipse(hx, hy, 46, 38, fill=FUR, outline=INK, width=2)
    # bow on the left ear
    bx, by = hx - 30, hy - 34
    c.polygon([(bx, by), (bx - 13, by - 9), (bx - 14, by + 7)], fill=BOW, outline=BOW_DARK, width=1)
    c.polygon([(bx, by), (bx + 13, by - 9), (bx + 12, by + 8)], fill=BOW, outline=BOW_DARK, width=1)
    c.ellipse(bx, by, 4, 4, fill=BOW_DARK)
    # forehead stripes
    for dx in (-6, 0, 6):
        c.line([(hx + dx, hy - 37), (hx + dx * 0.8, hy - 30)], FUR_SHADE, 2.2)
    # cheeks
    blush = mood.get("blush", 1.0)
    cheek = lerp(FUR, CHEEK, blush)
    c.ellipse(hx - 29, hy + 14, 8, 4.5, fill=cheek)
    c.ellipse(hx + 29, hy + 14, 8, 4.5, fill=cheek)
    # whiskers
    for side in (-1, 1):
        for dy, tilt in ((8, -3), (13, 1)):
            c.line([(hx + side * 36, hy + dy), (hx + side * 50, hy + dy + tilt)], INK, 1)
    draw_eyes(c, hx, hy, mood)
    draw_brows(c, hx, hy, mood.get("brows"))
    draw_mouth(c, hx, hy + 16, mood.get("mouth", "smile"))
    draw_tears(c, hx, hy, mood.get("tears", 0))
    if mood.get("sweat"):
        tear_drop(c, hx + 40, hy - 18, 3.2)


def draw_eyes(c, hx, hy, mood):
    eyes = mood.get("eyes", "open")
    for side in (-1, 1):
        ex, ey = hx + side * 17, hy + 2
        if eyes in ("open", "teary", "worried"):
            c.ellipse(ex, ey, 8, 10, fill=EYE)
            c.ellipse(ex, ey + 4, 6, 5, fill=IRIS)
            c.ellipse(ex - 3, ey - 4, 3, 3.4, fill=(255, 255, 255))
            c.ellipse(ex + 3, ey + 4, 1.5, 1.5, fill=(255, 255, 255))
            if eyes == "teary":
                # a brimming line of water along the lower lid
                c.arc(ex, ey + 1, 9, 9, 20, 160, TEAR, 2.4)
                c.ellipse(ex + 2, ey - 1, 1.6, 1.6, fill=(255, 255, 255))
        elif eyes == "calm":
            # closed, content: arcs bending down
            c.arc(ex, ey - 2, 8, 6, 20, 160, EYE, 2.4)
        elif eyes == "squeeze":
            # shut tight: > <
            c.line([(ex - side * 7, ey - 6), (ex + side * 5, ey), (ex - side * 7, ey + 6)], EYE, 2.6)
        elif eyes == "wince":
            c.line([(ex - 7, ey + 1), (ex + 7, ey + 1)], EYE, 2.6)
            c.arc(ex, ey + 1, 7, 5, 200, 340, EYE, 2.0)


def draw_brows(c, hx, hy, brows):
    if brows is None:
        return
    for side in (-1, 1):
        bx = hx + side * 17
        # the inner ends rise: worry, then sorrow
        if brows == "worried":
            c.line([(bx - side * 7, hy - 16), (bx + side * 6, hy - 13)], INK, 1.8)
        elif brows == "sad":
            c.line([(bx - side * 7, hy - 18), (bx + side * 7, hy - 11)], INK, 2)


def draw_mouth(c, mx, my, mouth):
    if mouth == "smile":
        c.arc(mx - 4, my - 1, 4, 3.5, 10, 170, INK, 1.6)
        c.arc(mx + 4, my - 1, 4, 3.5, 10, 170, INK, 1.6)
    elif mouth == "happy":
        c.polygon([(mx - 7, my - 2), (mx + 7, my - 2), (mx + 4, my + 4), (mx, my + 5.5),
                   (mx - 4, my + 4)], fill=(200, 70, 90), outline=INK, width=1.4)
        c.ellipse(mx, my + 3, 3, 1.6, fill=(255, 150, 160))
    elif mouth == "flat":
        c.line([(mx - 4, my + 1), (mx + 4, my + 1)], INK, 1.6)
    elif mouth == "frown":
        c.arc(mx, my + 5, 5, 4, 200, 340, INK, 1.6)
    elif mouth == "wavy":
        c.line([(mx - 7, my + 2), (mx - 3.5, my), (mx, my + 2), (mx + 3.5, my), (mx + 7, my + 2)],
               INK, 1.6)
    elif mouth == "wail":
        c.ellipse(mx, my + 4, 8, 7, fill=(150, 40, 70), outline=INK, width=1.6)
        c.ellipse(mx, my + 8, 4.5, 2.6, fill=(255, 130, 150))
    c.polygon([(mx - 2.2, my - 6), (mx + 2.2, my - 6), (mx, my - 3.6)], fill=(240, 120, 140))


def draw_tears(c, hx, hy, level):
    if level == 0:
        return
    for side in (-1, 1):
        ex = hx + side * 17
        if level == 1:
            if side == 1:
                tear_drop(c, ex + 7, hy + 20, 2.8)
        elif level == 2:
            # streams down both cheeks
            c.line([(ex + side * 4, hy + 10), (ex + side * 6, hy + 22), (ex + side * 5, hy + 32)],
                   TEAR, 3.2)
            tear_drop(c, ex + side * 5, hy + 36, 3.0)
        else:
            # a wail: tears springing out in arcs, falling to a puddle
            for k, (dx, dy) in enumerate(((18, -6), (28, 4), (34, 18))):
                tear_drop(c, ex + side * dx, hy + dy, 3.2 - k * 0.3)
            c.line([(ex + side * 6, hy + 8), (ex + side * 9, hy + 30), (ex + side * 8, hy + 48)],
                   TEAR, 3.6)


def draw_puddle(c):
    c.ellipse(75, 143, 52, 6, fill=TEAR)
    c.ellipse(60, 142, 14, 2.2, fill=TEAR_LIGHT)


def picture(mood):
    c = Canvas(SIZE, SCALE, mood["sky"][0])
    background(c, mood["sky"][0], mood["sky"][1], mood["floor"])
    for x, y, r, colour in mood.get("sparkles", ()):
        sparkle(c, x, y, r, colour)
    if mood.get("puddle"):
        draw_puddle(c)
    draw_body(c, mood)
    draw_wound(c, mood.get("wound", 0))
    if mood.get("plaster"):
        draw_plaster(c)
    draw_head(c, mood)
    if mood.get("arms") == "chest":
        c.ellipse(64, 106, 9, 7, fill=FUR, outline=INK, width=2)
        c.ellipse(86, 106, 9, 7, fill=FUR, outline=INK, width=2)
    return c.image.resize((SIZE, SIZE), Image.LANCZOS)


REST_SKY = ((196, 226, 255), (236, 246, 255))
REST_FLOOR = (190, 222, 170)
HURT_SKY = ((232, 208, 222), (250, 236, 240))
CRY_SKY = ((170, 186, 222), (214, 222, 244))
CALM_SKY = ((255, 214, 170), (255, 240, 214))

MOODS = {
    "main_cg": dict(sky=REST_SKY, floor=REST_FLOOR, eyes="open", mouth="smile",
                    sparkles=[(22, 24, 5, (255, 255, 255)), (128, 30, 4, (255, 250, 210)),
                              (134, 62, 3, (255, 255, 255))]),
    "heart1": dict(sky=HURT_SKY, floor=(214, 200, 196), eyes="worried", brows="worried",
                   mouth="flat", wound=1),
    "heart2": dict(sky=HURT_SKY, floor=(206, 188, 190), eyes="worried", brows="sad",
                   mouth="frown", wound=2, sweat=True),
    "heart3": dict(sky=((214, 170, 190), (240, 214, 222)), floor=(196, 170, 178), eyes="squeeze",
                   brows="sad", mouth="wavy", wound=3, sweat=True, blush=0.4),
    "naku1": dict(sky=CRY_SKY, floor=(176, 190, 214), eyes="teary", brows="sad", mouth="frown",
                  tears=1),
    "naku2": dict(sky=CRY_SKY, floor=(168, 182, 210), eyes="squeeze", brows="sad", mouth="wavy",
                  tears=2),
    "naku3": dict(sky=((140, 156, 204), (190, 202, 236)), floor=(156, 170, 204), eyes="squeeze",
                  brows="sad", mouth="wail", tears=3, puddle=True, blush=0.6),
    "endcg": dict(sky=CALM_SKY, floor=(236, 208, 160), eyes="calm", mouth="happy", plaster=True,
                  sparkles=[(20, 22, 5, (255, 255, 255)), (130, 26, 6, (255, 255, 236)),
                            (136, 70, 3.5, (255, 255, 255)), (16, 70, 3.5, (255, 250, 220))]),
}

ORDER = ["main_cg", "heart1", "heart2", "heart3", "naku1", "naku2", "naku3", "endcg"]


def shared_palette(images):
    montage = Image.new("RGB", (SIZE * len(images), SIZE))
    for i, im in enumerate(images):
        montage.paste(im, (i * SIZE, 0))
    quantised = montage.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = quantised.getpalette()[: 256 * 3]
    palette += [0] * (256 * 3 - len(palette))
    holder = Image.new("P", (1, 1))
    holder.putpalette(palette)
    return holder, palette


def write_bmp8(path, indexed, palette):
    width, height = indexed.size
    stride = (width + 3) & ~3
    pixels = indexed.tobytes()
    rows = b"".join(pixels[y * width:(y + 1) * width] + b"\0" * (stride - width)
                    for y in reversed(range(height)))
    table = b"".join(bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0))
                     for i in range(256))
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 3780, 3780, 256, 0)
    Path(path).write_bytes(header + info + table + rows)


# The icon's sixteen colours, picked by hand: an adaptive table of so few colours would spend
# them on the fur's soft edges and lose the bow and the cheeks.
ICON_COLOURS = [INK, FUR, FUR_SHADE, EAR_PINK, CHEEK, BOW, BOW_DARK, EYE, IRIS, (255, 255, 255),
                (240, 120, 140), (150, 120, 140), (200, 170, 180), (120, 90, 150), (255, 214, 220),
                (0, 0, 0)]


def icon_image():
    """The head alone, with bold lines, at 32 x 32 over transparency."""
    c = Canvas(SIZE, 1, (0, 0, 0), weight=3.0)
    c.scale = 2
    c.image = Image.new("RGBA", (SIZE * 2, SIZE * 2), (0, 0, 0, 0))
    c.draw = ImageDraw.Draw(c.image)
    draw_head(c, dict(eyes="open", mouth="smile"))
    head = c.image.crop((2 * 16, 2 * 2, 2 * 134, 2 * 120))
    return head.resize((32, 32), Image.BOX)


def write_icon(path):
    rgba = icon_image()
    alpha = rgba.getchannel("A")
    solid = Image.new("RGB", rgba.size, (255, 255, 255))
    solid.paste(rgba.convert("RGB"), mask=alpha)
    palette = [v for colour in ICON_COLOURS for v in colour]
    holder = Image.new("P", (1, 1))
    holder.putpalette(palette + [0] * (768 - len(palette)))
    # Index 15 only stands under the transparent mask.
    indexed = solid.quantize(palette=holder, dither=Image.Dither.NONE)
    px = indexed.load()
    a = alpha.load()
    xor_rows = []
    and_rows = []
    for y in reversed(range(32)):
        row = bytearray()
        mask = 0
        for x in range(0, 32, 2):
            hi = min(px[x, y], 14) if a[x, y] >= 128 else 15
            lo = min(px[x + 1, y], 14) if a[x + 1, y] >= 128 else 15
            row.append((hi << 4) | lo)
        for x in range(32):
            mask = (mask << 1) | (1 if a[x, y] < 128 else 0)
        xor_rows.append(bytes(row))
        and_rows.append(struct.pack(">I", mask))
    table = b"".join(bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0))
                     for i in range(16))
    bits = b"".join(xor_rows) + b"".join(and_rows)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(bits), 0, 0, 16, 0)
    image = info + table + bits
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4,
                                                         len(image), 22)
    Path(path).write_bytes(directory + image)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    images = [picture(MOODS[name]) for name in ORDER]
    holder, palette = shared_palette(images)
    indexed = {}
    for name, im in zip(ORDER, images):
        indexed[name] = im.quantize(palette=holder, dither=Image.Dither.NONE)
        write_bmp8(out / f"{name}.bmp", indexed[name], palette)
    write_icon(out / "lumeko2.ico")
    if "--preview" in sys.argv:
        preview = Image.new("RGB", (SIZE * 2 * 4, SIZE * 2 * 2), (255, 255, 255))
        for i, name in enumerate(ORDER):
            im = indexed[name].convert("RGB").resize((SIZE * 2, SIZE * 2), Image.NEAREST)
            preview.paste(im, ((i % 4) * SIZE * 2, (i // 4) * SIZE * 2))
        preview.save(sys.argv[sys.argv.index("--preview") + 1])


if __name__ == "__main__":
    main()
