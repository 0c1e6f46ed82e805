#!/usr/bin/python3
"""Screenshots of the real window at 100 % and 200 % (QT_SCALE_FACTOR=2):
its size, the colours that matter, and crisp pictures at 200 %; then at the
fractional scales 125, 150 and 175 % (QT_SCALE_FACTOR), at 150 % from the X
resources (Xft.dpi: 144, as a desktop sets it) and at 125 % from
QT_SCREEN_SCALE_FACTORS: every stroke of the 200 % pictures still shows, each
picture is its art for that scale pixel for pixel, tiles keep solid edges, and
the about window's icon and the window icon are drawn for the scale.  All runs
share one X session."""
import math
import os
import re
import sys
import time

from PIL import Image

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ABOUT_TITLE, MAIN_TITLE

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

# The pictures of the main window: (art, (left, top, width, height) in window
# pixels, the tile that shows through a button picture's keyed-out parts).
BUTTON_PICTURES = ["btn-startstop", "btn-seconds", "btn-questions", "btn-kind", "btn-cue",
                   "btn-version", "btn-exit"]
PICTURE_SIZES = {"btn-startstop": (40, 22), "btn-version": (24, 34), "btn-exit": (24, 34)}


def button_picture(i):
    """A button's picture sits centred, at the bottom of the 1-pixel edge."""
    left, width, tile, _ = COLUMNS[i]
    name = BUTTON_PICTURES[i]
    w, h = PICTURE_SIZES.get(name, (22, 22))
    return name, (left + 1 + (width - 2 - w) // 2, TILE_BOTTOM - 1 - h, w, h), tile


PICTURES = ([("board", (8, 2, 29, 20), None), ("hand", (7, 25, 30, 20), None)]
            + [("legend-f%s" % key, (left, LEGEND_TOP, width, LEGEND_BOTTOM - LEGEND_TOP), None)
               for key, (left, width, _, _) in zip("1 5 6 7 8 9 10".split(), COLUMNS)]
            + [button_picture(i) for i in range(len(COLUMNS))])

# The scales beyond 100 and 200 %: (name, screenshot, scale, how the program learns it).
FRACTIONAL = [
    ("125 %", "window-125", 1.25, {"QT_SCALE_FACTOR": "1.25"}),
    ("150 %", "window-150", 1.5, {"QT_SCALE_FACTOR": "1.5"}),
    ("175 %", "window-175", 1.75, {"QT_SCALE_FACTOR": "1.75"}),
    ("125 % by QT_SCREEN_SCALE_FACTORS", "window-125-screen-factors", 1.25,
     {"QT_SCREEN_SCALE_FACTORS": "1.25"}),
    ("150 % by Xft.dpi 144", "window-150-xft-dpi", 1.5, "xft"),
]


def device(v, scale):
    """The device pixel where window pixel v begins: Qt rounds each widget edge
    to the nearest device pixel, halves upwards."""
    return int(math.floor(v * scale + 0.5))


class Shot:
    """A window screenshot read in client coordinates of the 100 % layout."""

    def __init__(self, path, scale):
        self.image = Image.open(path).convert("RGB")
        self.scale = scale
        self.path = path

    def block(self, x, y):
        """The device pixels that show client pixel (x, y)."""
        s = self.scale
        return [self.image.getpixel((i, j))
                for j in range(device(y, s), device(y + 1, s))
                for i in range(device(x, s), device(x + 1, s))]

    def pixel(self, x, y):
        return self.image.getpixel((device(x, self.scale), device(y, self.scale)))


def take(s, out_dir, name, title=MAIN_TITLE, ready=lambda shot: True, scale=1):
    path = os.path.join(out_dir, "%s.png" % name)
    # Wait until the window has painted.
    deadline = time.monotonic() + 3
    while True:
        s.screenshot(path, window=title)
        shot = Shot(path, scale)
        if ready(shot) or time.monotonic() > deadline:
            return shot
        time.sleep(0.1)


def painted(shot):
    return shot.pixel(*FREE_SPOT) == BACKGROUND


def close_program(s, proc):
    proc.terminate()
    proc.wait(timeout=5)
    drive.wait_for(lambda: not drive.window_visible(s, MAIN_TITLE), 5, "the window to go")


def check_size_and_colours(s, inst, out_dir, scale, shots, env_extra=None, name=None,
                           source_dir=None):
    proc = drive.start_program(s, inst, env_extra=env_extra)
    try:
        x, y, w, h = s.window_geometry(MAIN_TITLE)
        want = (device(205, scale), device(100, scale))
        assert (w, h) == want, "window %d×%d, want %d×%d" % (w, h, *want)
        shot = take(s, out_dir, name or "window-%d" % round(100 * scale), ready=painted,
                    scale=scale)
        assert shot.image.size == want, "screenshot %r" % (shot.image.size,)
        shots[name or scale] = shot
        for (px, py), colour, what in SPOTS:
            got = set(shot.block(px, py))
            assert got == {colour}, "%s at client (%d, %d): %r, want %r" % (
                what, px, py, sorted(got), colour)
        for left, width, tile, ink in COLUMNS:
            legend = {shot.image.getpixel((i, j))
                      for i in range(device(left, scale), device(left + width, scale))
                      for j in range(device(LEGEND_TOP, scale), device(LEGEND_BOTTOM, scale))}
            assert legend == {WHITE, ink}, "legend at x %d: colours %r, want %r on white" % (
                left, sorted(legend), ink)
            # Each tile reaches its top-left corner and the gap to its left is background.
            assert set(shot.block(left, TILE_TOP)) == {tile}, "tile at x %d" % left
            assert set(shot.block(left - 1, TILE_TOP + 1)) == {BACKGROUND}, \
                "gap left of x %d" % left
        detail = "%d×%d at (%d, %d); %s" % (w, h, x, y, os.path.basename(shot.path))
        if source_dir:
            detail += "; " + check_icons(s, source_dir, out_dir, scale, name)
        return detail
    finally:
        close_program(s, proc)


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


def near(a, b, tolerance=64):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def check_strokes(two, shot):
    """Every stroke of the 200 % pictures shows at this scale: each unit square
    (2×2 device pixels at 200 %) that is at least half one ink colour has that
    colour, or one within 64 per channel, within a window pixel of where it
    lands.  Ink is any colour but the tile behind a button and the picture's
    commonest colour of its own (its ground)."""
    s = shot.scale
    squares, lost = 0, []
    for name, (left, top, width, height), tile in PICTURES:
        colours = {}
        for y in range(2 * top, 2 * (top + height)):
            for x in range(2 * left, 2 * (left + width)):
                c = two.image.getpixel((x, y))
                if c != tile:
                    colours[c] = colours.get(c, 0) + 1
        ground = max(colours, key=colours.get)
        inside = (device(left, s), device(top, s), device(left + width, s), device(top + height, s))
        for v in range(height):
            for u in range(width):
                count = {}
                for j in range(2):
                    for i in range(2):
                        c = two.image.getpixel((2 * (left + u) + i, 2 * (top + v) + j))
                        if c not in (tile, ground):
                            count[c] = count.get(c, 0) + 1
                x0 = max(math.floor((left + u - 1) * s), inside[0])
                y0 = max(math.floor((top + v - 1) * s), inside[1])
                x1 = min(math.ceil((left + u + 2) * s), inside[2])
                y1 = min(math.ceil((top + v + 2) * s), inside[3])
                for c, n in count.items():
                    if n < 2:
                        continue
                    squares += 1
                    if not any(near(shot.image.getpixel((x, y)), c)
                               for y in range(y0, y1) for x in range(x0, x1)):
                        lost.append("%s (%d, %d) %r" % (name, u, v, c))
    assert not lost, "%d of %d unit squares of ink lost: %s" % (
        len(lost), squares, "; ".join(lost[:8]))
    return "%d unit squares of ink all shown" % squares


def art(source_dir, name, scale):
    suffix = "" if scale == 1 else "@%gx" % scale
    path = os.path.join(source_dir, "resources", "pictures", "%s%s.png" % (name, suffix))
    assert os.path.exists(path), "no art drawn for %g×: %s" % (scale, path)
    return Image.open(path).convert("RGBA")


def exact(image, origin, source, keyed=False, clip=None):
    """How many opaque pixels of source, put at origin, differ from image (and how many were
    compared); keyed skips the source's bottom-left colour, clip bounds what is compared."""
    key = source.getpixel((0, source.height - 1)) if keyed else None
    clip = clip or (0, 0) + image.size
    compared, wrong = 0, []
    for j in range(source.height):
        for i in range(source.width):
            p = source.getpixel((i, j))
            x, y = origin[0] + i, origin[1] + j
            if p[3] != 255 or p == key or not (clip[0] <= x < clip[2] and clip[1] <= y < clip[3]):
                continue
            compared += 1
            if image.getpixel((x, y))[:3] != p[:3]:
                wrong.append((i, j))
    return compared, wrong


def check_exact(shot, source_dir):
    """Each picture is the art drawn for this scale, pixel for pixel."""
    s = shot.scale
    total, bad = 0, []
    for name, (left, top, width, height), tile in PICTURES:
        clip = (device(left, s), device(top, s), device(left + width, s), device(top + height, s))
        compared, wrong = exact(shot.image, clip[:2], art(source_dir, name, s), tile is not None,
                                clip)
        total += compared
        if wrong or compared < width * height * s * s / 8:
            bad.append("%s: %d of %d differ, first %r" % (name, len(wrong), compared, wrong[:3]))
    assert not bad, "; ".join(bad)
    return "%d picture pixels exact" % total


def check_tile_edges(shot):
    """Round every tile, where no caption or picture lies, each device pixel is the tile's
    colour or its neighbour's: no blends."""
    s = shot.scale
    edges, blended = 0, []
    for left, width, tile, _ in COLUMNS:
        bands = [(left - 1, TILE_TOP - 1, left + width + 1, TILE_TOP + 1),
                 (left - 1, TILE_BOTTOM - 1, left + width + 1, TILE_BOTTOM + 1),
                 (left - 1, TILE_TOP + 14, left + 1, TILE_BOTTOM),
                 (left + width - 1, TILE_TOP + 14, left + width + 1, TILE_BOTTOM)]
        for x0, y0, x1, y1 in bands:
            for y in range(device(y0, s), device(y1, s)):
                for x in range(device(x0, s), device(x1, s)):
                    edges += 1
                    c = shot.image.getpixel((x, y))
                    if c not in (tile, BACKGROUND, WHITE):
                        blended.append("(%d, %d) %r" % (x, y, c))
    assert not blended, "%d of %d edge pixels blended: %s" % (
        len(blended), edges, "; ".join(blended[:8]))
    return "%d tile-edge pixels solid" % edges


def check_fractional(shots, key, source_dir):
    assert 2 in shots and key in shots, "no screenshot to compare"
    shot = shots[key]
    results, failed = [], []
    for check, *args in ((check_strokes, shots[2], shot), (check_exact, shot, source_dir),
                         (check_tile_edges, shot)):
        try:
            results.append(check(*args))
        except AssertionError as exc:
            failed.append(str(exc))
    assert not failed, "\n".join(failed)
    return "; ".join(results)


def net_wm_icons(s, wid):
    """The window's _NET_WM_ICON as {(width, height): [ARGB values]}."""
    out = s.run(["xprop", "-id", str(wid), "-notype", "_NET_WM_ICON"], as_user=False).stdout
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


def check_icons(s, source_dir, out_dir, scale, name):
    """The window icon and the about window's icon are the icon's art for the scale."""
    source = art(source_dir, "icon", scale)
    icons = net_wm_icons(s, s.wait_window(MAIN_TITLE))
    size = source.size
    assert size in icons, "window icons %r, none %d×%d" % (sorted(icons), *size)
    pixels = icons[size]
    wrong = [(i % size[0], i // size[0]) for i, v in enumerate(pixels)
             if (v >> 24) == 255 and tuple((v >> k) & 255 for k in (16, 8, 0))
             != source.getpixel((i % size[0], i // size[0]))[:3]]
    assert not wrong, "window icon differs from the art at %r" % wrong[:4]
    s.key("F9")
    s.wait_window(ABOUT_TITLE)
    about = take(s, out_dir, name + "-about", ABOUT_TITLE,
                 ready=lambda shot: shot.pixel(2, 100) == (192, 192, 192), scale=scale)
    corner = (device(5, scale), device(5, scale))
    compared, wrong = exact(about.image, corner, source)
    assert compared > size[0] * size[1] / 2 and not wrong, \
        "about icon: %d of %d differ, first %r" % (len(wrong), compared, wrong[:3])
    return "window icon %d×%d and about icon exact (%s)" % (
        size[0], size[1], os.path.basename(about.path))


def set_xft_dpi(s, dpi):
    """What xrdb would do: Qt reads Xft.dpi from the root window's resources."""
    s.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
           "Xft.dpi:\t%d\n" % dpi], as_user=False)


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath("e2e-pictures")
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e pictures")
    shots = {}
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(verbose=args.verbose) as s:
        for scale in (1, 2):
            checks.run("window size and colours at %d %%" % (100 * scale),
                       check_size_and_colours, s, inst, out_dir, scale, shots,
                       {"QT_SCALE_FACTOR": str(scale)})
        checks.run("pictures at 200 % are crisp", check_crisp, shots,
                   needs=[check_size_and_colours])
        for name, key, scale, how in FRACTIONAL:
            env = None
            if how == "xft":
                set_xft_dpi(s, round(96 * scale))
            else:
                env = how
            checks.run("window size and colours at %s" % name, check_size_and_colours,
                       s, inst, out_dir, scale, shots, env, key, args.source_dir)
            checks.run("pictures at %s keep every stroke, exact and solid" % name,
                       check_fractional, shots, key, args.source_dir)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
