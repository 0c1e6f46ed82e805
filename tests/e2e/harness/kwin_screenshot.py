#!/usr/bin/python3
"""Take a screenshot through KWin's org.kde.KWin.ScreenShot2 and write it as PNG.

    kwin_screenshot.py OUT.png                    the whole workspace
    kwin_screenshot.py OUT.png --area X Y W H     a rectangle in logical pixels
    kwin_screenshot.py OUT.png --window UUID      one window with its decoration

Runs as the session user (the session bus admits only its owner).  KWin checks
nothing when started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1; it writes the
raw image into a pipe and answers with its size, stride and QImage format.
"""
import argparse
import os
import sys
import threading

from gi.repository import Gio, GLib
from PIL import Image

# QImage::Format values KWin sends, as PIL raw modes (little endian, 32 bits a pixel).
QIMAGE_FORMATS = {4: "BGRX", 5: "BGRA", 6: "BGRa"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--area", nargs=4, type=int)
    parser.add_argument("--window")
    args = parser.parse_args()

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    options = {"include-cursor": GLib.Variant("b", False),
               "include-decoration": GLib.Variant("b", True),
               "native-resolution": GLib.Variant("b", True)}
    if args.window:
        method, params = "CaptureWindow", GLib.Variant("(sa{sv}h)", (args.window, options, 0))
    elif args.area:
        method, params = "CaptureArea", GLib.Variant("(iiuua{sv}h)", (*args.area, options, 0))
    else:
        method, params = "CaptureWorkspace", GLib.Variant("(a{sv}h)", (options, 0))

    data = []
    reader = threading.Thread(target=lambda: data.append(_read_all(read_end)))
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method,
            params, GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    finally:
        fds = None
    reader.join(10)
    meta = reply.unpack()[0]
    width, height, stride, fmt = meta["width"], meta["height"], meta["stride"], meta["format"]
    if fmt not in QIMAGE_FORMATS:
        sys.exit("unknown QImage format %d" % fmt)
    raw = data[0]
    if len(raw) < stride * height:
        sys.exit("short image: %d bytes for %d×%d" % (len(raw), width, height))
    image = Image.frombuffer("RGBA", (width, height), raw, "raw", QIMAGE_FORMATS[fmt], stride, 1)
    image.convert("RGB").save(args.out)
    print("%d %d %s" % (width, height, meta.get("scale", 1)))


def _read_all(fd):
    chunks = []
    with os.fdopen(fd, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


if __name__ == "__main__":
    main()
