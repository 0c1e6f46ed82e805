#!/usr/bin/python3
"""Screenshots of the real window at 100 % and 200 % (QT_SCALE_FACTOR=2):
its size, the colours that matter, and crisp pictures at 200 %."""
import os
import sys
import time

from PIL import Image

import drive
from drive import MAIN_TITLE

BACKGROUND = (205, 205, 255)
WHITE = (255, 255, 255)
NAVY = (0, 0, 128)
BLACK = (0, 0, 0)
GREEN = (0, 255, 0)
CYAN = (0, 255, 255)
YELLOW = (255, 255, 0)

FREE_SPOT = (130, 30)
LEGEND_TOP, LEGEND_BOTTOM = 50, 62        # rows 50–61
TILE_TOP, TILE_BOTTOM = 62, 98            # rows 62–97
# (left, width, tile colour at (left + 1, 63), legend ink) of the seven buttons.
COLUMNS = [
    (1, 40, GREEN, NAVY),
    (42, 26, CYAN, NAVY),
    (69, 26, CYAN, NAVY),
    (96, 26, CYAN, NAVY),
    (123, 26, CYAN, NAVY),
    (150, 26, YELLOW, NAVY),
    (177, 26, YELLOW, BLACK),   # the F10 legend is drawn in black
]
SPOTS = [(FREE_SPOT, BACKGROUND, "background"), ((2, 63), GREEN, "F1 tile"),
         ((43, 63), CYAN, "F5 tile"), ((151, 63), YELLOW, "F9 tile")]


class Shot:
    """A window screenshot read in client coordinates of the 100 % layout."""

    def __init__(self, path, scale):
        self.image = Image.open(path).convert("RGB")
        self.scale = scale
        self.path = path

    def block(self, x, y):
        """The scale × scale device pixels that show client pixel (x, y)."""
        k = self.scale
        return [self.image.getpixel((k * x + i, k * y + j)) for j in range(k) for i in range(k)]

    def pixel(self, x, y):
        return self.image.getpixel((self.scale * x, self.scale * y))


def take(s, out_dir, scale):
    path = os.path.join(out_dir, "window-%d.png" % (100 * scale))
    # Wait until the window has painted its background.
    deadline = time.monotonic() + 3
    while True:
        s.screenshot(path, window=MAIN_TITLE)
        shot = Shot(path, scale)
        if shot.pixel(*FREE_SPOT) == BACKGROUND or time.monotonic() > deadline:
            return shot
        time.sleep(0.1)


def check_size_and_colours(s, inst, out_dir, scale, shots):
    drive.start_program(s, inst)
    x, y, w, h = s.window_geometry(MAIN_TITLE)
    want = (205 * scale, 100 * scale)
    assert (w, h) == want, "window %d×%d, want %d×%d" % (w, h, *want)
    shot = take(s, out_dir, scale)
    assert shot.image.size == want, "screenshot %r" % (shot.image.size,)
    shots[scale] = shot
    for (px, py), colour, what in SPOTS:
        got = set(shot.block(px, py))
        assert got == {colour}, "%s at client (%d, %d): %r, want %r" % (
            what, px, py, sorted(got), colour)
    for left, width, tile, ink in COLUMNS:
        legend = {shot.image.getpixel((i, j))
                  for i in range(scale * left, scale * (left + width))
                  for j in range(scale * LEGEND_TOP, scale * LEGEND_BOTTOM)}
        assert legend == {WHITE, ink}, "legend at x %d: colours %r, want %r on white" % (
            left, sorted(legend), ink)
        # Each tile reaches its top-left corner and the gap to its left is background.
        assert set(shot.block(left, TILE_TOP)) == {tile}, "tile at x %d" % left
        assert set(shot.block(left - 1, TILE_TOP + 1)) == {BACKGROUND}, "gap left of x %d" % left
    return "%d×%d at (%d, %d); %s" % (w, h, x, y, os.path.basename(shot.path))


def uniform_around(shot, x, y, r):
    c = shot.pixel(x, y)
    w, h = shot.image.size
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if 0 <= x + dx < w and 0 <= y + dy < h and shot.pixel(x + dx, y + dy) != c:
                return False
    return True


def check_crisp(shots):
    one, two = shots[1], shots[2]
    # Where the 100 % picture is one colour for two pixels around, the 200 %
    # picture shows exactly that colour in all four device pixels.
    checked, bad = 0, []
    for y in range(LEGEND_TOP, TILE_BOTTOM):
        for x in range(205):
            if uniform_around(one, x, y, 2):
                checked += 1
                c = one.pixel(x, y)
                if set(two.block(x, y)) != {c}:
                    bad.append("(%d, %d) %r → %r" % (x, y, c, two.block(x, y)))
    assert not bad, "%d of %d blocks differ: %s" % (len(bad), checked, "; ".join(bad[:8]))
    # Along every tile edge, on both sides, each 2×2 block is the 100 % colour:
    # no blend of tile, legend and background.
    edges, blended = 0, []
    for left, width, _, _ in COLUMNS:
        pixels = [(x, y) for y in range(TILE_TOP, TILE_BOTTOM)
                  for x in (left - 1, left, left + width - 1, left + width)]
        pixels += [(x, y) for x in range(left - 1, left + width + 1)
                   for y in (TILE_TOP - 1, TILE_TOP, TILE_BOTTOM - 1, TILE_BOTTOM)]
        for x, y in pixels:
            edges += 1
            c = one.pixel(x, y)
            if set(two.block(x, y)) != {c}:
                blended.append("(%d, %d) %r → %r" % (x, y, c, two.block(x, y)))
    assert not blended, "%d of %d edge blocks blended: %s" % (
        len(blended), edges, "; ".join(blended[:8]))
    # The legends at 200 % come from their double-size pictures, drawn on the
    # finer grid: ink edges fall inside 2×2 blocks, which an enlarged 100 %
    # picture never does.
    finer = []
    for left, width, _, ink in COLUMNS:
        blocks = [set(two.block(x, y)) for x in range(left, left + width)
                  for y in range(LEGEND_TOP, LEGEND_BOTTOM)]
        inked = [b for b in blocks if ink in b]
        mixed = sum(len(b) > 1 for b in inked)
        assert inked and mixed >= len(inked) // 5, \
            "legend at x %d looks enlarged: %d of %d inked blocks mixed" % (
                left, mixed, len(inked))
        finer.append("%d/%d" % (mixed, len(inked)))
    return ("%d uniform blocks and %d tile-edge blocks match the 100 %% picture; "
            "legend blocks with finer detail: %s" % (checked, edges, " ".join(finer)))


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath("e2e-pictures")
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e pictures")
    shots = {}
    with drive.Installed(args.build_dir) as inst:
        for scale in (1, 2):
            with drive.E2ESession(scale=scale, verbose=args.verbose) as s:
                checks.run("window size and colours at %d %%" % (100 * scale),
                           check_size_and_colours, s, inst, out_dir, scale, shots)
    checks.run("pictures at 200 % are crisp", check_crisp, shots,
               needs=["window size and colours at 100 %", "window size and colours at 200 %"])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
