"""The one seam between the end-to-end checks and a desktop.

A check is written once, against `Desktop` below, and runs on every desktop
and platform of a `Table` (the checks × desktops × platforms grid, in the
manner of Qt Test's `_data()` rows):

    table = Table("e2e desktops")
    table.add("F10 ends the program", check_f10, needs=["start"])
    table.add("title bars", check_title_bars, rows={
        "kwin-wayland":  {"buttons": ["minimise", "close"]},
        "openbox-x11":   {"buttons": ["minimise", "close"]},
    })                       # only the cases with a row; None (default): every case
    table.add_after("nothing left behind", check_left_nothing)   # once the session ended
    args = table.parse_args()   # --list, --desktop CASE, --check NAME (each repeatable)
    sys.exit(table.main(args, open_session, setup))

A case is a desktop on one platform, named DESKTOP-PLATFORM: xvfb-x11 (no
desktop: session.py), openbox-x11 (window_manager.py), sway-wayland
(wayland.py), kwin-wayland and kwin-xwayland (kwin.py: KWin 5.27 on Debian 12,
KWin 6 on Debian 13), gnome-wayland and gnome-xwayland (GNOME's session lives
in gnome.py: gnome-shell 43 on Debian 12, 48 on Debian 13).  The desktop's
version is whatever this system has installed.  One session serves all of a
desktop's platforms (use_platform switches between them), so a desktop is
started once per run, whatever number of checks run on it.

A session is `Desktop` (what every desktop answers) combined with an
`InputMethod` (ibus or fcitx5 with Mozc, or none): the input method is a part
the session holds in `s.im`, not a base class, so any desktop can run any
input method it supports.

Coordinates are the desktop's logical pixels; a screenshot is in device
pixels.  Windows are named by a title regex everywhere; `Window.id` is the
desktop's own handle for one (an X window id, sway's con id, KWin's
internalId, mutter's window id).
"""
import argparse
import dataclasses
import importlib
import re
import sys

# --------------------------------------------------------------- the interface


@dataclasses.dataclass
class Window:
    """One window as the desktop reports it."""
    id: object                # the desktop's handle (see the module docstring)
    title: str                # the caption as the desktop shows it ("ポルミン <2>" on KWin)
    pid: int                  # the process the desktop thinks owns it (0 when unknown)
    x11: object               # its X window id on an X display (None for a Wayland window)
    frame: tuple              # (x, y, w, h) with the desktop's decoration, logical pixels
    client: tuple             # (x, y, w, h) of the program's own surface, logical pixels
    active: bool              # it has the keyboard focus
    minimized: bool
    stacking: int             # higher is nearer the top; only the order means anything
    decorated: bool           # the desktop draws a title bar for it
    buttons: object = None    # title-bar buttons the desktop draws ["minimise", "maximise",
                              # "close", "close (greyed)"], None when the desktop cannot say
    raw: object = None        # the desktop's own record (a dict), for what only it tells


class InputMethod:
    """An input method a session runs for its programs (`s.im`).

    name     "ibus" or "fcitx5"
    ascii    the engine that types letters as they are ("xkb:us::eng", "keyboard-us")
    kana     the engine that composes kana through Mozc ("mozc-jp", "mozc")
    """
    name = ascii = kana = None

    def start(self, session):
        """Start it in the session (or wait for the one the desktop started) and
        return the variables programs need (QT_IM_MODULE, XMODIFIERS, ...)."""
        raise NotImplementedError

    def set_engine(self, session, engine, timeout=5):
        """Switch every input context to engine; returns once it is on."""
        raise NotImplementedError


class Desktop:
    """What every desktop session answers.  The sessions are context managers
    (`with KWinSession() as s:`): entering starts the display server, the
    session D-Bus, the AT-SPI reader and `im`; leaving ends what it started,
    and only that.  Reading widgets (find, read_text, wait_text, dump_tree),
    spawn, run and stage are E2ESession's and the same everywhere."""

    name = None            # "xvfb", "openbox", "sway", "kwin", "gnome"
    platforms = ()         # Qt platform names it offers: "xcb", "wayland"
    platform = None        # the one programs launched now get
    im = None              # the InputMethod, or None
    program = None         # the Popen of the last program launched

    # session
    def use_platform(self, platform):
        """Programs launched from now on run on this platform ("xcb" or "wayland")."""
        raise NotImplementedError

    def version(self):
        """The desktop's version as it says it, e.g. "6.3.6" ("" with no desktop)."""
        raise NotImplementedError

    # programs and windows
    def launch(self, argv, env_extra=None, wait_window=None, focus=True, timeout=15, name=None):
        """Start a program as the desktop would; with wait_window (a title regex),
        wait for its window and activate it.  Returns the Popen (also self.program)."""
        raise NotImplementedError

    def windows(self):
        """Every window the desktop manages, as `Window`s, bottom of the stack first."""
        raise NotImplementedError

    def window(self, title):
        """The one shown window whose title matches the regex, or None."""
        hits = [w for w in self.windows() if re.search(title, w.title or "")]
        if len(hits) > 1:
            raise AssertionError("%d windows match %r" % (len(hits), title))
        return hits[0] if hits else None

    def wait_window(self, title, timeout=15, proc=None):
        """Wait until a shown window's title matches; return its id.  Fails at
        once when proc ends first."""
        raise NotImplementedError

    def window_visible(self, title):
        w = self.window(title)
        return w is not None and not w.minimized

    def active_title(self):
        """The title of the window that has the keyboard focus, or None."""
        hits = [w.title for w in self.windows() if w.active]
        return hits[0] if hits else None

    def stacking(self):
        """The titles of the shown windows, bottom to top."""
        return [w.title for w in sorted(self.windows(), key=lambda w: w.stacking)
                if not w.minimized]

    def focus(self, window):
        """Activate a window (title regex or id) as a click on it, or on its task
        bar entry, would; returns its id."""
        raise NotImplementedError

    def window_geometry(self, title):
        """(x, y, w, h) of the program's own surface in device pixels."""
        raise NotImplementedError

    # keys, text and the pointer
    def key(self, *combos, delay=12):
        """Press key combos named by X keysym: "F1", "shift+F1", "KP_Enter"."""
        raise NotImplementedError

    def type_text(self, text, delay=20):
        """Type ASCII text as key events on a US layout."""
        raise NotImplementedError

    def type_romaji(self, romaji, commit=True, delay=30):
        """Type romaji through `im`; Return commits unless commit is False."""
        raise NotImplementedError

    def set_engine(self, engine, timeout=5):
        """`im.set_engine` for this session."""
        raise NotImplementedError

    def click_at(self, x, y):
        """A left click at (x, y); raises where the seat has no pointer (sway)."""
        raise NotImplementedError

    def drag(self, x0, y0, x1, y1, steps=10):
        """Press at (x0, y0), move there in steps, release at (x1, y1)."""
        raise NotImplementedError

    # the screen
    def screenshot(self, path, window=None):
        """A PNG of the whole screen, or of one window (title regex), in device pixels."""
        raise NotImplementedError

    def title_bar(self, title, path):
        """The title bar the desktop draws for the window, as it reports it:
        (Window, the PIL image of a screenshot saved at path, the bar's box in
        it), the box None when the desktop draws no bar."""
        raise NotImplementedError


# --------------------------------------------------------------- the table

@dataclasses.dataclass(frozen=True)
class Case:
    """One desktop on one platform."""
    desktop: str      # key of DESKTOPS
    platform: str     # "xcb" or "wayland"

    @property
    def name(self):
        return "%s-%s" % (self.desktop, PLATFORM_LABEL[(self.desktop, self.platform)])


# Where a desktop runs X11 programs on its own Xwayland the case says so.
PLATFORM_LABEL = {("xvfb", "xcb"): "x11", ("openbox", "xcb"): "x11",
                  ("sway", "wayland"): "wayland",
                  ("kwin", "wayland"): "wayland", ("kwin", "xcb"): "xwayland",
                  ("gnome", "wayland"): "wayland", ("gnome", "xcb"): "xwayland"}

# desktop: (module, session class, platforms in the order they run, Debian package it needs)
DESKTOPS = {
    "xvfb": ("session", "XvfbSession", ("xcb",), "xvfb"),
    "openbox": ("window_manager", "WindowManagerSession", ("xcb",), "openbox"),
    "sway": ("wayland", "WaylandSession", ("wayland",), "sway"),
    "kwin": ("kwin", "KWinSession", ("wayland", "xcb"), "kwin-wayland"),
    "gnome": ("gnome", "GnomeSession", ("wayland", "xcb"), "gnome-shell"),
}


def all_cases(desktops=None):
    return [Case(d, p) for d, (_, _, platforms, _) in DESKTOPS.items()
            if desktops is None or d in desktops for p in platforms]


def session_class(desktop):
    module, cls, _, _ = DESKTOPS[desktop]
    return getattr(importlib.import_module(module), cls)


@dataclasses.dataclass
class Context:
    """What a check gets besides the session: its case, its row of data (a dict,
    empty when the check has no rows), and what the script's setup put into
    shared (the installed program, a folder for pictures, ...), kept for the
    whole session so that one check can leave something for a later one."""
    case: Case
    row: dict
    shared: dict


@dataclasses.dataclass
class Entry:
    name: str
    fn: object
    rows: object          # None: every case, {}; else {case name or desktop: row}
    needs: tuple


class Table:
    """Named checks run in order on each case they have a row for.  A check
    fn(s, ctx) returns a detail line or raises (AssertionError, E2EError) to
    fail; `needs` names checks that must have passed on the same case."""

    def __init__(self, title):
        self.title = title
        self.entries = []
        self.after = []    # (name, fn): run on each desktop once its session has ended

    def add_after(self, name, fn):
        """A check fn(s, ctx) run once a desktop's session has ended (ctx.case is
        its first case), e.g. that it left nothing behind."""
        self.after.append((name, fn))
        return fn

    def add(self, name, fn, rows=None, needs=()):
        if any(e.name == name for e in self.entries):
            raise ValueError("two checks named %r" % name)
        self.entries.append(Entry(name, fn, rows, tuple(needs)))
        return fn

    def row(self, entry, case):
        """The entry's data for case, or None when it does not run there."""
        if entry.rows is None:
            return {}
        for key in (case.name, case.desktop):
            if key in entry.rows:
                return dict(entry.rows[key])
        return None

    def cases(self, only=None):
        """The cases with at least one check, limited to the names in only."""
        return [c for c in all_cases()
                if (not only or c.name in only or c.desktop in only)
                and issubclass(session_class(c.desktop), Desktop)
                and any(self.row(e, c) is not None for e in self.entries)]

    def parse_args(self, argv=None, extra=None):
        parser = argparse.ArgumentParser(description=self.title)
        parser.add_argument("--build-dir")
        parser.add_argument("--source-dir")
        parser.add_argument("-v", "--verbose", action="store_true")
        parser.add_argument("--desktop", action="append", default=[],
                            help="a case (kwin-wayland) or a desktop (kwin); repeatable")
        parser.add_argument("--check", action="append", default=[],
                            help="a check's name, or a regex for names; repeatable. The checks "
                            "it needs run first")
        parser.add_argument("--list", action="store_true", help="the table, and nothing run")
        if extra:
            extra(parser)
        return parser.parse_args(argv)

    def selected(self, wanted):
        """The entries to run: those named (or matched) in wanted and what they
        need, in table order; all of them when wanted is empty."""
        if not wanted:
            return list(self.entries)
        names = {e.name for e in self.entries
                 if any(w == e.name or re.search(w, e.name) for w in wanted)}
        if not names:
            raise SystemExit("no check matches %s; --list shows them" % wanted)
        grew = True
        while grew:
            grew = False
            for e in self.entries:
                if e.name in names:
                    for n in e.needs:
                        if n not in names:
                            names.add(n)
                            grew = True
        return [e for e in self.entries if e.name in names]

    def listing(self, entries, cases):
        width = max(len(e.name) for e in entries)
        lines = ["%-*s  %s" % (width, "check", "  ".join(c.name for c in cases))]
        for e in entries:
            lines.append("%-*s  %s" % (width, e.name, "  ".join(
                ("x" if self.row(e, c) is not None else "-").center(len(c.name))
                for c in cases)))
        return "\n".join(lines)

    def run_case(self, checks, s, case, entries, shared):
        """Runs the entries on one case of a started session, through drive.Checks."""
        s.use_platform(case.platform)
        tag = "[%s] " % case.name
        passed = {}
        for e in entries:
            row = self.row(e, case)
            if row is None:
                continue
            missing = [n for n in e.needs if not passed.get(n)]
            fn = _Named(e.fn, tag + e.name)
            if missing:
                passed[e.name] = False
                checks.skip(tag + e.name, "needs " + ", ".join(missing))
                continue
            checks.run(tag + e.name, fn, s, Context(case, row, shared))
            passed[e.name] = checks.passed.get(fn, False)

    def main(self, args, open_session, setup=None):
        """Runs the selected checks on each selected case whose desktop is
        installed: one session per desktop (open_session(desktop) returns the
        `with` object), setup(s, shared) once in each.  Returns the exit status:
        0 when all passed, drive.SKIPPED when no case could run."""
        import drive
        entries = self.selected(args.check)
        cases = [c for c in self.cases(args.desktop)
                 if any(self.row(e, c) is not None for e in entries)]
        if args.list:
            print(self.listing(entries, cases))
            return 0
        runnable = [c for c in cases if drive.package_version(DESKTOPS[c.desktop][3])]
        for c in cases:
            if c not in runnable:
                print("SKIP [%s]: %s is not installed" % (c.name, DESKTOPS[c.desktop][3]))
        if not runnable:
            print("SKIP the whole script: no case to run")
            return drive.SKIPPED
        checks = drive.Checks(self.title)
        for desktop in dict.fromkeys(c.desktop for c in runnable):
            shared = {}
            with open_session(desktop) as s:
                if setup:
                    setup(s, shared)
                for case in runnable:
                    if case.desktop == desktop:
                        self.run_case(checks, s, case, entries, shared)
            first = next(c for c in runnable if c.desktop == desktop)
            for name, fn in self.after if not args.check else []:
                checks.run("[%s] %s" % (desktop, name), _Named(fn, desktop + name), s,
                           Context(first, {}, shared))
        return checks.finish()


class _Named:
    """A check function under the name it runs as on one case, so that
    drive.Checks keeps each case's result apart."""

    def __init__(self, fn, name):
        self.fn, self.__name__ = fn, name

    def __call__(self, *args):
        return self.fn(*args)


if __name__ == "__main__":
    sys.exit("import this module; see its docstring")
