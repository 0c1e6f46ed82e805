#!/usr/bin/python3
"""Draws ポルミン's pictures and its desktop icons.

    /usr/bin/python3 resources/pictures/make_pictures.py

Every picture is written at its normal size (NAME.png) and at each of the
larger screen scales in SCALES (NAME@1.25x.png … NAME@3x.png), and the icon
also into ../icons/hicolor/ at the usual desktop sizes.  The program loads only
the set that matches its screen.  Nothing is antialiased, so every set is crisp
pixel art drawn for its own grid, never a resampled copy of another:

* shapes are described in units of the normal size and filled by sampling each
  output pixel at its centre, so a larger set is drawn afresh on its finer grid
  rather than enlarged;
* a picture at a fractional scale is rounded up to whole pixels, so it still
  covers its place on the screen wherever that place begins;
* text is rendered with the font at the size that belongs to the scale, except
  for a few characters that are too small for any font at the normal size,
  which are drawn by hand (PIXEL_GLYPHS) and used at that size only.

Button pictures are opaque: the program takes the colour of a button
picture's bottom-left pixel as transparent, so each is drawn on KEY, a colour
that appears nowhere in the drawings themselves.

Needs Pillow (python3-pil) and the IPA Gothic fonts (fonts-ipafont-gothic).
Uses no randomness: every run writes the same files.
"""

import math
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = Path(__file__).resolve().parent
ICONS = HERE.parent / "icons" / "hicolor"
APP_ID = "io.github.porumin.Porumin"

GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"
SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The screen scales with a set of their own; the program scales the nearest
# larger set down for any other.
SCALES = (1, 1.25, 1.5, 1.75, 2, 2.5, 3)

KEY = (255, 0, 255)                # transparent colour of the button pictures
CLEAR = (0, 0, 0, 0)

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
NAVY = (0, 0, 128)
TEAL = (0, 128, 128)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)

# The classic 16 VGA colours; the icon uses nothing else.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

# Hand-drawn characters for text of at most PIXEL_GLYPH_SIZE pixels at the
# normal size, where the font would give a smudge.
PIXEL_GLYPH_SIZE = 8
# Gothic kana below this many pixels at a fractional scale are taken from the
# antialiased glyph (see Canvas.glyph).
SMALL_TEXT = 16
PIXEL_GLYPHS = {
    "漢": ["#..#..#.",
           ".#######",
           "...####.",
           "#..#..#.",
           ".#.####.",
           "..######",
           ".#..##..",
           "#..#..##"],
    "あ": ["..#....",
           "######.",
           "..#....",
           ".#####.",
           "#.##..#",
           "#.#...#",
           ".#.##.."],
    "a":  [".###.",
           "....#",
           ".####",
           "#...#",
           ".####"],
    "バ": [".....#.#",
           "..#.....",
           "..#.#...",
           ".#...#..",
           ".#...#..",
           "#.....#."],
    "ー": ["###"],                # turned upright when written top to bottom
    "ジ": ["#....#.#",
           ".#......",
           "#.....#.",
           ".#...#..",
           "....#...",
           ".###...."],
    "ョ": ["####",
           "...#",
           ".###",
           "...#",
           "####"],
    "ン": ["#......",
           ".#....#",
           ".....#.",
           "...##..",
           "###...."],
}


# --- shapes -----------------------------------------------------------------
# A shape is a function (x, y) -> bool in normal-size units.

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def ellipse(x0, y0, x1, y1, angle=0.0):
    """The ellipse inside the box, turned by angle degrees about its centre."""
    cx, cy, rx, ry = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def inside(x, y):
        u, v = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def pill(x0, y0, x1, y1):
    """A rectangle whose short ends are half circles."""
    return rounded_rect(x0, y0, x1, y1, min(x1 - x0, y1 - y0) / 2)


def polygon(points):
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def stroke(points, width):
    """A line through the points, width wide, with round ends and joints."""
    def near(x, y, a, b):
        (ax, ay), (bx, by) = a, b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return lambda x, y: any(near(x, y, a, b) for a, b in zip(points, points[1:]))


def inset(points, d):
    """The convex polygon (corners listed clockwise on screen) with every side moved d inwards."""
    lines = []
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        length = math.hypot(bx - ax, by - ay)
        nx, ny = -(by - ay) / length, (bx - ax) / length        # inward normal
        lines.append(((ax + nx * d, ay + ny * d), (bx - ax, by - ay)))
    corners = []
    for (p, u), (q, v) in zip(lines[-1:] + lines[:-1], lines):
        t = ((q[0] - p[0]) * v[1] - (q[1] - p[1]) * v[0]) / (u[0] * v[1] - u[1] * v[0])
        corners.append((p[0] + t * u[0], p[1] + t * u[1]))
    return corners


def shifted(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


# --- drawing ----------------------------------------------------------------

class Canvas:
    """A picture being drawn at one scale; coordinates are in normal-size units."""

    def __init__(self, width, height, scale, background, mode="RGB"):
        self.scale = scale
        self.background = background
        size = (math.ceil(width * scale - 1e-9), math.ceil(height * scale - 1e-9))
        self.image = Image.new(mode, size, background)
        self.pixels = self.image.load()

    def fill(self, shape, colour):
        self._check(colour)
        w, h = self.image.size
        for j in range(h):
            for i in range(w):
                if shape((i + 0.5) / self.scale, (j + 0.5) / self.scale):
                    self.pixels[i, j] = colour

    def outlined(self, make_shape, box, fill, edge, width=1.0):
        """make_shape(*box) drawn in edge colour with its inside, width smaller, in fill.
        The edge is a whole number of pixels wide, at least one, so it keeps one
        thickness all round at fractional scales too."""
        x0, y0, x1, y1 = box
        self.fill(make_shape(x0, y0, x1, y1), edge)
        width = max(1, math.floor(width * self.scale)) / self.scale
        self.fill(make_shape(x0 + width, y0 + width, x1 - width, y1 - width), fill)

    def glyph(self, text, size, font=GOTHIC):
        """The ink of text as a mask ("1" image, cropped), size given in normal-size pixels."""
        if self.scale == 1 and size <= PIXEL_GLYPH_SIZE and text in PIXEL_GLYPHS:
            rows = PIXEL_GLYPHS[text]
            mask = Image.new("1", (len(rows[0]), len(rows)), 0)
            for y, row in enumerate(rows):
                for x, cell in enumerate(row):
                    if cell == "#":
                        mask.putpixel((x, y), 1)
            return mask
        pixels = round(size * self.scale)
        face = ImageFont.truetype(font, pixels)
        # At the small sizes that fractional scales give, the Gothic's monochrome kana break
        # their thin slanted strokes apart; every pixel that the antialiased glyph covers by
        # a third or more keeps them joined.  Kanji, mostly straight strokes, come out
        # cleaner monochrome.
        smooth = (font == GOTHIC and self.scale != int(self.scale) and pixels < SMALL_TEXT
                  and all("\u3040" <= char <= "\u30ff" for char in text))
        mask = Image.new("L" if smooth else "1", (pixels * (len(text) + 1), pixels * 2), 0)
        draw = ImageDraw.Draw(mask)
        draw.fontmode = "L" if smooth else "1"
        draw.text((size * self.scale // 2, size * self.scale // 2), text, font=face,
                  fill=255 if smooth else 1)
        if smooth:
            mask = mask.point(lambda v: 255 if v * 3 >= 255 else 0).convert("1")
        return mask.crop(mask.getbbox())

    def coverage(self, shape):
        """The pixels of shape as a mask ("L" image the size of the picture)."""
        mask = Image.new("L", self.image.size, 0)
        w, h = mask.size
        mask.putdata([255 if shape((i + 0.5) / self.scale, (j + 0.5) / self.scale) else 0
                      for j in range(h) for i in range(w)])
        return mask

    def stamp(self, mask, cx, cy, colour, halo=None, within=None):
        """Paints mask centred on (cx, cy).  halo first paints a one-unit border
        round it in that colour (only inside the shape within, if given)."""
        left = round(cx * self.scale - mask.width / 2)
        top = round(cy * self.scale - mask.height / 2)
        if halo is not None:
            self._check(halo)
            border = Image.new("L", self.image.size, 0)
            border.paste(255, (left, top), mask)
            radius = max(1, math.floor(self.scale))
            border = border.filter(ImageFilter.MaxFilter(2 * radius + 1))
            if within is not None:
                border = ImageChops.multiply(border, self.coverage(within))
            self.image.paste(halo, (0, 0), border)
        self._check(colour)
        self.image.paste(colour, (left, top), mask)

    def text(self, text, cx, cy, size, colour, font=GOTHIC, halo=None, within=None):
        self.stamp(self.glyph(text, size, font), cx, cy, colour, halo, within)

    def _check(self, colour):
        if self.background == KEY and tuple(colour[:3]) == KEY:
            raise ValueError("KEY is kept for the transparent background")


# --- pictures ---------------------------------------------------------------
# Each takes the scale and returns the image.

def board(scale):
    """問題 in chalk white on a teal board.  Only the first 29 columns are shown,
    so the frame closes within them and the 30th column repeats it."""
    c = Canvas(30, 20, scale, (0, 80, 80))
    c.fill(rect(1, 1, 28, 19), TEAL)
    c.text("問題", 14.5, 10, 14, WHITE)
    return c.image


def hand(scale):
    """A finger coming from the upper right and pressing a grey key labelled 入力."""
    c = Canvas(30, 20, scale, CLEAR, "RGBA")
    c.fill(rounded_rect(0, 5, 26, 20, 2), (64, 64, 64))
    c.fill(rounded_rect(1, 6, 25, 19, 1.5), (144, 144, 144))
    c.fill(rounded_rect(1, 6, 23, 17, 1.5), (208, 208, 208))
    c.text("入力", 10.5, 11.5, 10, BLACK)
    skin, skin_edge, nail = (255, 204, 160), (184, 116, 72), (255, 236, 228)
    finger = [(34, -5), (23.5, 9)]
    c.fill(ellipse(25.5, -9, 39, 3, 35), skin_edge)           # the back of the hand
    c.fill(stroke(finger, 6.5), skin_edge)
    c.fill(ellipse(26.5, -8, 38, 2, 35), skin)
    c.fill(stroke(finger, 4.5), skin)
    c.fill(ellipse(22.5, 4.5, 26.5, 8, -53), nail)
    return c.image


def legend(text, colour, width):
    def draw(scale):
        c = Canvas(width, 12, scale, WHITE)
        c.text(text, width / 2, 6, 11, colour, SANS_BOLD)
        return c.image
    draw.__doc__ = f"The function key legend {text}."
    return draw


def tile(colour, width):
    """A plain coloured tile."""
    def draw(scale):
        return Canvas(width, 36, scale, colour).image
    return draw


def start_stop(scale):
    """A blue play triangle and a red stop square, each with a grey shadow."""
    c = Canvas(40, 22, scale, KEY)
    triangle = [(4, 3), (18, 11), (4, 19)]
    c.fill(shifted(polygon(triangle), 1.5, 1.5), GREY)
    c.fill(polygon(triangle), NAVY)
    c.fill(polygon(inset(triangle, 1)), (0, 0, 255))
    c.fill(rect(23.5, 5.5, 37.5, 19.5), GREY)
    c.outlined(rect, (22, 4, 36, 18), (255, 0, 0), (128, 0, 0))
    return c.image


def seconds(scale):
    """A stopwatch: crown on top, a side button, a round face with two hands."""
    c = Canvas(22, 22, scale, KEY)
    dark = (48, 48, 48)
    c.fill(stroke([(16.5, 6.5), (18.5, 4.5)], 2), dark)
    c.fill(rect(10, 2, 12, 5), dark)
    c.outlined(rect, (7.5, 0, 14.5, 3), SILVER, dark)
    c.outlined(ellipse, (2, 4, 20, 22), SILVER, dark)
    c.outlined(ellipse, (3.5, 5.5, 18.5, 20.5), WHITE, GREY, 0.5)
    for tick in (rect(10.5, 6.5, 11.5, 8.5), rect(10.5, 17.5, 11.5, 19.5),
                 rect(4.5, 12.5, 6.5, 13.5), rect(15.5, 12.5, 17.5, 13.5)):
        c.fill(tick, BLACK)
    c.fill(stroke([(11, 13), (11, 8.5)], 1.2), BLACK)
    c.fill(stroke([(11, 13), (14.5, 9.5)], 1.2), (224, 0, 0))
    c.fill(ellipse(10, 12, 12, 14), BLACK)
    return c.image


def questions(scale):
    """Two ticked boxes, the second overlapping the first."""
    c = Canvas(22, 22, scale, KEY)
    edge, tick = (48, 48, 48), (224, 0, 0)
    for x, y in ((1, 1), (8, 8)):
        c.outlined(rect, (x, y, x + 13, y + 13), WHITE, edge)
        c.fill(stroke([(x + 3, y + 6.5), (x + 5.5, y + 9.5), (x + 10.5, y + 3)], 2), tick)
    return c.image


def kind(scale):
    """A globe with 漢, あ and a on it: the kinds of characters to practise."""
    c = Canvas(22, 22, scale, KEY)
    sea, grid = (176, 216, 255), (96, 160, 232)
    c.outlined(ellipse, (1, 1, 21, 21), sea, NAVY)
    c.outlined(ellipse, (6, 2, 16, 20), sea, grid, 0.75)
    c.fill(rect(2, 10.6, 20, 11.4), grid)
    c.fill(rect(10.6, 2, 11.4, 20), grid)
    sea_only = ellipse(2, 2, 20, 20)
    c.text("漢", 6.5, 8.5, 8, BLACK, halo=sea, within=sea_only)
    c.text("あ", 15.5, 8.5, 8, (160, 0, 0), halo=sea, within=sea_only)
    c.text("a", 11, 16, 7, NAVY, SANS_BOLD, halo=sea, within=sea_only)
    return c.image


def cue(scale):
    """Two eighth notes, a yellow-orange one behind a blue one."""
    c = Canvas(22, 22, scale, KEY)
    for x, y, fill, edge in ((2, 13, (255, 176, 0), (160, 96, 0)),
                             (9, 16, (32, 96, 255), NAVY)):
        c.fill(ellipse(x - 0.7, y - 0.7, x + 7.2, y + 5.2, -25), edge)
        c.fill(stroke([(x + 5.6, y + 1.5), (x + 5.6, y - 11)], 2.2), edge)
        c.fill(stroke([(x + 5.6, y - 11), (x + 8.5, y - 8), (x + 9.5, y - 5)], 2.8), edge)
        c.fill(ellipse(x, y, x + 6.5, y + 4.5, -25), fill)
        c.fill(stroke([(x + 5.6, y + 1.5), (x + 5.6, y - 10.6)], 0.8), fill)
        c.fill(stroke([(x + 5.6, y - 10.6), (x + 8.3, y - 7.8), (x + 9.1, y - 5.4)], 1.2), fill)
    return c.image


def vertical_button(text, size, gap):
    """A pill-shaped button with text written top to bottom."""
    def draw(scale):
        c = Canvas(24, 34, scale, KEY)
        c.outlined(pill, (0, 0, 24, 34), (255, 248, 208), (64, 48, 0))
        glyphs = []
        for char in text:
            mask = c.glyph(char, size)
            if char == "ー":                    # the long-vowel mark runs down the column
                mask = mask.transpose(Image.Transpose.ROTATE_90)
            glyphs.append((char, mask))
        spacing = round(gap * scale)
        total = sum(mask.height for _, mask in glyphs) + spacing * (len(glyphs) - 1)
        y = (c.image.height - total) // 2
        for char, mask in glyphs:
            # small kana sit in the upper right of their place
            dx = 1 if char in "ァィゥェォャュョッ" else 0
            c.stamp(mask, 12 + dx, (y + mask.height / 2) / scale, BLACK)
            y += mask.height + spacing
        return c.image
    draw.__doc__ = f"A pill-shaped button reading {text} top to bottom."
    return draw


def icon(scale):
    """The program's icon: a key cap with あ, in the 16 VGA colours only."""
    c = Canvas(32, 32, scale, CLEAR, "RGBA")
    c.fill(rounded_rect(1, 3, 31, 31, 4), BLACK)
    c.fill(rounded_rect(2, 4, 30, 30, 3), GREY)
    c.fill(rounded_rect(4, 4, 28, 25, 3), BLACK)
    c.fill(rounded_rect(5, 5, 27, 24, 2), SILVER)
    c.fill(rounded_rect(5, 5, 26, 23, 2), WHITE)
    mask = c.glyph("あ", 16)
    c.stamp(mask, 16, 14.5, NAVY)
    if scale >= 2:                          # a heavier stroke once there is room for it
        c.stamp(mask, 16 + 1 / scale, 14.5, NAVY)
    return c.image


def small_icon():
    """The icon redrawn for 16 x 16, where the big one's details would fall apart."""
    c = Canvas(16, 16, 1, CLEAR, "RGBA")
    c.fill(rounded_rect(0, 1, 16, 16, 2), BLACK)
    c.fill(rounded_rect(1, 2, 15, 15, 1), GREY)
    c.fill(rect(2, 2, 14, 13), BLACK)
    c.fill(rect(3, 2, 13, 12), WHITE)
    c.text("あ", 8, 7, 7, NAVY)
    return c.image


# file name (without .png), drawing function
PICTURES = [
    ("board", board),
    ("hand", hand),
    ("legend-f1", legend("F1", NAVY, 40)),
    ("legend-f5", legend("F5", NAVY, 26)),
    ("legend-f6", legend("F6", NAVY, 26)),
    ("legend-f7", legend("F7", NAVY, 26)),
    ("legend-f8", legend("F8", NAVY, 26)),
    ("legend-f9", legend("F9", NAVY, 26)),
    ("legend-f10", legend("F10", BLACK, 26)),
    ("tile-green", tile((0, 255, 0), 40)),
    ("tile-cyan", tile((0, 255, 255), 26)),
    ("tile-yellow", tile((255, 255, 0), 26)),
    ("btn-startstop", start_stop),
    ("btn-seconds", seconds),
    ("btn-questions", questions),
    ("btn-kind", kind),
    ("btn-cue", cue),
    ("btn-version", vertical_button("バージョン", 7.5, 1)),
    ("btn-exit", vertical_button("終了", 12, 2)),
    ("icon", icon),
]


def check_icon(image):
    for colour, alpha in ((p[:3], p[3]) for p in image.getdata()):
        if alpha and colour not in VGA:
            raise ValueError(f"{colour} is not one of the 16 icon colours")


def file_name(name, scale):
    """NAME.png at the normal size, NAME@1.25x.png, NAME@2x.png … at the others."""
    return f"{name}.png" if scale == 1 else f"{name}@{scale:g}x.png"


def main():
    for name, draw in PICTURES:
        for scale in SCALES:
            image = draw(scale)
            if draw is icon:
                check_icon(image)
            image.save(HERE / file_name(name, scale))

    # The desktop icons: drawn at 16, 32, 48 and 64, then enlarged without smoothing.
    drawn = {16: small_icon(), 32: icon(1), 48: icon(1.5), 64: icon(2)}
    for size in (16, 32, 48, 64, 128, 256):
        image = drawn.get(size) or drawn[64].resize((size, size), Image.Resampling.NEAREST)
        check_icon(image)
        folder = ICONS / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        image.save(folder / f"{APP_ID}.png")


if __name__ == "__main__":
    main()
