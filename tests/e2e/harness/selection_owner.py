"""Owners of the X selections (CLIPBOARD and PRIMARY) for tests of pasting.

    from selection_owner import SlowOwner, StalledOwner, request_selection
    with StalledOwner(s.display) as owner:  # takes both, never answers a request
        ...; owner.requests()               # how many came, left unanswered
    with SlowOwner(s.display, "zzz", 1.5):  # takes CLIPBOARD, answers 1.5 s late
        ...                                 # (selections=, delay 0: a live owner)
    request_selection(s.display, "CLIPBOARD")   # asks its owner, as a paste does;
                                                # True once the answer is in
    with WaylandOwner(s, "apple") as owner:      # wl-copy holding it on Wayland
        owner.stall(); ...; owner.resume()       # stopped: requests wait unanswered
    with WaylandOwner(s, "apple", paste_once=True) as owner:
        ...; owner.asked()                       # whether anyone asked for the text

StalledOwner is a client of our own (libX11 through ctypes) that takes the
selections and then reads no event at all, like a program that hangs: every
SelectionRequest waits in its queue unanswered.  Leaving the block closes its
connection, which gives the selections up.
"""
import ctypes
import os
import select
import signal
import threading
import time

from session import E2EError, wait_until

CURRENT_TIME = 0
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
XA_ATOM = 4


class _SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("request", _SelectionRequest),
                ("pad", ctypes.c_long * 24)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_ulong]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                    ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    return x11


class StalledOwner:
    SELECTIONS = (b"CLIPBOARD", b"PRIMARY")

    def __init__(self, display):
        self.display = display
        self.dpy = None
        self.asked = 0

    def __enter__(self):
        x11 = self.x11 = _xlib()
        self.dpy = x11.XOpenDisplay(self.display.encode())
        if not self.dpy:
            raise E2EError("cannot open display %s" % self.display)
        window = x11.XCreateSimpleWindow(self.dpy, x11.XDefaultRootWindow(self.dpy),
                                         0, 0, 1, 1, 0, 0, 0)
        for name in self.SELECTIONS:
            atom = x11.XInternAtom(self.dpy, name, 0)
            x11.XSetSelectionOwner(self.dpy, atom, window, CURRENT_TIME)
            x11.XSync(self.dpy, 0)
            if x11.XGetSelectionOwner(self.dpy, atom) != window:
                raise E2EError("could not take %s" % name.decode())
        return self

    def requests(self):
        """How many SelectionRequests have come so far: they are taken off the
        queue, and still never answered."""
        x11 = self.x11
        x11.XSync(self.dpy, 0)
        event = _Event()
        while x11.XPending(self.dpy):
            x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == SELECTION_REQUEST:
                self.asked += 1
        return self.asked

    def __exit__(self, *exc):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None
        return False


class SlowOwner:
    """Takes CLIPBOARD (or the selections named) and answers every request for
    TARGETS and UTF8_STRING, but only `delay` seconds after it came; other
    targets are refused as late.  `answered` holds the time of each answer."""

    def __init__(self, display, text, delay, selections=(b"CLIPBOARD",)):
        self.stalled = StalledOwner(display)
        self.stalled.SELECTIONS = selections
        self.text = text.encode("utf-8")
        self.delay = delay
        self.answered = []
        self._stop = threading.Event()

    def __enter__(self):
        self.stalled.__enter__()
        x11, dpy = self.stalled.x11, self.stalled.dpy
        self.utf8 = x11.XInternAtom(dpy, b"UTF8_STRING", 0)
        self.targets = x11.XInternAtom(dpy, b"TARGETS", 0)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self.thread.join(5)
        return self.stalled.__exit__(*exc)

    def _serve(self):
        x11, dpy = self.stalled.x11, self.stalled.dpy
        fd = x11.XConnectionNumber(dpy)
        event = _Event()
        while not self._stop.is_set():
            if not x11.XPending(dpy):
                select.select([fd], [], [], 0.05)
                continue
            x11.XNextEvent(dpy, ctypes.byref(event))
            if event.type != SELECTION_REQUEST:
                continue
            request = event.request
            time.sleep(self.delay)
            notify = _SelectionNotify(SELECTION_NOTIFY, 0, 1, dpy, request.requestor,
                                      request.selection, request.target, 0, request.time)
            if request.target == self.utf8:
                x11.XChangeProperty(dpy, request.requestor, request.property, self.utf8, 8, 0,
                                    self.text, len(self.text))
                notify.property = request.property
            elif request.target == self.targets:
                offered = (ctypes.c_ulong * 2)(self.targets, self.utf8)
                x11.XChangeProperty(dpy, request.requestor, request.property, XA_ATOM, 32, 0,
                                    ctypes.cast(offered, ctypes.c_char_p), 2)
                notify.property = request.property
            x11.XSendEvent(dpy, request.requestor, 0, 0, ctypes.byref(notify))
            x11.XFlush(dpy)
            self.answered.append(time.monotonic())


def request_selection(display, selection, timeout=2.0):
    """Asks the owner of the selection ("CLIPBOARD" or "PRIMARY") for its text
    the way a paste does, from a client of our own; returns whether an answer
    came within timeout seconds."""
    x11 = _xlib()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise E2EError("cannot open display %s" % display)
    try:
        window = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
        x11.XConvertSelection(dpy, x11.XInternAtom(dpy, selection.encode(), 0),
                              x11.XInternAtom(dpy, b"UTF8_STRING", 0),
                              x11.XInternAtom(dpy, b"PORUMIN_E2E_PASTE", 0), window,
                              CURRENT_TIME)
        x11.XFlush(dpy)
        # Staying connected until then: an answer to a window gone is an X error, which ends
        # an owner living in this process.
        fd = x11.XConnectionNumber(dpy)
        event = _Event()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not x11.XPending(dpy):
                select.select([fd], [], [], 0.02)
                continue
            x11.XNextEvent(dpy, ctypes.byref(event))
            if event.type == SELECTION_NOTIFY:
                return True
        return False
    finally:
        x11.XCloseDisplay(dpy)


class WaylandOwner:
    """wl-copy holding text in the clipboard (or with primary=True the primary
    selection) of the session's Wayland compositor, as the session user.

    stall() stops the process (SIGSTOP), like a program that hangs: the
    compositor passes each request on, and the text never comes; resume()
    lets it answer every request waiting.  Do not read the selection yourself
    while it is stalled: wl-paste would wait as long.

    With paste_once=True wl-copy answers one request and ends, so asked() can
    tell whether anyone asked for the text since it took the selection."""

    def __init__(self, s, text, primary=False, paste_once=False):
        self.s = s
        self.text = text
        self.which = ["--primary"] if primary else []
        self.once = ["--paste-once"] if paste_once else []
        self.proc = None

    def __enter__(self):
        self.proc = self.s.spawn(["wl-copy", "--foreground", *self.once, *self.which, "--",
                                  self.text], name="wl-copy")
        if self.once:
            # The offer's types come from the compositor: the text is not asked for.
            wait_until(lambda: "text/plain" in self.s.run(
                ["wl-paste", "--list-types", *self.which], check=False, timeout=5).stdout,
                5, "wl-copy to hold %r" % self.text)
        else:
            wait_until(lambda: self.s.run(["wl-paste", "--no-newline", *self.which],
                                          check=False, timeout=5).stdout == self.text,
                       5, "wl-copy to hold %r" % self.text)
        return self

    def asked(self, settle=1.0):
        """With paste_once: whether a request has come.  A stalled owner is
        resumed first and given `settle` seconds to answer one waiting."""
        self.resume()
        deadline = time.monotonic() + settle
        while self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.proc.poll() is not None

    def stall(self):
        os.kill(self.proc.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.resume()
            self.proc.terminate()
            self.proc.wait(5)
        return False
