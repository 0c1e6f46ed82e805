"""An e2e session with a real X window manager (openbox), and what the window
manager and the program's windows say about each other, read with xprop and
xwininfo.

    from window_manager import WindowManagerSession
    with WindowManagerSession() as s:          # E2ESession's arguments pass through
        s.launch([program], wait_window="^ポルミン$")   # activated through openbox
        wid = s.wait_window("^ポルミン$")
        s.active_window() == wid                # _NET_ACTIVE_WINDOW on the root
        s.client_stacking()                     # _NET_CLIENT_LIST_STACKING, bottom to top
        s.windows()                             # desktop.Window records, bottom to top
        s.allowed_actions(wid)                  # {"MINIMIZE", "CLOSE", ...}
        s.motif_hints(wid)                      # functions and decorations the program allows
        s.frame_geometry(wid)                   # (x, y, w, h) of the window with its frame
        s.click_at(x, y)

Openbox runs with its packaged configuration (/etc/xdg/openbox/rc.xml: new
windows get the focus, a click raises and focuses, Alt+F4 closes), as the
session user, and is ended by pid with the rest of the session.  The session
implements desktop.Desktop ("openbox", X11 only).
"""
import re
import time

from desktop import Desktop, Window
from session import E2EError, E2ESession, wait_until

# _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status (Motif's MwmUtil.h).
MWM_HINTS_FUNCTIONS = 1
MWM_HINTS_DECORATIONS = 2
MWM_FUNCTIONS = {"RESIZE": 2, "MOVE": 4, "MINIMIZE": 8, "MAXIMIZE": 16, "CLOSE": 32}
MWM_DECORATIONS = {"BORDER": 2, "RESIZEH": 4, "TITLE": 8, "MENU": 16, "MINIMIZE": 32,
                   "MAXIMIZE": 64}
MWM_ALL = 1


def _mwm_names(flag_set, value, table):
    """The names a Motif hint field allows: all when the field is not set; with the ALL bit, all
    but the ones named."""
    if not flag_set:
        return set(table)
    named = {name for name, bit in table.items() if value & bit}
    return set(table) - named if value & MWM_ALL else named


def _window_id(text):
    return int(text, 0)


class WindowManagerSession(E2ESession, Desktop):
    """E2ESession plus openbox, started right after the X server's session services."""
    name = "openbox"
    platforms = ("xcb",)

    def __init__(self, **kw):
        super().__init__(**kw)
        self.wm_name = None
        self.platform = "xcb"
        self.program = None

    def use_platform(self, platform):
        if platform != "xcb":
            raise ValueError("openbox manages X11 windows only, not %r" % platform)

    def version(self):
        out = self.run(["openbox", "--version"], as_user=False, check=False).stdout
        m = re.search(r"(\d+(?:\.\d+)+)", out)
        return m.group(1) if m else ""

    def launch(self, argv, **kw):
        self.program = super().launch(argv, **kw)
        return self.program

    def start(self):
        super().start()
        t0 = time.monotonic()
        self.spawn(["openbox", "--sm-disable"], name="openbox")

        def managing():
            check = self.root_property("_NET_SUPPORTING_WM_CHECK")
            if not check:
                return None
            name = self.window_property(check[0], "_NET_WM_NAME")
            return name[0] if name else None
        self.wm_name = wait_until(managing, 10, "openbox to manage the screen")
        self._mark("openbox", t0)

    # ------------------------------------------------------------ properties
    def _xprop(self, target, name):
        out = self.run(["xprop", *target, "-notype", name], as_user=False, check=False)
        if out.returncode != 0:
            return None
        return out.stdout

    @staticmethod
    def _parse(text, name):
        """xprop's value of one property: a list of atoms, numbers, window ids or strings,
        or None when it is not set."""
        if text is None or "not found" in text or "no such atom" in text:
            return None
        m = re.match(r"^%s(?:\(\w+\))?(?: = |: )(.*)$" % re.escape(name), text.strip(), re.S)
        if not m:
            return None
        value = m.group(1).strip()
        if value.startswith("window id #"):
            return [_window_id(v) for v in re.findall(r"0x[0-9a-fA-F]+", value)]
        if value.startswith('"'):
            return re.findall(r'"((?:[^"\\]|\\.)*)"', value)
        items = [v.strip() for v in value.split(",") if v.strip()]
        try:
            return [int(v, 0) for v in items]
        except ValueError:
            return items

    def window_property(self, wid, name):
        return self._parse(self._xprop(["-id", str(wid)], name), name)

    def root_property(self, name):
        return self._parse(self._xprop(["-root"], name), name)

    def active_window(self):
        active = self.root_property("_NET_ACTIVE_WINDOW")
        return active[0] if active and active[0] else None

    def client_stacking(self):
        """Managed windows' ids, bottom to top."""
        return self.root_property("_NET_CLIENT_LIST_STACKING") or []

    def windows(self):
        active = self.active_window()
        found = []
        for index, wid in enumerate(self.client_stacking()):
            name = self.window_property(wid, "_NET_WM_NAME") or self.window_property(wid,
                                                                                     "WM_NAME")
            pid = self.window_property(wid, "_NET_WM_PID")
            extents = self.window_property(wid, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
            try:
                frame, client = self.frame_geometry(wid), self.client_geometry(wid)
            except E2EError:   # gone meanwhile
                continue
            found.append(Window(
                id=wid, title=name[0] if name else "", pid=pid[0] if pid else 0, x11=wid,
                frame=frame, client=client, active=wid == active,
                minimized=self.wm_state(wid) == "Iconic", stacking=index,
                # Openbox draws buttons by its theme, whatever the window allows.
                decorated=extents[2] > 0, buttons=None))
        return found

    def wait_window(self, title, timeout=15, proc=None):
        return int(super().wait_window(title, timeout, proc))

    def drag(self, x0, y0, x1, y1, steps=10):
        self.xdotool("mousemove", "--sync", str(x0), str(y0), "mousedown", "1")
        for i in range(1, steps + 1):
            self.xdotool("mousemove", "--sync", str(round(x0 + (x1 - x0) * i / steps)),
                         str(round(y0 + (y1 - y0) * i / steps)))
        self.xdotool("mouseup", "1")

    def title_bar(self, title, path):
        from PIL import Image
        w = self.window(title)
        if w is None:
            raise E2EError("no window %r" % title)
        image = Image.open(self.screenshot(path))
        fx, fy, fw, fh = w.frame
        box = (fx, fy, fx + fw, w.client[1]) if w.decorated else None
        return w, image, box

    def wm_state(self, wid):
        """"Normal", "Iconic" or "Withdrawn" from WM_STATE, or None when the window manager set
        none (or the window is gone)."""
        text = self._xprop(["-id", str(wid)], "WM_STATE")
        m = re.search(r"window state: (\w+)", text or "")
        return m.group(1) if m else None

    def allowed_actions(self, wid):
        """_NET_WM_ALLOWED_ACTIONS without the _NET_WM_ACTION_ prefix."""
        return {a.replace("_NET_WM_ACTION_", "")
                for a in self.window_property(wid, "_NET_WM_ALLOWED_ACTIONS") or []}

    def motif_hints(self, wid):
        """What the program's _MOTIF_WM_HINTS allow: {"raw": [...], "functions": {...},
        "decorations": {...}}, names as in MWM_FUNCTIONS and MWM_DECORATIONS; None if unset."""
        raw = self.window_property(wid, "_MOTIF_WM_HINTS")
        if not raw:
            return None
        flags, functions, decorations = (raw + [0, 0, 0])[:3]
        return {"raw": raw,
                "functions": _mwm_names(flags & MWM_HINTS_FUNCTIONS, functions, MWM_FUNCTIONS),
                "decorations": _mwm_names(flags & MWM_HINTS_DECORATIONS, decorations,
                                          MWM_DECORATIONS)}

    def frame_geometry(self, wid):
        """(x, y, width, height) of the window with the frame the window manager put around it,
        in screen pixels."""
        x, y, w, h = self.client_geometry(wid)
        left, right, top, bottom = self.window_property(wid, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def client_geometry(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)], as_user=False).stdout
        vals = []
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(key), out, re.M)
            vals.append(int(m.group(1)))
        return tuple(vals)

    # ------------------------------------------------------------------ input
    def focus(self, window):
        """Activate a window (id or title) through the window manager, as a click would."""
        wid = window if str(window).isdigit() else self.wait_window(window)
        self.xdotool("windowactivate", "--sync", str(wid))
        return wid

    def click_at(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", str(button))

    def wait_active(self, wid, timeout=2.0):
        try:
            return wait_until(lambda: self.active_window() == int(wid), timeout,
                              "window 0x%x to be active" % int(wid))
        except E2EError as exc:
            raise E2EError("%s; the active window is %s" % (
                exc, hex(self.active_window() or 0))) from None
