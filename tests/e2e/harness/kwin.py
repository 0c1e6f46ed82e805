"""An end-to-end session under KDE Plasma's compositor: kwin_wayland with a
rootless Xwayland, fcitx5 and Mozc as KWin's input method, keys and clicks
through KWin's fake-input protocol, windows read through KWin's scripting,
screenshots through org.kde.KWin.ScreenShot2 (KWin 5.27) or from the Xvfb that
KWin 6 draws into.  It implements desktop.Desktop.

    from kwin import KWinSession
    with KWinSession() as s:
        s.use_platform("wayland")           # or "xcb": programs then run on Xwayland
        s.launch([program], wait_window="^ポルミン$")
        s.key("F1", "shift+F5"); s.type_text("apple"); s.type_romaji("neko")
        s.window("^ポルミン$")              # a desktop.Window; .raw is KWin's own record
        s.click_at(x, y)                    # a pointer click, in logical pixels
        s.screenshot(path, window="^ポルミン$")   # with KWin's title bar

KWin 5.27 (Debian 12) runs on its virtual backend.  KWin 6 (Debian 13) draws
that backend with QPainter, where the screenshot effect does not load, so it
runs on its X11 backend instead, as a window on a private Xvfb, and composites
with OpenGL (llvmpipe).  The session D-Bus, the AT-SPI reader, the
unprivileged user and the cleanup by pid are E2ESession's; the input method is
an input_methods.Fcitx5 that KWin starts (s.im).
"""
import json
import os
import re
import secrets
import shutil
import subprocess
import time

from desktop import Desktop, Window
from input_methods import Fcitx5
from kwin_fake_input import BTN_LEFT, KEYCODES, MODIFIERS, FakeInputProcess, keys_for_char
from session import E2EError, E2ESession, PYTHON, HARNESS_DIR, wait_until

SOCKET = "kwin-e2e"
FCITX5_ADDONS = "dbus,dbusfrontend,keyboard,wayland,waylandim,xcb,mozc"

# One JSON line per window KWin manages, printed into KWin's log under a marker.
WINDOWS_SCRIPT = """\
var marker = %(marker)s;
var out = [];
// KWin 6 renamed clientList and activeClient (Debian 13); 5.27 is Debian 12's.
var clients = workspace.windowList ? workspace.windowList() : workspace.clientList();
var active = workspace.windowList ? workspace.activeWindow : workspace.activeClient;
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    var f = c.frameGeometry;
    // A Wayland window's surface; for an X11 window KWin's frame (client_rect()
    // takes the frame extents off).
    var b = c.bufferGeometry;
    // KWin 6 no longer tells an X11 window's id (windows() finds it on the X display).
    var wid = c.windowId === undefined ? null : c.windowId;
    out.push({caption: c.caption, pid: c.pid, resourceClass: String(c.resourceClass),
              internalId: String(c.internalId), x11: wid > 0, windowId: wid,
              active: active === c, minimized: c.minimized,
              minimizable: c.minimizable, maximizable: c.maximizable, closeable: c.closeable,
              noBorder: c.noBorder, decorationHasAlpha: c.decorationHasAlpha,
              normalWindow: c.normalWindow, dialog: c.dialog, transient: c.transient,
              frame: [f.x, f.y, f.width, f.height], client: [b.x, b.y, b.width, b.height],
              stackingOrder: c.stackingOrder});
}
print(marker + JSON.stringify(out));
"""

ACTIVATE_SCRIPT = """\
var clients = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    if (String(clients[i].internalId) == %(id)s) {
        if (workspace.windowList) {
            workspace.activeWindow = clients[i];
        } else {
            workspace.activeClient = clients[i];
        }
    }
}
"""


class KWinSession(E2ESession, Desktop):
    """E2ESession whose display server is kwin_wayland; see the module docstring.

    preedit_in_app   fcitx5's "Show preedit in application", as input_methods.Fcitx5
    """
    name = "kwin"
    platforms = ("wayland", "xcb")

    def __init__(self, width=800, height=600, preedit_in_app=True, **kw):
        if kw.setdefault("user", True) is not True:
            raise ValueError("KWin runs as the unprivileged session user: user=True")
        super().__init__(input_method=Fcitx5(preedit_in_app, by_desktop=True,
                                             addons=FCITX5_ADDONS), **kw)
        self.screen = (width, height)
        self.scale_via = "output"
        self.platform = None
        self.x_display = None
        self.x_env = {}
        self.host_display = None
        self.fake = None
        self.program = None
        self.kwin_version = None
        self._binary = None
        self._usage = ""
        self._kwin = None
        self._script_serial = 0
        self._x11_ids = {}

    def version(self):
        return self.kwin_version

    def set_preedit_in_app(self, shown):
        self.im.set_preedit_in_app(self, shown)

    # ------------------------------------------------------------ compositor
    def _start_x(self):
        # The packaged binary carries a file capability (cap_sys_resource) that a
        # container refuses to grant, so exec fails with EPERM; a plain copy without
        # the capability runs.  shutil.copyfile copies no extended attributes.
        self._binary = os.path.join(self.tmp, "staged", "kwin_wayland")
        os.makedirs(os.path.dirname(self._binary), exist_ok=True)
        shutil.copyfile("/usr/bin/kwin_wayland", self._binary)
        os.chmod(self._binary, 0o755)
        self.kwin_version, self._usage = self._kwin_version(self._binary)
        if self.major() >= 6:
            # The X server KWin's X11 backend draws its output into.
            super()._start_x()
            self.host_display = self.display
        self.env.pop("DISPLAY", None)
        self.display = None

    def major(self):
        return int(self.kwin_version.split(".")[0])

    def _start_dbus(self):
        # KWin needs the session bus.
        super()._start_dbus()
        t0 = time.monotonic()
        self._start_kwin()
        self._mark("kwin", t0)

    def _start_kwin(self):
        binary = self._binary
        # fcitx5 reads its profile when KWin starts it.
        self.im.write_profile(self)
        display_file = os.path.join(self.tmp, "run", "xwayland-display")
        # KWin starts the one program named after its options once Xwayland is up,
        # with DISPLAY set; this one writes that down for use_platform("xcb").
        report = os.path.join(self.tmp, "staged", "report-display")
        with open(report, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n%%s\\n" "$DISPLAY" "$XAUTHORITY" > %s.part'
                    ' && mv %s.part %s\n' % (display_file, display_file, display_file))
        os.chmod(report, 0o755)
        width, height = self.screen
        version, usage = self.kwin_version, self._usage
        backend = ["--virtual"] if self.host_display is None else \
            ["--x11-display", self.host_display]
        desktop = {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                   "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": version.split(".")[0]}
        argv = ["env", "-u", "QT_QPA_PLATFORM", "-u", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                # The scripts' print() lands in KWin's log, where window() reads it.
                "QT_LOGGING_RULES=kwin_scripting=true",
                *("%s=%s" % item for item in desktop.items()),
                binary, *backend, "--width", str(width), "--height", str(height),
                "--socket", SOCKET, "--no-lockscreen", "--no-global-shortcuts",
                # KWin 6 has no activities integration to turn off, nor the option.
                *(["--no-kactivities"] if "--no-kactivities" in usage else []), "--xwayland",
                "--inputmethod", " ".join(self.im.command()),
                "--", report]
        self._kwin = self.spawn(argv, name="kwin")
        socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET)

        def up():
            if self._kwin.poll() is not None:
                raise E2EError("kwin_wayland exited with %s (see %s/kwin.log)"
                               % (self._kwin.returncode, self.tmp))
            return (os.path.exists(socket_path) and os.path.exists(display_file)
                    and self._name_has_owner("org.kde.KWin"))
        wait_until(up, 20, "kwin_wayland with its Xwayland", interval=0.02)
        with open(display_file) as f:
            lines = f.read().split("\n")
        self.x_display = lines[0].strip()
        # KWin 6 gives its Xwayland an authority file; X11 clients need it.
        self.x_env = {"DISPLAY": self.x_display}
        if len(lines) > 1 and lines[1].strip():
            self.x_env["XAUTHORITY"] = lines[1].strip()
        if not self.x_display:
            raise E2EError("KWin started no Xwayland (see %s/kwin.log)" % self.tmp)
        self.env["WAYLAND_DISPLAY"] = SOCKET
        self.env.update(desktop)
        self.kwin_version = version
        # One fake device for the whole session: the seat has a keyboard from now on.
        helper = os.path.join(self.tmp, "kwin_fake_input.py")
        shutil.copy(os.path.join(HARNESS_DIR, "kwin_fake_input.py"), helper)
        os.chmod(helper, 0o644)
        self.fake = FakeInputProcess(
            lambda argv, **kw: self.spawn(argv, name="fake-input", **kw), PYTHON, helper,
            socket_path)
        self.use_platform("wayland")

    def _kwin_version(self, binary):
        """("5.27.5", the option list) of this KWin."""
        def ask(option):
            return subprocess.run([binary, option], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=30,
                                  env={"PATH": self.env["PATH"], "HOME": self.env["HOME"],
                                       "XDG_RUNTIME_DIR": self.env["XDG_RUNTIME_DIR"]}).stdout
        m = re.search(r"(\d+\.\d+[.\d]*)", ask("--version"))
        if not m:
            raise E2EError("%s --version names no version" % binary)
        return m.group(1), ask("--help")

    def use_platform(self, platform):
        """Programs launched from now on run natively on Wayland ("wayland") or on
        KWin's Xwayland ("xcb"); only the chosen display is in their environment."""
        for name in ("DISPLAY", "XAUTHORITY"):
            self.env.pop(name, None)
        if platform == "wayland":
            self.display = None
        elif platform == "xcb":
            self.env.update(self.x_env)
            self.display = self.x_display
        else:
            raise ValueError(platform)
        self.env["QT_QPA_PLATFORM"] = self.platform = platform

    def close(self):
        if self.fake is not None:
            self.fake.close()
            self.fake = None
        super().close()

    def kwin_log(self):
        with open(os.path.join(self.tmp, "kwin.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    # ------------------------------------------------------------- scripting
    def run_script(self, source):
        """Load and run a KWin script (JavaScript), then unload it."""
        self._script_serial += 1
        name = "porumin-e2e-%d" % self._script_serial
        path = os.path.join(self.tmp, "run", name + ".js")
        with open(path, "w") as f:
            f.write(source)
        os.chown(path, self._uid, self._gid)
        out = self.dbus_call("/Scripting", "org.kde.kwin.Scripting.loadScript",
                             "string:" + path, "string:" + name)
        m = re.search(r"int32 (-?\d+)", out)
        if not m or int(m.group(1)) < 0:
            raise E2EError("KWin did not load the script: %r" % out)
        try:
            # start() runs every script loaded but not yet running: this one.
            self.dbus_call("/Scripting", "org.kde.kwin.Scripting.start")
        finally:
            self.dbus_call("/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + name)
            os.unlink(path)

    def dbus_call(self, path, method, *args, dest="org.kde.KWin"):
        return self.run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path,
                         method, *args]).stdout

    def kwin_windows(self):
        """Every window KWin manages, as KWin's scripting sees it (dicts): caption,
        pid, whether it is X11 (windowId, found on the X display where KWin 6
        does not tell it), which actions it grants (minimizable, maximizable,
        closeable), whether KWin draws its title bar (noBorder false), the frame
        (with KWin's decoration) and client rectangles in logical pixels, and
        whether it is the active window."""
        marker = "porumin-e2e-windows-%s:" % secrets.token_hex(6)
        self.run_script(WINDOWS_SCRIPT % {"marker": json.dumps(marker)})

        def printed():
            for line in reversed(self.kwin_log().splitlines()):
                at = line.find(marker)
                if at >= 0:
                    return line[at + len(marker):]
            return None
        try:
            text = wait_until(printed, 2.0, "KWin's script to print the windows",
                              interval=0.005)
        except E2EError as exc:
            raise E2EError("%s; KWin's log ends:\n%s"
                           % (exc, "\n".join(self.kwin_log().splitlines()[-8:]))) from None
        found = json.loads(text)
        for w in found:
            if w["windowId"] is None:
                w["windowId"] = self._x11_id(w)
                w["x11"] = w["windowId"] is not None
        return found

    def _x11_id(self, w):
        """The X window of a KWin window on KWin's Xwayland, by its pid and
        caption in _NET_CLIENT_LIST, or None for a Wayland window."""
        key = w["internalId"]
        if key not in self._x11_ids:
            caption = re.sub(r" <\d+>$", "", w["caption"] or "")
            for wid in self.x_property("-root", "_NET_CLIENT_LIST") or []:
                # Xt programs (xmessage) set neither _NET_WM_PID nor _NET_WM_NAME.
                pid = self.x_property(wid, "_NET_WM_PID")
                name = self.x_property(wid, "_NET_WM_NAME") or self.x_property(wid, "WM_NAME")
                if pid in (None, [w["pid"]]) and (name or [None])[0] == caption:
                    self._x11_ids[key] = wid
                    break
            else:
                # A Wayland window; an X11 one is on the list before KWin manages it.
                self._x11_ids[key] = None
        return self._x11_ids[key]

    def _as_window(self, w):
        return Window(id=w["internalId"], title=w["caption"], pid=w["pid"],
                      x11=w["windowId"] if w["x11"] else None,
                      frame=tuple(w["frame"]), client=self.client_rect(w),
                      active=w["active"], minimized=w["minimized"],
                      stacking=w["stackingOrder"], decorated=self._decorated(w),
                      buttons=self._buttons(w), raw=w)

    def _decorated(self, w):
        """Whether KWin draws a frame (its title bar) around the window: on Wayland a
        window that decorates itself keeps noBorder false and simply gets none."""
        return not w["noBorder"] and tuple(w["frame"]) != self.client_rect(w)

    def _buttons(self, w):
        """The buttons Breeze draws in KWin's title bar: minimise and maximise only
        for a window KWin lets do them, close always (greyed when it may not close)."""
        if not self._decorated(w):
            return []
        buttons = [name for name, granted in (("minimise", w["minimizable"]),
                                              ("maximise", w["maximizable"])) if granted]
        return buttons + ["close" if w["closeable"] else "close (greyed)"]

    def windows(self):
        return sorted((self._as_window(w) for w in self.kwin_windows()),
                      key=lambda w: w.stacking)

    def window(self, title):
        """The one window whose caption matches the regex (or whose internalId is
        title), or None."""
        hits = [w for w in self.windows()
                if w.id == title or re.search(title, w.title or "")]
        if len(hits) > 1:
            raise E2EError("%d windows match %r" % (len(hits), title))
        return hits[0] if hits else None

    def wait_window(self, title, timeout=15, proc=None):
        def found():
            if proc is not None and proc.poll() is not None:
                raise E2EError("program exited with %s before showing %r"
                               % (proc.returncode, title))
            w = self.window(title)
            return w.id if w and not w.minimized else None
        return wait_until(found, timeout, "window %r" % title, interval=0.05)

    def focus(self, window):
        """Activate a window (its internalId or a title regex) as the task bar would."""
        uuid = window if re.fullmatch(r"\{[-0-9a-f]+\}", str(window)) else \
            self.wait_window(window)
        self.run_script(ACTIVATE_SCRIPT % {"id": json.dumps(uuid)})
        return uuid

    def launch(self, argv, **kw):
        self.program = super().launch(argv, **kw)
        return self.program

    def x_property(self, wid, name):
        """An X11 window's property as xprop prints it (None when unset); wid "-root"
        for the root window's."""
        from window_manager import WindowManagerSession
        target = ["-root"] if wid == "-root" else ["-id", str(wid)]
        res = self.run(["xprop", *target, "-notype", name], check=False, env_extra=self.x_env)
        return WindowManagerSession._parse(res.stdout if res.returncode == 0 else None, name)

    def client_rect(self, w):
        """(x, y, width, height) of a window from kwin_windows() without KWin's frame."""
        if not w["x11"]:
            return tuple(round(v) for v in w["client"])
        left, right, top, bottom = self.x_property(w["windowId"], "_NET_FRAME_EXTENTS") \
            or (0, 0, 0, 0)
        x, y, width, height = w["frame"]
        return (round(x + left), round(y + top), round(width - left - right),
                round(height - top - bottom))

    def logical_geometry(self, title):
        w = self.window(title)
        if w is None:
            raise E2EError("no window %r" % title)
        return w.client

    def window_geometry(self, title):
        return self.logical_geometry(title)

    # ------------------------------------------------------------------ input
    def _press(self, name, pressed):
        if name not in KEYCODES:
            raise ValueError("no evdev code for keysym %r" % name)
        self.fake.key(KEYCODES[name], pressed)

    def key(self, *keys, delay=12):
        """Press key combos by X keysym name: "F1", "shift+F1", "Return"."""
        for combo in keys:
            *mods, name = combo.split("+")
            held = [MODIFIERS[m.lower()] for m in mods]
            for m in held:
                self._press(m, True)
            self._press(name, True)
            self._press(name, False)
            for m in reversed(held):
                self._press(m, False)
            self.fake.sync()
            if delay:
                time.sleep(delay / 1000)

    def type_text(self, text, delay=20):
        if not text.isascii():
            raise ValueError("type_text is for ASCII; use type_romaji")
        for ch in text:
            shifted, name = keys_for_char(ch)
            self.key(("shift+" if shifted else "") + name, delay=delay)

    def click_at(self, x, y, button=BTN_LEFT):
        """A pointer click at (x, y) in the workspace's logical pixels."""
        self.fake.move_to(x, y)
        self.fake.sync()
        time.sleep(0.02)
        self.fake.button(button, True)
        self.fake.button(button, False)
        self.fake.sync()

    def drag(self, x0, y0, x1, y1, steps=10):
        """Press the left button at (x0, y0), move to (x1, y1) in steps, release."""
        self.fake.move_to(x0, y0)
        self.fake.sync()
        time.sleep(0.05)
        self.fake.button(BTN_LEFT, True)
        self.fake.sync()
        # A window that moves itself asks the compositor on the press; give it time.
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.fake.move_to(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
            self.fake.sync()
            time.sleep(0.02)
        self.fake.button(BTN_LEFT, False)
        self.fake.sync()
        time.sleep(0.1)

    def click(self, button=1, **crit):
        raise E2EError("AT-SPI extents are window-relative on Wayland; use click_at")

    def x_bell(self, percent=100):
        raise E2EError("no X bell under this session")

    # ------------------------------------------------------------------ screen
    def screenshot(self, path, window=None, area=None):
        """PNG of the workspace, an area (x, y, w, h), or one window with KWin's
        decoration (a title regex), in device pixels."""
        if self.host_display is not None:
            return self._host_screenshot(path, window, area)
        helper = os.path.join(self.tmp, "kwin_screenshot.py")
        if not os.path.exists(helper):
            shutil.copy(os.path.join(HARNESS_DIR, "kwin_screenshot.py"), helper)
            os.chmod(helper, 0o644)
        out = os.path.join(self.tmp, "run", "shot-%s.png" % secrets.token_hex(4))
        argv = [PYTHON, helper, out]
        if window is not None:
            w = self.window(window)
            if w is None:
                raise E2EError("no window %r to take" % window)
            argv += ["--window", w.id]
        elif area is not None:
            argv += ["--area"] + [str(round(v)) for v in area]
        self.run(argv)
        shutil.move(out, path)
        os.chown(path, 0, 0)
        return path

    def _host_screenshot(self, path, window=None, area=None):
        """KWin 6 on its X11 backend: the output is a window on the session's Xvfb,
        taken from there (KWin 6 loads no ScreenShot2 effect where it composites
        with QPainter).  Its output has scale 1, so logical pixels are device ones."""
        from PIL import Image
        env = {"DISPLAY": self.host_display}
        tree = self.run(["xwininfo", "-root", "-children"], as_user=False, env_extra=env).stdout
        width, height = self.screen
        m = re.search(r"\s%dx%d\+(-?\d+)\+(-?\d+)" % (width, height), tree)
        ox, oy = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
        whole = os.path.join(self.tmp, "run", "shot-%s.png" % secrets.token_hex(4))
        self.run(["import", "-window", "root", whole], as_user=False, env_extra=env)
        if window is not None:
            w = self.window(window)
            if w is None:
                raise E2EError("no window %r to take" % window)
            area = w.frame
        x, y, w, h = area if area is not None else (0, 0, width, height)
        Image.open(whole).crop((ox + x, oy + y, ox + x + w, oy + y + h)).save(path)
        os.unlink(whole)
        return path

    # ------------------------------------------------------------ title bars
    def title_bar(self, title, path):
        """Screenshot the workspace into path; return (image, the title-bar strip's
        box in it) for the window whose caption matches title: the rows of its
        frame above its client area, i.e. what KWin's decoration draws there."""
        from PIL import Image
        w = self.window(title)
        if w is None:
            raise E2EError("no window %r" % title)
        self.screenshot(path)
        image = Image.open(path)
        scale = image.size[0] / self.screen[0]
        fx, fy, fw, fh = w.frame
        top = w.client[1] - fy
        box = tuple(round(v * scale) for v in (fx, fy, fx + fw, fy + top))
        return w, image, box

    def caption_reference(self, caption, path, width=700):
        """How KWin's title bar draws caption when it has room: a wide X11 window
        (xmessage on the session's Xwayland) captioned so, active, cut down to its
        caption.  Returns the caption's 1-bit image."""
        env = dict(self.x_env)
        proc = self.spawn(["xmessage", "-geometry", "%dx60+0+0" % width, "reference"],
                          name="xmessage", env_extra=env)
        try:
            ref = wait_until(lambda: self.window("^xmessage$"), 5, "the reference window")
            self.run(["xprop", "-id", str(ref.x11), "-f", "_NET_WM_NAME", "8u",
                      "-set", "_NET_WM_NAME", caption], env_extra=env)
            self.focus(ref.id)

            def shown():
                for w in self.windows():
                    if w.id == ref.id:
                        return w.title == caption and w.active
            try:
                wait_until(shown, 5, "KWin to show the reference caption, active")
            except E2EError as exc:
                raise E2EError("%s: %s" % (exc, self.windows())) from None
            _, image, box = self.title_bar(ref.id, path)
            # Leave the window icon and the buttons out: 60 px each side.
            return caption_template(image, box, 60, 110)
        finally:
            proc.terminate()
            proc.wait(2)




# ----------------------------------------------------------- title bars
def _ink(image, box, soften=True):
    """A title-bar strip as ink: each pixel's distance from the strip's commonest
    grey (its background), softened by a pixel so that text drawn at another
    sub-pixel offset still compares close."""
    from PIL import ImageChops, ImageFilter
    strip = image.crop(box).convert("L")
    histogram = strip.histogram()
    background = histogram.index(max(histogram))
    ink = ImageChops.difference(strip, strip.point(lambda v: background))
    return ink.filter(ImageFilter.BoxBlur(1)) if soften else ink


def caption_template(image, box, margin_left, margin_right, threshold=60):
    """The caption alone, cut out of a title bar strip wide enough for all of it:
    the run of ink around the strip's middle, between the window icon at the left
    and the buttons at the right."""
    ink = _ink(image, box)
    width, height = ink.size
    strong = _ink(image, box, soften=False).point(lambda v: 255 if v > threshold else 0)
    pixels = strong.load()
    columns = [x for x in range(margin_left, width - margin_right)
               if any(pixels[x, y] for y in range(height))]
    if not columns:
        raise ValueError("no caption in the reference title bar")
    left, right = columns[0] - 2, columns[-1] + 3
    rows = [y for y in range(height) if any(pixels[x, y] for x in range(left, right))]
    return ink.crop((left, rows[0] - 2, right, rows[-1] + 3))


def find_template(image, box, template):
    """How well a caption (from caption_template) appears in a title-bar strip:
    (the ink that differs at the best place, as a share of the caption's own
    ink; that place's x in the strip)."""
    from PIL import Image, ImageChops, ImageStat
    ink = _ink(image, box)
    tw, th = template.size
    mw, mh = ink.size
    if tw > mw or th > mh:
        return 1.0, None
    own = max(1e-9, ImageStat.Stat(template).sum[0])
    best = (1.0, None)
    # The caption may sit at another sub-pixel offset there: try quarter-pixel shifts.
    shifted = [template.transform(template.size, Image.AFFINE, (1, 0, sx, 0, 1, sy),
                                  resample=Image.BILINEAR)
               for sx in (0, 0.25, 0.5, 0.75) for sy in (0, 0.5)]
    for dy in range(mh - th + 1):
        for dx in range(mw - tw + 1):
            part = ink.crop((dx, dy, dx + tw, dy + th))
            for shape in shifted:
                share = ImageStat.Stat(ImageChops.difference(part, shape)).sum[0] / own
                if share < best[0]:
                    best = (share, dx)
    return best
