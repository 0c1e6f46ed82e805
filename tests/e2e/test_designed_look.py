#!/usr/bin/python3
"""The windows keep their designed look whatever the desktop sets: qt6ct with
other styles, colour schemes and an italic, underlined desktop font, and (on
Debian 13) Plasma 6's platform theme with its Breeze style.  Each window — the
main window with the caret in its answer box, the about window with OK
focused — is shot at 100 % and 200 % (QT_SCALE_FACTOR) on a desktop that sets
nothing (no platform theme, style or palette), then under each desktop of the
table, all on one Xvfb session.  Every shot must equal a shot of the plain
desktop pixel for pixel; the caret blinks, so the plain desktop is shot in
both of its phases.  Before comparing, the desktop's theme and style are
proved in effect: their plugins are mapped into the program.  The pictures
are left in e2e-pictures/look-<desktop>-<window>-<scale>.png."""
import os
import sys
import time

from PIL import Image

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
import qt6ct
from drive import ABOUT_TITLE, MAIN_TITLE

PLUGINS = drive.QT_PLUGINS
QT6CT = ["platformthemes/libqt6ct.so", "styles/libqt6ct-style.so"]
BREEZE = "styles/breeze6.so"
PLASMA_THEME = "platformthemes/KDEPlasmaPlatformTheme6.so"
# A desktop font no window of the program uses: serif, larger, italic and underlined.
DESKTOP_FONT = "DejaVu Serif,13,-1,5,50,1,1,0,0,0"
# Long enough for the caret to have blinked both ways (Qt's default flash time is 1 s).
CARET_PHASES = 1.5
SCALES = (1, 2)
WINDOWS = (("main", MAIN_TITLE), ("about", ABOUT_TITLE))


def qt6ct_desktop(scheme, style):
    return lambda s: qt6ct.configure(s, scheme, style, DESKTOP_FONT)


def plasma(s):
    # What a Plasma session tells its programs; kdeglobals left at Plasma's defaults (Breeze).
    return {"QT_QPA_PLATFORMTHEME": "kde", "KDE_FULL_SESSION": "true",
            "XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "6"}


# (name, the environment the desktop gives a program, the plugins that prove it in effect).
DESKTOPS = [
    ("qt6ct-fusion-darker", qt6ct_desktop("darker", "Fusion"), QT6CT),
    ("qt6ct-windows-sand", qt6ct_desktop("sand", "Windows"), QT6CT),
    ("qt6ct-breeze-dusk", qt6ct_desktop("dusk", "Breeze"), QT6CT + [BREEZE]),
    ("plasma6", plasma, [PLASMA_THEME, BREEZE]),
]


def available(plugins):
    """Whether every plugin a desktop needs is installed; None, or why not."""
    missing = [p for p in plugins if not os.path.exists(os.path.join(PLUGINS, p))]
    return "not installed: " + ", ".join(missing) if missing else None


def check_installed(plugins):
    why = available(plugins)
    assert why is None, why + " (tests/e2e/harness/packages.trixie.txt)"
    return ", ".join(plugins)


def mapped_plugins(proc):
    return drive.mapped_plugins(proc, QT6CT + [BREEZE, PLASMA_THEME])


def shots(s, out_dir, prefix, title, until=None):
    """Shots of one window for CARET_PHASES seconds, or until one is in until
    (bytes of the pictures); returns {pixels: path} of the distinct ones."""
    found = {}
    deadline = time.monotonic() + (3 * CARET_PHASES if until else CARET_PHASES)
    n = 0
    while time.monotonic() < deadline:
        path = os.path.join(out_dir, "%s-%d.png" % (prefix, n))
        s.screenshot(path, window=title)
        image = Image.open(path).convert("RGB")
        key = (image.size, image.tobytes())
        if key not in found:
            found[key] = path
            n += 1
        else:
            os.remove(path)
        if until is not None and key in until:
            break
        time.sleep(0.1)
    return found


def shoot_windows(s, inst, out_dir, name, env, scale, plain=None):
    """The program under env at scale: its shots of both windows, {window: {pixels: path}},
    and the plugins mapped into it."""
    env = dict(env, QT_SCALE_FACTOR=str(scale))
    proc = drive.start_program(s, inst, env_extra=env)
    try:
        taken = {}
        for window, title in WINDOWS:
            if window == "about":
                s.key("F9")
                drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 3, "the about window")
                # Painted and focused: the main window shows again only when OK is pressed.
                time.sleep(0.3)
            prefix = "look-%s-%s-%d" % (name, window, 100 * scale)
            taken[window] = shots(s, out_dir, prefix, title,
                                  until=plain[window] if plain else None)
        return taken, mapped_plugins(proc)
    finally:
        proc.terminate()
        proc.wait(timeout=5)
        drive.wait_for(lambda: not drive.window_visible(s, MAIN_TITLE), 5, "the window to go")


def check_plain(s, inst, out_dir, scale, plain):
    taken, plugins = shoot_windows(s, inst, out_dir, "plain", {}, scale)
    assert not plugins, "a desktop that sets nothing loaded %s" % sorted(plugins)
    plain[scale] = taken
    return "; ".join("%s: %d caret phase(s), %s" % (
        window, len(found), " ".join(os.path.basename(p) for p in found.values()))
        for window, found in taken.items())


def check_desktop(s, inst, out_dir, scale, plain, name, setup, plugins):
    taken, loaded = shoot_windows(s, inst, out_dir, name, setup(s), scale, plain[scale])
    missing = set(plugins) - loaded
    assert not missing, "the desktop is not in effect: %s not loaded" % ", ".join(sorted(missing))
    report, differ = [], []
    for window, found in taken.items():
        same = [key for key in found if key in plain[scale][window]]
        if same:
            report.append("%s: %s" % (window, os.path.basename(found[same[0]])))
            continue
        # The shot with the fewest pixels off a plain one, to say where it differs.
        key, path = next(iter(found.items()))
        ref_key, ref = min(((k, p) for k, p in plain[scale][window].items()),
                           key=lambda kp: pixels_off(kp[0], key))
        differ.append("%s: %s differs from %s in %s" % (
            window, os.path.basename(path), os.path.basename(ref), describe_off(ref_key, key)))
    assert not differ, "\n".join(differ)
    return "; ".join(report) + "; loaded " + ", ".join(sorted(loaded))


def pixels_off(a, b):
    if a[0] != b[0]:
        return float("inf")
    return sum(1 for i in range(0, len(a[1]), 3) if a[1][i:i + 3] != b[1][i:i + 3])


def describe_off(a, b):
    (size_a, data_a), (size_b, data_b) = a, b
    if size_a != size_b:
        return "size: %dx%d, not %dx%d" % (*size_b, *size_a)
    width = size_a[0]
    off = [i // 3 for i in range(0, len(data_a), 3) if data_a[i:i + 3] != data_b[i:i + 3]]
    xs = [i % width for i in off]
    ys = [i // width for i in off]
    return "%d pixels, within x %d-%d, y %d-%d" % (len(off), min(xs), max(xs), min(ys), max(ys))


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath("e2e-pictures")
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e designed look")
    desktops = []
    for name, setup, plugins in DESKTOPS:
        why = available(plugins)
        if why:
            print("not on this system: %s (%s)" % (name, why), flush=True)
        else:
            desktops.append((name, setup, plugins))
    with open("/etc/debian_version") as f:
        debian13 = f.read().startswith("13")
    if debian13:
        # Debian 13 has Plasma 6 and its Breeze; there the check may not pass without them.
        checks.run("Plasma 6's platform theme and Breeze are installed", check_installed,
                   DESKTOPS[-1][2])
    plain = {}
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(verbose=args.verbose) as s:
        for scale in SCALES:
            checks.run("the windows at %d %% on a desktop that sets nothing" % (100 * scale),
                       check_plain, s, inst, out_dir, scale, plain)
            for name, setup, plugins in desktops:
                checks.run("the windows at %d %% under %s look the same" % (100 * scale, name),
                           check_desktop, s, inst, out_dir, scale, plain, name, setup, plugins,
                           needs=[check_plain])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
