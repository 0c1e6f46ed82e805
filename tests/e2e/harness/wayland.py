"""An end-to-end session on native Wayland: sway on its headless backend
instead of Xvfb, keys from wtype, windows from sway's tree, screenshots from
grim.  Everything else (session D-Bus, AT-SPI reader, ibus with Mozc, the
unprivileged user, cleanup by pid) is E2ESession's.

    from wayland import WaylandSession
    with WaylandSession(ime=True) as s:
        s.launch(["/path/to/program"], wait_window="^ポルミン$")
        s.key("F1"); s.type_text("apple")
        s.set_output_scale(2)

The program gets WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland and no DISPLAY:
sway runs without Xwayland, so nothing can fall back to X11.  The session
implements desktop.Desktop ("sway", Wayland only).
"""
import glob
import json
import os
import re

from desktop import Desktop, Window
from session import E2EError, E2ESession, wait_until

OUTPUT = "HEADLESS-1"

SWAY_CONFIG = """\
xwayland disable
output {output} mode {width}x{height} position 0 0 scale 1
focus_follows_mouse no
mouse_warping none
"""


class WaylandSession(E2ESession, Desktop):
    """E2ESession with sway (headless, pixman) as the display server.

    scale   the output scale at start (change it later with set_output_scale)
    """
    name = "sway"
    platforms = ("wayland",)
    platform = "wayland"

    def use_platform(self, platform):
        if platform != "wayland":
            raise ValueError("this sway runs no Xwayland, so no %r" % platform)

    def version(self):
        m = re.search(r"(\d+(?:\.\d+)+)", self.run(["sway", "--version"], check=False).stdout)
        return m.group(1) if m else ""

    def windows(self):
        """Every window in sway's tree as desktop.Window, in the tree's order (the
        floating ones last, each above the ones before it)."""
        found = []
        for index, v in enumerate(self.views()):
            r, w = v["rect"], v["window_rect"]
            found.append(Window(
                id=v["id"], title=v.get("name") or "", pid=v.get("pid") or 0, x11=None,
                # The container holds its title bar and border; the window sits in it.
                frame=(r["x"], r["y"], r["width"], r["height"]),
                client=(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]),
                active=bool(v.get("focused")), minimized=False, stacking=index,
                # sway's title bar holds the caption and no buttons.
                decorated=v.get("border") == "normal", buttons=[], raw=v))
        return found

    def click_at(self, x, y):
        raise E2EError("no pointer on this headless seat; use keys")

    def drag(self, x0, y0, x1, y1, steps=10):
        raise E2EError("no pointer on this headless seat; use keys")

    def title_bar(self, title, path):
        from PIL import Image
        w = self.window(title)
        if w is None:
            raise E2EError("no window %r" % title)
        image = Image.open(self.screenshot(path))
        s = self.output_scale
        fx, fy, fw, fh = w.frame
        box = tuple(round(v * s) for v in (fx, fy, fx + fw, w.client[1])) \
            if w.decorated else None
        return w, image, box

    def __init__(self, scale=1, **kw):
        # sway refuses to start as root.
        if kw.setdefault("user", True) is not True:
            raise ValueError("sway runs as the unprivileged session user: user=True")
        super().__init__(scale=1, **kw)
        # The output scale is the compositor's; Qt must not scale on top of it.
        self.scale_via = "output"
        self.output_scale = scale
        self.swaysock = None
        self.program = None

    # ------------------------------------------------------------ compositor
    def _start_x(self):
        self._start_compositor()

    def _start_compositor(self):
        self.env.pop("DISPLAY", None)
        run_dir = self.env["XDG_RUNTIME_DIR"]
        config = os.path.join(self.tmp, "sway.config")
        width, height = self.screen
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(output=OUTPUT, width=width, height=height))
        os.chmod(config, 0o644)
        self.env.update({"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                         "WLR_LIBINPUT_NO_DEVICES": "1", "QT_QPA_PLATFORM": "wayland",
                         "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway"})
        self.spawn(["sway", "--config", config], name="sway")

        def sockets():
            ipc = glob.glob(os.path.join(run_dir, "sway-ipc.*.sock"))
            wl = [p for p in glob.glob(os.path.join(run_dir, "wayland-*"))
                  if not p.endswith(".lock")]
            return (ipc[0], wl[0]) if ipc and wl else None
        self.swaysock, display = wait_until(sockets, 15, "sway's sockets in %s" % run_dir)
        self.env["SWAYSOCK"] = self.swaysock
        self.env["WAYLAND_DISPLAY"] = os.path.basename(display)
        wait_until(lambda: self.run(["swaymsg", "-t", "get_outputs"], check=False)
                   .returncode == 0, 10, "sway to answer on its IPC socket")
        # A headless seat has a keyboard only while some wtype runs; when the last one
        # ends, clients get a keyboard leave, which ends any composition.  One idle
        # virtual keyboard kept for the whole session makes the seat look like a desktop.
        self.spawn(["wtype", "-s", "86400000"], name="wtype-keepalive")
        # The seat has no other keyboard (no libinput devices).  sway 1.7 names it
        # "virtual keyboard", sway 1.10 "wlr_virtual_keyboard_v1".
        wait_until(lambda: any(i["type"] == "keyboard" for i in self.inputs()), 5,
                   "the idle virtual keyboard to join the seat")
        if self.output_scale != 1:
            self.set_output_scale(self.output_scale)

    def swaymsg(self, *args, check=True):
        return self.run(["swaymsg", *args], check=check).stdout

    def set_output_scale(self, scale):
        """Scale the one output; windows already open get the new scale too."""
        self.swaymsg("output", OUTPUT, "scale", str(scale))
        wait_until(lambda: self.outputs()[0]["scale"] == scale, 5, "output scale %s" % scale)
        self.output_scale = self.scale = scale

    def inputs(self):
        return json.loads(self.swaymsg("-t", "get_inputs", "--raw"))

    def outputs(self):
        return json.loads(self.swaymsg("-t", "get_outputs", "--raw"))

    # --------------------------------------------------------------- windows
    def views(self):
        """Every window (view) in sway's tree, as its tree node (a dict)."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("-t", "get_tree", "--raw")))
        return found

    def view(self, title):
        """The mapped window whose title matches the regex, or None."""
        hits = [v for v in self.views() if re.search(title, v.get("name") or "")]
        if len(hits) > 1:
            raise E2EError("%d windows match %r" % (len(hits), title))
        return hits[0] if hits else None

    def launch(self, argv, **kw):
        """E2ESession.launch; the Popen is also kept as self.program."""
        self.program = super().launch(argv, **kw)
        return self.program

    def wait_window(self, title, timeout=15, proc=None):
        """Wait for a mapped window whose title matches the regex; return its con id."""
        def found():
            if proc is not None and proc.poll() is not None:
                raise E2EError("program exited with %s before showing %r" % (proc.returncode, title))
            v = self.view(title)
            return v["id"] if v else None
        return wait_until(found, timeout, "window %r" % title, interval=0.05)

    def window_visible(self, title):
        return self.view(title) is not None

    def focus(self, window):
        """Give a window the keyboard focus by asking sway (a client cannot)."""
        con = window if str(window).isdigit() else self.wait_window(window)
        self.swaymsg("[con_id=%s]" % con, "focus")
        return con

    def bring_into_view(self, title):
        """Centre the window on the output if part of it lies off the output, as a
        person would drag it back; return whether it moved.  sway 1.10 keeps a
        floating window's logical place when the output's scale grows, which can
        leave it hanging over the edge (sway 1.7 centred it again when the
        program mapped it anew)."""
        v = self.view(title)
        if v is None:
            return False
        r, out = v["rect"], self.outputs()[0]["rect"]
        if (r["x"] >= out["x"] and r["y"] >= out["y"] and
                r["x"] + r["width"] <= out["x"] + out["width"] and
                r["y"] + r["height"] <= out["y"] + out["height"]):
            return False
        self.swaymsg("[con_id=%d]" % v["id"], "move", "position", "center")
        return True

    def logical_geometry(self, title):
        """(x, y, width, height) of the window's own surface, decorations left
        out, in the compositor's logical pixels (device pixels ÷ output scale)."""
        v = self.view(title)
        if v is None:
            raise E2EError("no window %r" % title)
        r, w = v["rect"], v["window_rect"]
        return (r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])

    def window_geometry(self, title):
        """The same in device pixels, as a screenshot shows it."""
        return tuple(round(v * self.output_scale) for v in self.logical_geometry(title))

    # ------------------------------------------------------------------ input
    def wtype(self, *args):
        """One wtype call: a virtual keyboard of its own, with a keymap of just the
        keys it types, which sway hands to the focused client before the first key."""
        self.run(["wtype", *args])

    def key(self, *keys, delay=12):
        """Press key combos by keysym name, as E2ESession.key: "F1", "shift+F1"."""
        args = []
        for combo in keys:
            *mods, name = combo.split("+")
            mods = ["ctrl" if m == "control" else m for m in mods]
            for m in mods:
                args += ["-M", m]
            args += ["-k", name]
            for m in reversed(mods):
                args += ["-m", m]
            if delay:
                args += ["-s", str(delay)]
        self.wtype(*args)

    def type_text(self, text, delay=20):
        """Type ASCII text as key events of one virtual keyboard."""
        if not text.isascii():
            raise ValueError("type_text is for ASCII; use type_romaji with ime=True")
        self.wtype("-d", str(delay), "--", text)

    def click(self, button=1, **crit):
        raise E2EError("no pointer on this headless seat; use keys")

    def x_bell(self, percent=100):
        raise E2EError("there is no X bell on Wayland")

    # ------------------------------------------------------------------ screen
    def screenshot(self, path, window=None):
        """PNG of the whole output, or of one window's surface (title regex),
        in device pixels."""
        argv = ["grim", "-t", "png"]
        if window is not None:
            x, y, w, h = self.logical_geometry(window)
            argv += ["-g", "%d,%d %dx%d" % (x, y, w, h)]
        self.run(argv + [path], as_user=False)
        return path
