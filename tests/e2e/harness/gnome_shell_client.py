"""The e2e session's one long-lived client of gnome-shell on the session bus,
run as the session user.  It answers JSON lines on stdin with JSON lines:

    {"op": "start"}                            -> {"ok": true}   the remote-desktop session
    {"op": "key", "code": 59, "down": true}    -> {"ok": true}   an evdev key code
    {"op": "motion", "dx": 10.0, "dy": 0.0}    -> {"ok": true}   relative pointer motion
    {"op": "button", "code": 272, "down": true}-> {"ok": true}   an evdev button code
    {"op": "eval", "js": "..."}                -> {"ok": true, "result": "..."}
    {"op": "screenshot", "area": [x, y, w, h] or null, "path": "/…png"} -> {"ok": true}

Mutter ends a remote-desktop session when the connection that made it goes,
so every key of a session goes through this process.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MUTTER_RD = "org.gnome.Mutter.RemoteDesktop"
SHELL = "org.gnome.Shell"
KEY_LEFTSHIFT = 42


class Client:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.session = None

    def call(self, dest, path, iface, method, args=None, reply=None):
        return self.bus.call_sync(dest, path, iface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def start(self):
        if self.session:
            return
        path = self.call(MUTTER_RD, "/org/gnome/Mutter/RemoteDesktop", MUTTER_RD,
                         "CreateSession", None, "(o)").unpack()[0]
        self.call(MUTTER_RD, path, MUTTER_RD + ".Session", "Start")
        self.session = path
        # Mutter drops the first event of a session: spend it on a key nobody reads.
        self.key(KEY_LEFTSHIFT, True)
        self.key(KEY_LEFTSHIFT, False)

    def notify(self, method, args):
        self.call(MUTTER_RD, self.session, MUTTER_RD + ".Session", method, args)

    def key(self, code, down):
        self.notify("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))

    def handle(self, req):
        op = req["op"]
        if op == "start":
            self.start()
            return {}
        if op == "key":
            self.start()
            self.key(req["code"], req["down"])
            return {}
        if op == "motion":
            self.start()
            self.notify("NotifyPointerMotionRelative",
                        GLib.Variant("(dd)", (req["dx"], req["dy"])))
            return {}
        if op == "button":
            self.start()
            self.notify("NotifyPointerButton", GLib.Variant("(ib)", (req["code"], req["down"])))
            return {}
        if op == "eval":
            ok, result = self.call(SHELL, "/org/gnome/Shell", SHELL, "Eval",
                                   GLib.Variant("(s)", (req["js"],)), "(bs)").unpack()
            if not ok:
                raise RuntimeError("Eval refused or failed: %s" % result)
            return {"result": result}
        if op == "screenshot":
            iface = SHELL + ".Screenshot"
            if req.get("area"):
                x, y, w, h = req["area"]
                ok, _ = self.call(iface, "/org/gnome/Shell/Screenshot", iface, "ScreenshotArea",
                                  GLib.Variant("(iiiibs)", (x, y, w, h, False, req["path"])),
                                  "(bs)").unpack()
            else:
                ok, _ = self.call(iface, "/org/gnome/Shell/Screenshot", iface, "Screenshot",
                                  GLib.Variant("(bbs)", (False, False, req["path"])),
                                  "(bs)").unpack()
            if not ok:
                raise RuntimeError("the shell took no screenshot")
            return {}
        raise ValueError("unknown op %r" % op)


def main():
    client = Client()
    for line in sys.stdin:
        try:
            reply = client.handle(json.loads(line))
            reply["ok"] = True
        except Exception as exc:  # reported to the test, which decides
            reply = {"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)}
        sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
