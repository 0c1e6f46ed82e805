"""An end-to-end session under GNOME: gnome-shell on its headless backend with
one virtual monitor, Xwayland beside it, keys and the pointer through mutter's
remote-desktop interface, windows from the shell's own JavaScript (Eval),
screenshots from the shell.  Everything else (session D-Bus, AT-SPI reader,
ibus with Mozc, the unprivileged user, cleanup by pid) is E2ESession's.

    from gnome import GnomeSession
    with GnomeSession(ime=True) as s:
        s.launch([program], wait_window="^ポルミン$")          # native Wayland
        s.use_platform("xcb")                                  # from now on through Xwayland
        s.launch([program], wait_window="^ポルミン$")
        s.key("F1"); s.type_text("apple")
        s.windows()        # every window as a desktop.Window, mutter's own record in .raw

It is a desktop.Desktop (name "gnome", platforms wayland and xcb) whose input
method, s.im, is the shell's ibus.

Programs get WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland and
XDG_CURRENT_DESKTOP=GNOME as under a GNOME session, QT_QPA_PLATFORM=wayland
unless platform=None, and DISPLAY only after use_platform("xcb").

With ime=True the shell runs ibus-daemon itself, as on a GNOME desktop, and
programs find it through its address file; Mozc's engine is set through it.
"""
import json
import os
import re
import shutil
import subprocess
import time

from desktop import Desktop, Window
from input_methods import Ibus, write_config
from session import (HARNESS_DIR, MOZC_IBUS_CONFIG, PYTHON, E2EError, E2ESession, _pids_with_marker,
                     wait_until)

WAYLAND_NAME = "wayland-porumin-e2e"
# The shell answers Eval, and takes screenshots for anyone, only in unsafe mode; this extension
# turns it on.  Nothing of it is installed outside the session's own data folder.
EXTENSION_UUID = "porumin-e2e-unsafe@porumin"
EXTENSION_JS = """\
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""
# GNOME 45 and later load extensions as ES modules only.
EXTENSION_MODULE_JS = """\
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class UnsafeMode extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
"""
# The shell's settings: the extension on, no animations, input sources US and Mozc, no banners
# (they would cover the windows in screenshots), and none of mutter's Alt+F-key bindings (Alt+F5
# unmaximises, Alt+F7 moves, ...), so those keys reach the program, whose handling of them is
# under test.
SETTINGS = """\
[org/gnome/shell]
enabled-extensions=['%(extension)s']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/input-sources]
sources=[('xkb', 'us'), ('ibus', 'mozc-jp')]

[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/wm/keybindings]
%(unbound)s"""
WM_ALT_F_KEYS = ("panel-main-menu", "panel-run-dialog", "unmaximize", "cycle-group",
                 "cycle-group-backward", "begin-move", "begin-resize", "toggle-maximize")
# What mutter knows of a window, as one JSON object each, bottom of the stack first.
WINDOWS_JS = """\
(() => {
    const windows = global.display.sort_windows_by_stacking(
        global.get_window_actors().map(a => a.meta_window));
    return windows.map(w => {
        const f = w.get_frame_rect(), b = w.get_buffer_rect(),
            c = w.frame_rect_to_client_rect(f);
        return {
            id: w.get_id(), title: w.get_title(), pid: w.get_pid(),
            x11: w.get_client_type() === 1, description: w.get_description(),
            wm_class: w.get_wm_class(),
            decorated: w.decorated,
            focused: w.has_focus(), minimized: w.minimized, hidden: w.is_hidden(),
            can_minimize: w.can_minimize(), can_maximize: w.can_maximize(),
            can_close: w.can_close(), resizeable: w.resizeable,
            frame: [f.x, f.y, f.width, f.height], buffer: [b.x, b.y, b.width, b.height],
            client: [c.x, c.y, c.width, c.height],
        };
    });
})()
"""

# Key names as xdotool spells them, to evdev key codes (linux/input-event-codes.h), US layout.
_KEYS = {"Escape": 1, "minus": 12, "equal": 13, "BackSpace": 14, "Tab": 15, "Return": 28,
         "space": 57, "semicolon": 39, "apostrophe": 40, "grave": 41, "backslash": 43,
         "comma": 51, "period": 52, "slash": 53, "KP_Enter": 96, "Up": 103, "Left": 105,
         "Right": 106, "Down": 108, "F11": 87, "F12": 88,
         "shift": 42, "ctrl": 29, "control": 29, "alt": 56, "super": 125}
_KEYS.update({"F%d" % n: 58 + n for n in range(1, 11)})
_KEYS.update({str(n): 1 + n for n in range(1, 10)})
_KEYS["0"] = 11
for _row, _first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    _KEYS.update({c: _first + i for i, c in enumerate(_row)})
_SHIFTED = {"_": "minus", "+": "equal", ":": "semicolon", '"': "apostrophe", "~": "grave",
            "<": "comma", ">": "period", "?": "slash", "!": "1", "@": "2", "#": "3", "$": "4",
            "%": "5", "^": "6", "&": "7", "*": "8", "(": "9", ")": "0"}
_PLAIN = {" ": "space", "-": "minus", "=": "equal", ";": "semicolon", "'": "apostrophe",
          ",": "comma", ".": "period", "/": "slash", "`": "grave", "\\": "backslash"}
BTN_LEFT = 272


def _keycode(name):
    lower = name.lower() if len(name) == 1 else name
    if lower not in _KEYS:
        raise E2EError("no key code known for %r" % name)
    return _KEYS[lower]


def _window(record, stacking):
    """A desktop.Window from one of WINDOWS_JS's records."""
    xid = None
    if record["x11"]:
        # mutter describes an X11 window by its X id ("0x2000003"), a Wayland one otherwise.
        described = (record.get("description") or "").split(" ")[0]
        xid = int(described, 16) if described.startswith("0x") else True
    return Window(id=record["id"], title=record["title"] or "", pid=record["pid"] or 0, x11=xid,
                  frame=tuple(record["frame"]), client=tuple(record["client"]),
                  active=record["focused"], minimized=record["minimized"], stacking=stacking,
                  decorated=record["decorated"], buttons=None, raw=record)


class ShellIbus(Ibus):
    """The ibus-daemon gnome-shell starts and drives, as on a GNOME desktop: start() waits
    for it; engines are switched as with any ibus."""

    def start(self, s):
        env = {"QT_IM_MODULE": "ibus", "GTK_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus"}
        s.env.update(env)
        s._start_shell_ibus()
        return env


class GnomeSession(E2ESession, Desktop):
    """E2ESession with gnome-shell (headless, one virtual monitor) as the display server.

    platform  QT_QPA_PLATFORM the programs get ("wayland"), or None to leave Qt's own choice
    """
    name = "gnome"
    platforms = ("wayland", "xcb")

    def __init__(self, platform="wayland", ime=True, **kw):
        if ime:
            kw["input_method"] = ShellIbus()
        if kw.setdefault("user", True) is not True:
            raise ValueError("gnome-shell runs as the unprivileged session user: user=True")
        kw.setdefault("screen", (800, 600))
        super().__init__(scale=1, **kw)
        self.scale_via = "output"
        self.platform = platform
        self.x_display = None
        self.x_env = {}
        self.program = None
        self._client = None

    # ------------------------------------------------------------ compositor
    def _start_x(self):
        # The shell needs the session bus: it starts after it (_start_atspi or _start_ibus).
        self.env.pop("DISPLAY", None)
        if self.platform:
            self.env["QT_QPA_PLATFORM"] = self.platform
        else:
            self.env.pop("QT_QPA_PLATFORM", None)
        self.env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME"})

    def _start_atspi(self):
        super()._start_atspi()
        if not self.ime:
            self._start_shell()

    def _start_ibus(self):
        self.im.start(self)

    def _start_shell_ibus(self):
        # The shell runs ibus itself, as on a GNOME desktop: it starts ibus-daemon and, once its
        # Xwayland is up, starts it again with XIM (`ibus-daemon -r --xim`), replacing any other;
        # so the daemon is the shell's, found like on a desktop through its address file (named
        # after WAYLAND_DISPLAY), and no IBUS_ADDRESS is set.
        write_config(self, "mozc", "ibus_config.textproto", MOZC_IBUS_CONFIG)
        self._start_shell()

        def xim_daemon():
            # The daemon started with --xim, after the shell's Xwayland came up.
            for pid in _pids_with_marker(self.token, uid=self._uid):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        argv = f.read().split(b"\0")
                except OSError:
                    continue
                if argv and os.path.basename(argv[0]) == b"ibus-daemon" and b"--xim" in argv:
                    return True
            return False
        try:
            wait_until(xim_daemon, 20, "the shell to start ibus-daemon with XIM", interval=0.1)
        except E2EError as exc:
            seen = []
            for pid in _pids_with_marker(self.token, uid=self._uid):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        seen.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
                except OSError:
                    pass
            said = []
            with open(os.path.join(self.tmp, "gnome-shell.log"), errors="replace") as f:
                said = [line.strip() for line in f if "ibus" in line.lower()][-5:]
            raise E2EError("%s; the session's processes: %s; the shell said: %s" % (
                exc, "; ".join(p for p in seen if "ibus" in p) or "no ibus",
                " | ".join(said) or "nothing of ibus")) from None
        self.set_engine("mozc-jp", timeout=20)

    def _start_shell(self):
        t0 = time.monotonic()
        run_dir = self.env["XDG_RUNTIME_DIR"]
        # A system bus of its own: the shell asks it for logind, accounts and the like and
        # goes on without them.
        system_bus = os.path.join(run_dir, "system_bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--address=unix:path=" + system_bus], name="dbus-system")
        wait_until(lambda: os.path.exists(system_bus), 10, "the private system bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + system_bus

        ext_dir = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions",
                               EXTENSION_UUID)
        settings_dir = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        version = self.run(["gnome-shell", "--version"]).stdout.split()[-1].split(".")[0]
        files = {
            os.path.join(ext_dir, "metadata.json"): json.dumps({
                "uuid": EXTENSION_UUID, "name": "e2e unsafe mode",
                "description": "Lets the end-to-end harness use Eval and screenshots",
                "shell-version": [version]}),
            os.path.join(ext_dir, "extension.js"):
                EXTENSION_MODULE_JS if int(version) >= 45 else EXTENSION_JS,
            # The shell's settings from a key file, so no dconf service runs.
            os.path.join(settings_dir, "keyfile"): SETTINGS % {
                "extension": EXTENSION_UUID,
                "unbound": "".join("%s=@as []\n" % name for name in WM_ALT_F_KEYS)},
        }
        for path, text in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        for root, dirs, names in os.walk(self.env["HOME"]):
            for n in [root] + [os.path.join(root, x) for x in dirs + names]:
                os.chown(n, self._uid, self._gid)

        width, height = self.screen
        # NO_AT_BRIDGE: the shell's own accessibility bridge deadlocks against a reader.
        self.spawn(["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                    "%dx%d" % (width, height), "--wayland-display", WAYLAND_NAME],
                   name="gnome-shell",
                   env_extra={"NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "keyfile"})
        self.env["WAYLAND_DISPLAY"] = WAYLAND_NAME
        wait_until(lambda: os.path.exists(os.path.join(run_dir, WAYLAND_NAME)), 20,
                   "gnome-shell's Wayland socket")
        client = os.path.join(self.tmp, "gnome_shell_client.py")
        shutil.copy(os.path.join(HARNESS_DIR, "gnome_shell_client.py"), client)
        os.chmod(client, 0o644)
        self._client = self.spawn([PYTHON, "-u", client],
                                  name="gnome-shell-client", stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, encoding="utf-8",
                                  bufsize=1)

        def evaluates():
            try:
                return self.eval("1") == 1
            except E2EError:
                return False
        wait_until(evaluates, 20, "the shell to answer Eval (unsafe mode from the extension)",
                   interval=0.1)
        self._shell({"op": "start"})
        # The shell starts in the overview, and gnome-shell 48 opens it again as its start-up
        # ends; wait for that, then Escape leaves it, as a user would.  The shell holds the
        # keyboard back until its input source is set (ibus), so press until it goes.
        wait_until(lambda: not self.eval("Main.layoutManager._startingUp"), 20,
                   "the shell to finish starting up", interval=0.05)

        def overview_closed():
            if not self.eval("Main.overview.visible"):
                return True
            self.key("Escape")
            time.sleep(0.2)
            return not self.eval("Main.overview.visible")
        wait_until(overview_closed, 10, "Escape to close the overview", interval=0.3)
        self.x_display = self.eval("GLib.getenv('DISPLAY')") or None
        self.x_env = {"DISPLAY": self.x_display}
        authority = self.eval("GLib.getenv('XAUTHORITY')")
        if authority:
            self.x_env["XAUTHORITY"] = authority
        self._mark("gnome-shell", t0)

    def _shell(self, req):
        client = self._client
        if client is None or client.poll() is not None:
            raise E2EError("the shell client is not running (see %s/gnome-shell-client.log)"
                           % self.tmp)
        client.stdin.write(json.dumps(req, ensure_ascii=False) + "\n")
        client.stdin.flush()
        line = client.stdout.readline()
        if not line:
            raise E2EError("the shell client died (see %s/gnome-shell-client.log)" % self.tmp)
        reply = json.loads(line)
        if not reply.get("ok"):
            raise E2EError("gnome-shell: %s" % reply.get("error"))
        return reply

    def eval(self, js):
        """The value of a JavaScript expression in the shell, through JSON."""
        result = self._shell({"op": "eval", "js": js})["result"]
        return json.loads(result) if result else None

    # --------------------------------------------------------------- windows
    def version(self):
        return self.run(["gnome-shell", "--version"]).stdout.split()[-1]

    def windows(self):
        """Every window mutter manages, bottom of the stack first, as desktop.Windows; what
        mutter knows besides (buffer, hidden, can_minimize, ...) is in each one's raw."""
        return [_window(record, n) for n, record in enumerate(self.eval(WINDOWS_JS))]

    def window(self, title):
        """The one shown window whose title matches the regex, or None."""
        hits = [w for w in self.windows()
                if re.search(title, w.title) and not w.raw["hidden"]]
        if len(hits) > 1:
            raise E2EError("%d windows match %r" % (len(hits), title))
        return hits[0] if hits else None

    def use_platform(self, platform):
        """Where programs launched from now on run: "wayland" (natively) or "xcb" (on the
        shell's Xwayland, with its DISPLAY and XAUTHORITY)."""
        for name in ("DISPLAY", "XAUTHORITY"):
            self.env.pop(name, None)
        if platform == "xcb":
            if not self.x_display:
                raise E2EError("the shell started no Xwayland")
            self.env.update(self.x_env)
        elif platform != "wayland":
            raise ValueError(platform)
        self.env["QT_QPA_PLATFORM"] = self.platform = platform

    def launch(self, argv, **kw):
        """E2ESession.launch; the Popen is also kept as self.program."""
        self.program = super().launch(argv, **kw)
        return self.program

    def wait_window(self, title, timeout=15, proc=None):
        def found():
            if proc is not None and proc.poll() is not None:
                raise E2EError("program exited with %s before showing %r"
                               % (proc.returncode, title))
            w = self.window(title)
            return w.id if w else None
        return wait_until(found, timeout, "window %r" % title, interval=0.05)

    def window_visible(self, title):
        return self.window(title) is not None

    def focus(self, window):
        """Activate a window (id or title) through the shell, as a click on it would."""
        wid = window if str(window).isdigit() else self.wait_window(window)
        self.eval("global.display.list_all_windows().find(w => w.get_id() === %d)"
                  ".activate(global.get_current_time()), true" % int(wid))
        return wid

    def move_window(self, window, x, y):
        """Move a window (id or title) so that its frame's corner is at (x, y), as a user
        dragging it would."""
        wid = window if str(window).isdigit() else self.wait_window(window)
        self.eval("global.display.list_all_windows().find(w => w.get_id() === %d)"
                  ".move_frame(true, %d, %d), true" % (int(wid), x, y))
        return wid

    def window_geometry(self, title):
        """(x, y, width, height) of the program's own surface (its own title bar included
        where it draws one); the monitor is at scale 1, so logical and device pixels agree."""
        return self._shown(title).client

    def frame_geometry(self, title):
        """(x, y, width, height) of the window with the title bar mutter draws for it."""
        return self._shown(title).frame

    def _shown(self, title):
        w = self.window(title)
        if w is None:
            raise E2EError("no window %r" % title)
        return w

    # ------------------------------------------------------------------ input
    def _press(self, code, down):
        self._shell({"op": "key", "code": code, "down": down})

    def key(self, *keys, delay=12):
        """Press key combos by xdotool's keysym names: "F1", "shift+F1", "Return"."""
        for combo in keys:
            names = combo.split("+")
            codes = [_keycode(n) for n in names]
            for code in codes:
                self._press(code, True)
            for code in reversed(codes):
                self._press(code, False)
            if delay:
                time.sleep(delay / 1000)

    def type_text(self, text, delay=20):
        """Type ASCII text as key events on the US layout."""
        if not text.isascii():
            raise ValueError("type_text is for ASCII; use type_romaji with ime=True")
        for c in text:
            if c.isupper():
                combo = "shift+" + c.lower()
            elif c in _SHIFTED:
                combo = "shift+" + _SHIFTED[c]
            else:
                combo = _PLAIN.get(c, c)
            self.key(combo, delay=delay)

    def pointer_to(self, x, y):
        """Put the pointer at (x, y) on the monitor: relative motions from where it is, the last
        one a pixel long.  mutter 48 gives a window mapped under the still pointer no pointer
        focus, and the motion that enters it only the enter: a press after that single motion
        reaches no window.  A second motion settles the focus."""
        self._move_pointer(x - 1, y)
        self._move_pointer(x, y)

    def _move_pointer(self, x, y):
        here = self.eval("global.get_pointer().slice(0, 2)")
        for _ in range(5):
            dx, dy = x - here[0], y - here[1]
            if not dx and not dy:
                return
            self._shell({"op": "motion", "dx": float(dx), "dy": float(dy)})
            time.sleep(0.02)
            here = self.eval("global.get_pointer().slice(0, 2)")
        raise E2EError("the pointer stays at %r, not (%d, %d)" % (here, x, y))

    def button(self, down, code=BTN_LEFT):
        self._shell({"op": "button", "code": code, "down": down})

    def click_at(self, x, y):
        self.pointer_to(x, y)
        self.button(True)
        self.button(False)

    def drag(self, x0, y0, x1, y1, steps=10):
        self.pointer_to(x0, y0)
        self.button(True)
        for step in range(1, steps + 1):
            self.pointer_to(x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps)
            time.sleep(0.03)
        self.button(False)

    def click(self, button=1, **crit):
        """Click the centre of the widget matching crit, for programs on Xwayland, whose
        accessible extents are on the screen (on Wayland they are relative to the window:
        add its frame's origin and use click_at)."""
        if self.platform != "xcb":
            raise E2EError("extents are window-relative on Wayland; use click_at")
        x, y, w, h = self.find_one(**crit)["extents"]
        self.click_at(x + w // 2, y + h // 2)

    def x_bell(self, percent=100):
        raise E2EError("no X bell in this session")

    # ------------------------------------------------------------------ screen
    def screenshot(self, path, window=None):
        """PNG of the whole monitor, or of one window's frame (title regex), taken by the
        shell as the session user and left at path."""
        area = None
        if window is not None:
            area = list(self.frame_geometry(window))
        shot = os.path.join(self.tmp, "shot-%d.png" % time.monotonic_ns())
        self._shell({"op": "screenshot", "area": area, "path": shot})
        wait_until(lambda: os.path.exists(shot), 5, "the shell's screenshot")
        shutil.move(shot, path)
        return path

    def title_bar(self, title, path):
        """(Window, the PIL image of the window's screenshot saved at path, the box in it of
        the title bar mutter draws, None when it draws none: a Wayland window, or an X11 one
        it does not decorate)."""
        from PIL import Image
        w = self._shown(title)
        self.screenshot(path, window=title)
        image = Image.open(path).convert("RGB")
        box = None
        if w.decorated and w.x11:
            box = (0, 0, w.frame[2], w.client[1] - w.frame[1])
        return w, image, box

    def caption_reference(self, caption, path, width=700):
        """How mutter's title bar draws caption when it has room: a wide X11 window (xmessage
        on the shell's Xwayland) titled so, active, cut down to its caption (as
        kwin.caption_template cuts it, for kwin.find_template).  The title is xmessage's from
        the start: mutter 43 does not draw a caption set after the window is mapped."""
        from kwin import caption_template
        title = "^%s$" % re.escape(caption)
        proc = self.spawn(["xmessage", "-title", caption, "-geometry", "%dx60+0+100" % width,
                           "reference"], name="xmessage", env_extra=dict(self.x_env))
        last = []

        def drawn():
            # Taken once mutter draws it active and the same in two screenshots running; the
            # icon and buttons mutter may draw at either end (60 and 110 px) left out.
            _, image, box = self.title_bar(title, path)
            if box is None:
                raise E2EError("mutter draws no title bar for the reference window")
            try:
                got = caption_template(image, box, 60, 110)
            except ValueError:
                return None
            same = bool(last) and last[-1].size == got.size
            last.append(got)
            return got if same else None
        try:
            ref = wait_until(lambda: self.window(title), 5, "the reference window")
            self.focus(ref.id)
            wait_until(lambda: self.window(title).active, 5, "the reference, active")
            return wait_until(drawn, 5, "mutter to draw the reference caption", interval=0.2)
        finally:
            proc.terminate()
            proc.wait(2)

    # ---------------------------------------------------------------- the end
    def close(self):
        """Ends the shell first, on its own: mutter takes its Xwayland's socket and lock away
        as it quits, which it cannot once its session bus is gone or it is killed."""
        shells = [p for name, p in self._procs if name == "gnome-shell" and p.poll() is None]
        for shell in shells:
            shell.terminate()
            try:
                shell.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._log("gnome-shell did not quit within 10 s of SIGTERM")
        super().close()
