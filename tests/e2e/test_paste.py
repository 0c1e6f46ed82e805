#!/usr/bin/python3
"""The answer box takes typed text only, on X11 and on native Wayland (sway):
every way of pasting (Ctrl+V, Shift+Insert, Ctrl+Shift+Insert, and on X11 the
middle button's selection paste and the context menu) leaves the box as it
was, and the owner of the clipboard and of the primary selection, whether it
answers or has stopped answering, never hears from the program; a 1-second run
with pastes by every way while its answers are typed keeps every item within
5 ms of its schedule, by the program's own clock, and scores every answer."""
import os
import re
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ANSWER
from selection_owner import SlowOwner, StalledOwner, WaylandOwner, request_selection
from wayland import WaylandSession

# How long a paste would take to land from an owner that answers at once.
SETTLE = 0.2
# How far from its schedule an item may appear, by the program's clock.
ON_TIME = 0.005
SELECTIONS = (b"CLIPBOARD", b"PRIMARY")
# What the program announces when a run starts; its first item comes 3 s later.
COUNTDOWN = "(3秒前)"
# Each item's appearance, logged by the program with the time since boot in ms.
PROGRAM_ENV = {
    "QT_LOGGING_RULES": "porumin.announce.debug=true",
    "QT_MESSAGE_PATTERN": "%{time boot} %{category}: %{message}",
}
ANNOUNCED = re.compile(r'^\s*(\d+\.\d+) porumin\.announce: announce "(.*)"$')


def click_box(s, button):
    # xdotool's --sync waits for the pointer to move, for 15 s when it is there already.
    s.xdotool("mousemove", "0", "0")
    s.click(button=button, **ANSWER)


def windows_shown(s):
    return len(s.xdotool("search", "--onlyvisible", "--pid", str(s.program.pid),
                         check=False).split())


def context_menu(s):
    before = windows_shown(s)
    click_box(s, 3)
    time.sleep(SETTLE)
    assert windows_shown(s) == before, "a right click opened a window (a context menu)"


# (name, how); sway's headless seat has no pointer.
KEYS = [
    ("Ctrl+V", lambda s: s.key("ctrl+v")),
    ("Shift+Insert", lambda s: s.key("shift+Insert")),
    ("Ctrl+Shift+Insert", lambda s: s.key("ctrl+shift+Insert")),
]
X11_WAYS = KEYS + [
    ("middle button", lambda s: click_box(s, 2)),
    ("context menu", context_menu),
]


def program_log(s):
    return os.path.join(s.tmp, "porumin.log")


def start(s, inst):
    s.program = drive.start_program(s, inst, env_extra=PROGRAM_ENV)


def fill_box(s, text):
    # Erased without selecting: a selection would make the program the owner of PRIMARY.
    held = drive.read(s, ANSWER)
    if held:
        s.key("End", *["BackSpace"] * len(held))
    if text:
        s.type_text(text)
    t, got = drive.poll(s, ANSWER, lambda x: x == text, 2.0)
    assert t, "the box shows %r, not the typed %r" % (got, text)


def try_every_way(s, ways):
    """Pastes by each way into a box holding typed text; returns the names."""
    fill_box(s, "abc")
    for name, how in ways:
        how(s)
        time.sleep(SETTLE)
        got = drive.read(s, ANSWER)
        assert got == "abc", "%s: the box shows %r, not the typed abc" % (name, got)
    return [name for name, _ in ways]


def run_with_pastes(s, ways):
    """A 1-second run of 10 items; after each answer is typed, one way of
    pasting, until every way has been tried.  Returns the run and the largest
    distance of an item (and of the score) from its schedule, by the log."""
    drive.set_captions(s, "F5", "1秒", 1)
    # A run starts with what the box holds.
    fill_box(s, "")
    with open(program_log(s), "rb") as log:
        log.seek(0, os.SEEK_END)
        start_at = log.tell()

    def answer(index, item):
        s.type_text(item, delay=15)
        if index < len(ways):
            ways[index][1](s)
        return item

    run = drive.drive_run(s, answer, seconds=1, count=10)
    drive.check_timing(run.item_steps(), 1.0, 0.15, "items seen through AT-SPI")
    assert run.score == "100点", "score %r: a paste got into an answer (%s)" % (
        run.score, run.summary())
    with open(program_log(s), "rb") as log:
        log.seek(start_at)
        lines = log.read().decode("utf-8", "replace").splitlines()
    shown = [(float(m.group(1)), m.group(2)) for m in map(ANNOUNCED.match, lines) if m]
    texts = [text for _, text in shown]
    wanted = [drive.spoken(t) for t in [COUNTDOWN] + [item for _, item, _ in run.items] + [run.score]]
    assert texts == wanted, "the program announced %r, not %r" % (texts, wanted)
    origin = shown[0][0] + 3
    off = [t - (origin + k) for k, (t, _) in enumerate(shown[1:])]
    worst = max(off, key=abs)
    assert abs(worst) <= ON_TIME, "items off their schedule by %s ms" % (
        ", ".join("%+.0f" % (d * 1000) for d in off))
    return run, off


def timing_summary(run, off):
    return "%s; items and score off their schedule by %s ms (worst %+.0f)" % (
        run.summary(), " ".join("%+.0f" % (d * 1000) for d in off),
        max(off, key=abs) * 1000)


# ---------------------------------------------------------------------- X11
def check_live_owner(s, inst):
    start(s, inst)
    with SlowOwner(s.display, "apple", 0, selections=SELECTIONS) as owner:
        tried = try_every_way(s, X11_WAYS)
        asked = len(owner.answered)
        answered = request_selection(s.display, "CLIPBOARD")
    assert asked == 0, "the owner was asked %d times" % asked
    assert answered and len(owner.answered) == 1, "the owner did not answer our own request"
    return "%s left the typed text alone; the owner answered nobody but our own request" % (
        ", ".join(tried))


def check_stalled_owner(s):
    with StalledOwner(s.display) as owner:
        tried = try_every_way(s, X11_WAYS)
        run, off = run_with_pastes(s, X11_WAYS)
        asked = owner.requests()
        request_selection(s.display, "PRIMARY", timeout=0.1)
        seen = owner.requests()
    assert asked == 0, "the stalled owner was asked %d times" % asked
    assert seen == 1, "the stalled owner saw %d of our own requests, not 1" % seen
    return "idle and in a run: %s; nobody asked the stalled owner but us\n%s" % (
        ", ".join(tried), timing_summary(run, off))


# ------------------------------------------------------------------ Wayland
def check_wayland_live_owner(s, inst):
    start(s, inst)
    with WaylandOwner(s, "りんご", paste_once=True) as clipboard, \
            WaylandOwner(s, "melon", primary=True, paste_once=True) as primary:
        tried = try_every_way(s, KEYS)
        asked = [name for name, owner in (("clipboard", clipboard), ("primary", primary))
                 if owner.asked()]
        assert not asked, "the program asked for the %s" % " and the ".join(asked)
        got = s.run(["wl-paste", "--no-newline"], timeout=5).stdout
        assert got == "りんご" and clipboard.asked(), "our own paste got %r" % got
    return "%s left the typed text alone; neither owner was asked, until our own paste" % (
        ", ".join(tried))


def check_wayland_stalled_owner(s):
    with WaylandOwner(s, "りんご", paste_once=True) as clipboard, \
            WaylandOwner(s, "melon", primary=True, paste_once=True) as primary:
        clipboard.stall()
        primary.stall()
        tried = try_every_way(s, KEYS)
        run, off = run_with_pastes(s, KEYS)
        asked = [name for name, owner in (("clipboard", clipboard), ("primary", primary))
                 if owner.asked()]
    assert not asked, "the program asked the stalled owner of the %s" % " and the ".join(asked)
    return "idle and in a run: %s; neither stalled owner was asked\n%s" % (
        ", ".join(tried), timing_summary(run, off))


def main():
    args = drive.parse_args()
    drive.load_spoken(args.build_dir)
    checks = drive.Checks("e2e paste")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(verbose=args.verbose) as s:
        checks.run("no way of pasting changes the box or asks an answering owner",
                   check_live_owner, s, inst)
        checks.run("a 1-second run stays on time through pastes, and a stalled owner "
                   "is never asked", check_stalled_owner, s, needs=[check_live_owner])
        s.key("F10")
    with drive.Installed(args.build_dir) as inst, \
            WaylandSession(verbose=args.verbose) as s:
        checks.run("Wayland: no way of pasting changes the box or asks an answering owner",
                   check_wayland_live_owner, s, inst)
        checks.run("Wayland: a 1-second run stays on time through pastes, and a stalled owner "
                   "is never asked", check_wayland_stalled_owner, s,
                   needs=[check_wayland_live_owner])
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
