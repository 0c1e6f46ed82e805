#!/usr/bin/python3
"""The installed program on native Wayland: sway on its headless backend, no
Xwayland, keys from a virtual keyboard (wtype), kana through ibus and Mozc.
One compositor session serves every check: the window as the compositor sees
it, a held function key, the about window's size and decorations, a kana run with a
composition left open, the window and its pictures as its output's scale
changes under it and back, the end by F10 or by the compositor's close with a
quiet log, and the window's pictures at 100 % and, started on the scaled
output, at 200 %.  The checks every desktop shares (the selectors, runs typed
to their score, the about window beside a run, its keys and from behind, kana
and kanji runs) run on sway in test_desktops.py."""
import os
import sys
import threading

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
import test_input_method
import test_keys
import test_pictures
from drive import ABOUT, ABOUT_TITLE, MAIN, MAIN_TITLE
from wayland import WaylandSession

APP_ID = "io.github.porumin.Porumin"
KANA = "mozc-jp"


def program_log(s):
    with open(os.path.join(s.tmp, "porumin.log"), encoding="utf-8", errors="replace") as f:
        return f.read()


def start_again(s, inst):
    # The picture checks close the program they start.
    s.program = drive.start_program(s, inst)
    return "pid %d" % s.program.pid


def check_on_wayland(s):
    pid = s.program.pid
    with open("/proc/%d/environ" % pid, "rb") as f:
        env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    assert b"DISPLAY" not in env and env.get(b"QT_QPA_PLATFORM") == b"wayland", \
        "the program could reach X11: %r" % {k: v for k, v in env.items() if b"DISPLAY" in k}
    main = s.view(MAIN_TITLE)
    assert main["pid"] == pid, "the window belongs to pid %s, not %s" % (main["pid"], pid)
    assert main["shell"] == "xdg_shell", "shell %r" % main["shell"]
    assert main["app_id"] == APP_ID, "app_id %r (the desktop entry's name)" % main["app_id"]
    # A fixed size makes sway float the window instead of tiling it.
    assert main["type"] == "floating_con", "the window is %r, not floating" % main["type"]
    size = (main["window_rect"]["width"], main["window_rect"]["height"])
    assert size == (205, 100), "the window is %d×%d" % size
    # "normal": sway draws the title bar, because the program asked for server-side
    # decorations; "csd" would be Qt's own, with buttons the window must not have.
    assert main["border"] == "normal", "decorations %r" % main["border"]
    assert main["focused"], "sway did not focus the new window"
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the focused window to be active")
    got = drive.captions(s)
    assert got == test_keys.INITIAL, "captions %r" % got
    x, y, w, h = s.logical_geometry(MAIN_TITLE)
    return "xdg-shell window %s, %d×%d at (%d, %d) where sway put it, title bar by sway" % (
        main["app_id"], w, h, x, y)


def check_held_key(s):
    # Wayland leaves key repeat to the client, from the rate and delay the
    # compositor announces (sway: 25 a second after 600 ms).
    steps = []
    holding = threading.Thread(target=s.wtype, args=("-P", "F5", "-s", "1000", "-p", "F5"))
    holding.start()
    while holding.is_alive():
        caption = drive.captions(s)[1]
        if not steps or steps[-1] != caption:
            steps.append(caption)
    holding.join()
    assert len(steps) >= 3, "holding F5 for 1 s showed only %s" % " → ".join(steps)
    drive.set_captions(s, "F5", "2秒", 1)
    return "seen while F5 was held: " + " → ".join(steps)


def check_about_window(s):
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    about = s.view(ABOUT_TITLE)
    size = (about["window_rect"]["width"], about["window_rect"]["height"])
    try:
        assert size == (221, 107), "the about window is %d×%d" % size
        assert about["border"] == "normal", "about window decorations %r" % about["border"]
        assert about["focused"], "sway did not focus the about window"
        drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
        assert drive.window_visible(s, MAIN_TITLE), "the main window went away"
        x, y, w, h = s.logical_geometry(ABOUT_TITLE)
        mx, my, mw, mh = s.logical_geometry(MAIN_TITLE)
        covered = x <= mx and y <= my and x + w >= mx + mw and y + h >= my + mh
    finally:
        s.key("Return")
        drive.wait_for(lambda: not drive.window_visible(s, ABOUT_TITLE), 1.0, "OK")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
    return "%d×%d at (%d, %d), main window at (%d, %d)%s" % (
        w, h, x, y, mx, my, ": sway centres both, the about window covers it" if covered else "")


def check_scale_change(s, out_dir):
    """The running program, its output scaled from 100 to 200 % and back: the
    whole window shows at each scale, still running and focused, its state
    unchanged, and its pictures are drawn afresh for each scale: crisp at 200 %
    as a window started there, and at 100 % again as they were before."""
    before = drive.captions(s)
    path_100 = os.path.join(out_dir, "window-100-before-200.png")
    at_100 = test_pictures.take(s, out_dir, "window-100-before-200", ready=test_pictures.painted)
    spots = test_pictures.SPOTS + [((left + 1, test_pictures.TILE_TOP + 1), tile, "tile at x %d"
                                    % left) for left, _, tile, _ in test_pictures.COLUMNS]
    shown = {}
    moved = []

    def show_whole(scale, name, pictures):
        """The window at this scale once it shows whole and pictures(shot) (which
        raises AssertionError while they are wrong) passes."""
        path = os.path.join(out_dir, name + ".png")
        wrong = []
        size = (round(205 * scale), round(100 * scale))

        def whole():
            if s.bring_into_view(MAIN_TITLE):
                moved.append("sway left the window partly off the output at %d %%, moved back"
                             % (100 * scale))
            s.screenshot(path, window=MAIN_TITLE)
            shot = test_pictures.Shot(path, scale)
            wrong[:] = ["%s %r" % (what, sorted(set(shot.block(x, y))))
                        for (x, y), colour, what in spots if set(shot.block(x, y)) != {colour}]
            shown[scale] = shot
            if shot.image.size != size or wrong:
                return False
            try:
                shown["pictures"] = pictures(shot)
            except AssertionError as exc:
                wrong.append(str(exc))
                return False
            return True
        try:
            drive.wait_for(whole, 3.0, "the window to show whole at %d %%" % (100 * scale),
                           interval=0.1)
        except drive.E2EError:
            raise AssertionError("at %d %% the window shows %s"
                                 % (100 * scale, "; ".join(wrong))) from None
        assert s.program.poll() is None, "the program ended"
        drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")
        assert drive.captions(s) == before, "captions %r, were %r" % (drive.captions(s), before)
        return shown[scale], shown["pictures"]

    def as_before(shot):
        changed = []
        for name, (left, top, width, height), _ in test_pictures.PICTURES:
            for y in range(top, top + height):
                for x in range(left, left + width):
                    if shot.pixel(x, y) != at_100.pixel(x, y):
                        changed.append("%s (%d, %d) %r, was %r" % (
                            name, x - left, y - top, shot.pixel(x, y), at_100.pixel(x, y)))
        assert not changed, "%d picture pixels differ from before: %s" % (
            len(changed), "; ".join(changed[:8]))

    s.set_output_scale(2)
    at_200, crisp = show_whole(2, "window-100-to-200",
                               lambda shot: test_pictures.check_crisp({1: at_100, 2: shot}))
    s.set_output_scale(1)
    again, _ = show_whole(1, "window-200-to-100", as_before)
    return "%d spots right at 200 %% and again at 100 %%; at 200 %%: %s; back at 100 %% every " \
        "picture as before (%s, %s, %s)%s" % (len(spots), crisp, os.path.basename(path_100),
                                               os.path.basename(at_200.path),
                                               os.path.basename(again.path),
                                               "".join("; " + m for m in moved))


# The session has no sound server; the cue's previews say so once.
EXPECTED = ("porumin.sound: the cue stays silent: no sound server",
            # The input-method checks turn this category on to see what the box was sent.
            "porumin.input: ",
            # Each wtype call ends with its virtual keyboard, and sway 1.10 then leaves the
            # headless seat without one until the next call; the focused client is sent "no
            # keymap", which Qt 6.8 reports.  A desktop's seat keeps its keyboard.
            "qt.qpa.wayland: unknown keymap format: 0")


def assert_quiet(s, log_before):
    lines = [line for line in program_log(s)[len(log_before):].splitlines()
             if line.strip() and not line.startswith(EXPECTED)]
    assert not lines, "the program wrote %d lines:\n%s" % (len(lines), "\n".join(lines[:20]))


def check_quiet_end(s, log_before):
    detail = test_keys.check_f10(s)
    assert_quiet(s, log_before)
    return detail + "; nothing else on stderr"


def check_closed_by_compositor(s, log_before):
    # sway's title bar has no close box; its kill command (bound to mod+shift+q)
    # asks the window to close, as a close box would.
    view = s.view(MAIN_TITLE)["id"]
    dt = drive.expect_exit(s, "the compositor closed its window",
                           lambda: s.swaymsg("[con_id=%d]" % view, "kill"))
    assert dt < 0.5, "took %.3f s to end" % dt
    assert_quiet(s, log_before)
    return "ended %.0f ms after sway closed the window, status 0; nothing else on stderr" % (
        dt * 1000)


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath(os.path.join("e2e-pictures", "wayland"))
    os.makedirs(out_dir, exist_ok=True)
    checks = drive.Checks("e2e wayland")
    shots = {}
    pictured = test_pictures.check_size_and_colours
    up = [check_on_wayland]
    with drive.Installed(args.build_dir) as inst, \
            WaylandSession(ime=True, verbose=args.verbose) as s:
        checks.run("window size and colours at 100 %", pictured, s, inst, out_dir, 1, shots)
        checks.run("started for the keys", start_again, s, inst)
        checks.run("xdg-shell window, server-side title bar, initial captions", check_on_wayland,
                   s, needs=[start_again])
        checks.run("a held function key repeats", check_held_key, s, needs=up)
        checks.run("F9 about window: its size, decorations and focus; Return hides it",
                   check_about_window, s, needs=up)
        checks.run("F10 ends the program at once, nothing on stderr", check_quiet_end, s, "",
                   needs=[pictured])

        # Started again for the input method, as a user would after changing it.
        log_before = program_log(s)
        composing = drive.with_engine(KANA, test_input_method.check_ime_ready)
        checks.run("installed program composes with Mozc", composing, s, inst)
        checks.run("kana run with a composition open at time-up scores 90点",
                   test_input_method.check_open_composition, s, needs=[composing])
        checks.run("the running window follows the output from 100 to 200 % and back, "
                   "its pictures drawn afresh for each",
                   check_scale_change, s, out_dir, needs=[composing])
        checks.run("F10 after the kana run, nothing on stderr", check_quiet_end, s, log_before,
                   needs=[composing])

        log_before = program_log(s)
        if s.output_scale != 2:
            s.set_output_scale(2)
        checks.run("window size and colours at 200 % (output scale 2)", pictured, s, inst, out_dir,
                   2, shots)
        checks.run("pictures at 200 % are crisp", test_pictures.check_crisp, shots,
                   needs=[pictured])
        checks.run("started at 200 %", start_again, s, inst)
        checks.run("closed by the compositor, the program ends, nothing on stderr",
                   check_closed_by_compositor, s, log_before, needs=[start_again])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
