#!/usr/bin/env python3
"""Draws Velkar's pictures and writes them next to this script.

    python3 assets/make_assets.py

Writes:
  icon.png                      32 x 32 window icon, palette PNG (16 VGA-style colours)
  icon-48/64/128/256.png        the same icon scaled up with nearest-neighbour
  pen.png                       110 x 89 RGB picture of the collector pen
  icon.ico                      the icon for Windows (the program file, the Start menu entry
                                and Add/Remove Programs): 32, 48, 64 and 128 as 16-colour
                                bitmaps with a transparency mask, 256 as the PNG above

Only the Python standard library is used (PNG is written with zlib + struct),
and nothing random is involved, so every run writes byte-identical files.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --------------------------------------------------------------------------
# PNG writing
# --------------------------------------------------------------------------


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _png(width, height, colour_type, rows, extra_chunks=()):
    """rows: list of bytes objects, one per scanline, without filter byte."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
    for kind, data in extra_chunks:
        out += _chunk(kind, data)
    out += _chunk(b"IDAT", zlib.compress(raw, 9))
    out += _chunk(b"IEND", b"")
    return out


def indexed_png(pixels, palette, transparent_index=None):
    """pixels: rows of palette indices; palette: list of (r, g, b). Returns the PNG's bytes."""
    plte = b"".join(bytes(c) for c in palette)
    chunks = [(b"PLTE", plte)]
    if transparent_index is not None:
        # One fully transparent entry; all entries before it stay opaque.
        alpha = bytes(0 if i == transparent_index else 255 for i in range(transparent_index + 1))
        chunks.append((b"tRNS", alpha))
    rows = [bytes(row) for row in pixels]
    return _png(len(pixels[0]), len(pixels), 3, rows, chunks)


def write_indexed_png(path, pixels, palette, transparent_index=None):
    _save(path, indexed_png(pixels, palette, transparent_index))


def write_rgb_png(path, pixels):
    """pixels: rows of (r, g, b) tuples."""
    rows = [bytes(v for px in row for v in px) for row in pixels]
    _save(path, _png(len(pixels[0]), len(pixels), 2, rows))


# --------------------------------------------------------------------------
# ICO writing
# --------------------------------------------------------------------------


def _ico_bitmap(pixels, palette, transparent_index):
    """A 16-colour icon image as an ICO holds it: a BITMAPINFOHEADER of twice the height, the
    palette, the colour rows and the 1-bit mask rows (1 = transparent), both bottom-up and each
    row padded to 4 bytes. A transparent pixel is colour 0 (black) under a set mask bit."""
    assert len(palette) <= 16
    size = len(pixels)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours = b""
    mask = b""
    for row in reversed(pixels):
        line = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(row):
            if index == transparent_index:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colours += bytes(line)
        mask += bytes(bits)
    header = struct.pack(
        "<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(colours) + len(mask), 0, 0, 16, 0
    )
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(4 * (16 - len(palette)))
    return header + table + colours + mask


def ico(images):
    """images: (size, bits per pixel, colour count, data) for each image, smallest first."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, colours, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, _, data in images)


def _save(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.relpath(path, os.getcwd()))


# --------------------------------------------------------------------------
# Window icon: a handheld terminal with a cyan display and a keypad
# --------------------------------------------------------------------------

# Classic 16-colour VGA palette, except that light magenta (unused here)
# gives its slot to the transparent background, so the file holds at most
# 16 palette entries in total.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, CLEAR, YELLOW, WHITE = range(8, 16)
ICON_PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (0, 0, 0), (255, 255, 85), (255, 255, 255),
]

ICON_SIZE = 32


class Canvas:
    def __init__(self, size, fill):
        self.px = [[fill] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the inclusive rectangle x0..x1, y0..y1."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px[y][x] = colour

    def dot(self, x, y, colour):
        self.px[y][x] = colour

    def rounded_rect(self, x0, y0, x1, y1, colour):
        """Inclusive rectangle with its four corner pixels cut off."""
        self.rect(x0 + 1, y0, x1 - 1, y1, colour)
        self.rect(x0, y0 + 1, x1, y1 - 1, colour)


def draw_icon():
    c = Canvas(ICON_SIZE, CLEAR)

    # Scan head on top, with its red window.
    c.rounded_rect(10, 0, 21, 3, BLACK)
    c.rect(11, 1, 20, 2, DARK_GREY)
    c.rect(12, 1, 19, 1, RED)
    c.rect(12, 2, 19, 2, LIGHT_RED)

    # Body: black outline, dark grey shell, lit left and top edges.
    c.rounded_rect(6, 3, 25, 31, BLACK)
    c.rounded_rect(7, 4, 24, 30, DARK_GREY)
    c.rect(8, 4, 23, 4, LIGHT_GREY)
    c.rect(7, 5, 7, 29, LIGHT_GREY)

    # Display: black bezel around a cyan screen with a few lines of text.
    c.rect(9, 6, 22, 15, BLACK)
    c.rect(10, 7, 21, 14, CYAN)
    c.rect(10, 7, 21, 7, LIGHT_CYAN)
    for y, length in ((9, 8), (11, 10), (13, 6)):
        c.rect(11, y, 11 + length - 1, y, BLUE)

    # Function keys, then a 3 x 3 number pad in light grey with white tops.
    for x0, colour in ((9, GREEN), (14, YELLOW), (19, RED)):
        c.rect(x0, 17, x0 + 3, 18, colour)
    for row in range(3):
        y0 = 20 + row * 3
        for col in range(3):
            x0 = 9 + col * 5
            c.rect(x0, y0, x0 + 3, y0 + 1, LIGHT_GREY)
            c.rect(x0, y0, x0 + 3, y0, WHITE)
    return c.px


def scale_nearest(pixels, size):
    src = len(pixels)
    return [[pixels[y * src // size][x * src // size] for x in range(size)] for y in range(size)]


# --------------------------------------------------------------------------
# Pen picture: a light grey pen lying diagonally, tip with the scan window
# at the lower left, blue oval key area in the middle
# --------------------------------------------------------------------------

PEN_W, PEN_H = 110, 89
SUPER = 4  # samples per pixel along each axis

# Pen axis in picture coordinates: from the tip (lower left) to the back end.
TIP = (14.0, 76.0)
BACK = (98.0, 14.0)
HALF_WIDTH = 10.5
TIP_HALF_WIDTH = 7.5
TIP_TAPER = 20.0  # length of the narrowing towards the tip

WHITE_RGB = (255, 255, 255)
SHADOW_RGB = (214, 216, 221)
OUTLINE_RGB = (100, 104, 112)


def pen_frame():
    dx, dy = BACK[0] - TIP[0], BACK[1] - TIP[1]
    length = math.hypot(dx, dy)
    return length, (dx / length, dy / length)


PEN_LENGTH, PEN_DIR = pen_frame()


def to_pen(x, y):
    """Picture point -> (u along the pen from the tip, v across it)."""
    rx, ry = x - TIP[0], y - TIP[1]
    u = rx * PEN_DIR[0] + ry * PEN_DIR[1]
    v = -rx * PEN_DIR[1] + ry * PEN_DIR[0]
    return u, v


def half_width_at(u):
    if u < TIP_TAPER:
        t = max(u, 0.0) / TIP_TAPER
        return TIP_HALF_WIDTH + (HALF_WIDTH - TIP_HALF_WIDTH) * math.sin(t * math.pi / 2)
    return HALF_WIDTH


def inside_pen(u, v, grow=0.0):
    """Body = tapered shaft with a rounded back end and a blunt rounded tip."""
    if u > PEN_LENGTH - HALF_WIDTH:
        return math.hypot(u - (PEN_LENGTH - HALF_WIDTH), v) <= HALF_WIDTH + grow
    tip_round = 3.0
    if u < tip_round:
        # Blunt tip: a rectangle whose two corners are rounded off.
        w = TIP_HALF_WIDTH - tip_round
        if abs(v) <= w:
            return u >= -grow
        return math.hypot(u - tip_round, abs(v) - w) <= tip_round + grow
    return abs(v) <= half_width_at(u) + grow


def ellipse_value(u, v, cu, cv, ru, rv):
    return ((u - cu) / ru) ** 2 + ((v - cv) / rv) ** 2


KEY_CENTRE = (0.50 * PEN_LENGTH, 0.0)
KEY_RADII = (17.0, 6.2)


def body_colour(u, v):
    """Light grey with a cylinder-like shade: light band above the axis."""
    hw = half_width_at(u)
    s = max(-1.0, min(1.0, v / hw))  # -1 upper edge .. +1 lower edge
    light = 1.0 - 0.55 * (s + 0.35) ** 2
    base = 140 + 72 * light
    return (base, base + 1, base + 4)


def pen_sample(x, y):
    u, v = to_pen(x, y)
    if not inside_pen(u, v):
        su, sv = to_pen(x - 2.5, y - 3.5)  # soft shadow below right
        return SHADOW_RGB if inside_pen(su, sv, grow=0.5) else WHITE_RGB
    if not inside_pen(u, v, grow=-1.1):
        return OUTLINE_RGB

    # Scan window across the tip: dark glass with a faint reflection.
    if u < 8.0 and abs(v) < TIP_HALF_WIDTH - 1.6:
        if u < 1.2:
            return OUTLINE_RGB
        return (78, 88, 106) if -3.6 < v < -2.2 else (24, 26, 34)

    # Ring that separates the scan head from the shaft.
    if TIP_TAPER + 2.0 <= u < TIP_TAPER + 4.0:
        r, g, b = body_colour(u, v)
        return (r - 45, g - 45, b - 40)

    # Blue oval key area with a darker rim and a light reflection.
    e = ellipse_value(u, v, *KEY_CENTRE, *KEY_RADII)
    if e <= 1.0:
        if e > 0.78:
            return (22, 52, 140)
        if ellipse_value(u, v, KEY_CENTRE[0] - 3.0, -2.8, 8.0, 1.4) <= 1.0:
            return (150, 185, 245)
        return (40, 92, 205)

    # Back end cap: slightly darker grey.
    if u > PEN_LENGTH - 9.0:
        r, g, b = body_colour(u, v)
        return (r - 22, g - 22, b - 20)
    return body_colour(u, v)


def draw_pen():
    rows = []
    n = SUPER * SUPER
    for py in range(PEN_H):
        row = []
        for px in range(PEN_W):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    c = pen_sample(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            row.append(tuple(max(0, min(255, int(round(a / n)))) for a in acc))
        rows.append(row)
    return rows


# --------------------------------------------------------------------------


def main():
    icon = draw_icon()
    write_indexed_png(os.path.join(HERE, "icon.png"), icon, ICON_PALETTE, CLEAR)
    for size in (48, 64, 128, 256):
        write_indexed_png(
            os.path.join(HERE, "icon-%d.png" % size), scale_nearest(icon, size), ICON_PALETTE, CLEAR
        )
    # Windows picks the image nearest the size it draws; 256 x 256 is stored as PNG, as Windows
    # expects of that size, the smaller ones as bitmaps, which every part of Windows reads.
    images = [
        (size, 4, 16, _ico_bitmap(scale_nearest(icon, size), ICON_PALETTE, CLEAR))
        for size in (32, 48, 64, 128)
    ]
    images.append((256, 32, 0, indexed_png(scale_nearest(icon, 256), ICON_PALETTE, CLEAR)))
    _save(os.path.join(HERE, "icon.ico"), ico(images))
    write_rgb_png(os.path.join(HERE, "pen.png"), draw_pen())


if __name__ == "__main__":
    main()
