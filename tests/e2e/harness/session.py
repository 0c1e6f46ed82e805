"""End-to-end session for driving a Qt Widgets program under a private X server.

    from session import E2ESession
    with E2ESession(ime=True, sound=True, scale=1) as s:
        s.launch(["/path/to/program"], wait_window="title")
        s.type_romaji("neko")
        assert s.wait_text("ねこ", role="text", name="入力") == "ねこ"

What a session starts (each as the session user, each tracked by process id):
  Xvfb (-displayfd picks a free display), a session D-Bus, the AT-SPI bus
  launcher (its registry daemon is bus-activated), an AT-SPI reader helper,
  and on request ibus-daemon with Mozc (ime=True) and PulseAudio with a null
  sink (sound=True).  The session user is root unless user=True; ime=True
  needs user=True because mozc_server refuses to run as root.

On exit every process the session started is ended by pid, and nothing
else: first those it spawned directly, then their descendants (found by
parent and by the process session each spawned one leads, so an orphan is
found too) and any process whose environment carries the session's marker
variable (bus-activated and daemonised helpers).  The session's temporary
folder (HOME, XDG dirs, sockets) is removed.
"""
import ctypes
import fcntl
import json
import os
import pwd
import re
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

import sound
from desktop import Desktop

HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))
E2E_USER = "porumin-e2e"
MARKER_VAR = "PORUMIN_E2E_SESSION"
USER_LOCK = "/tmp/porumin-e2e-user.lock"
# Held by each session for as long as it runs, named after its marker: a marked process whose
# run lock is free belongs to a run that is gone.
RUN_LOCK = "/tmp/porumin-e2e-run-%s.lock"
PYTHON = "/usr/bin/python3"

MOZC_IBUS_CONFIG = """\
engines {
  name : "mozc-jp"
  longname : "Mozc"
  layout : "default"
  layout_variant : ""
  layout_option : ""
  rank : 80
}
active_on_launch: True
"""

# Mozc's own settings (config1.db, a serialized mozc.config.Config): history_learning_level
# (field 50, a varint) NO_HISTORY (2).  A committed candidate then never moves up, so each
# reading needs the same number of spaces however often it was converted before.
MOZC_CONFIG = b"\x90\x03\x02"   # the key (50 << 3 | 0) as a varint, then the value


class E2EError(RuntimeError):
    pass


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the child between fork and exec (after the uid change): if the
    test process dies without cleaning up, the kernel ends this child too."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def wait_until(pred, timeout, what, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def _proc_alive(pid):
    """True while pid exists and is not a zombie (pid 1 here may not reap)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] not in ("Z", "X")


def _end_pids(pids, grace=2.0):
    """SIGTERM each pid, SIGKILL whatever is still alive after grace seconds."""
    pids = [p for p in dict.fromkeys(pids) if p and p != os.getpid()]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(_proc_alive(p) for p in pids):
        time.sleep(0.02)
    for pid in pids:
        if _proc_alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def _session_token(pid):
    """The session marker in a process's environment, or None."""
    prefix = ("%s=" % MARKER_VAR).encode()
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            for var in f.read().split(b"\0"):
                if var.startswith(prefix):
                    return var[len(prefix):].decode()
    except OSError:
        pass
    return None


def _pids_with_marker(token, uid=None):
    """Live processes started by the session token (any session if None),
    optionally only those of uid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if uid is not None and os.stat("/proc/" + entry).st_uid != uid:
                continue
        except OSError:
            continue
        tok = _session_token(pid)
        if tok is not None and (token is None or tok == token) and _proc_alive(pid):
            found.append(pid)
    return found


def _run_gone(token):
    """Whether the run that marked its processes with token has ended: its run
    lock exists here and nobody holds it.  A marker without a lock file here
    belongs to a run under another /tmp (a Debian root beside this system,
    whose users may share a uid with ours) and is never taken for gone."""
    path = RUN_LOCK % token
    try:
        fd = os.open(path, os.O_RDWR)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    finally:
        os.close(fd)
    return True


def _leftovers(uid):
    """Marked processes of uid whose run is gone, and the tokens of those runs."""
    tokens, pids = set(), []
    for pid in _pids_with_marker(None, uid=uid):
        token = _session_token(pid)
        if token and re.fullmatch(r"[0-9a-f]+", token) and _run_gone(token):
            tokens.add(token)
            pids.append(pid)
    return pids, tokens


def _stat(pid):
    """The fields of /proc/PID/stat after the command name (state, parent,
    process group, session, ...), or None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def _descendants(roots):
    """Live processes below the given ones, each as (pid, start time): their
    children and theirs, and whatever still belongs to a process session one of
    them leads (each is spawned into a session of its own), which finds those
    whose parent ended."""
    roots = set(roots)
    parent, session, started = {}, {}, {}
    for entry in os.listdir("/proc"):
        fields = _stat(int(entry)) if entry.isdigit() else None
        if fields and fields[0] not in ("Z", "X"):
            pid = int(entry)
            parent[pid], session[pid], started[pid] = int(fields[1]), int(fields[3]), fields[19]
    found = roots | {pid for pid, sid in session.items() if sid in roots}
    below = set(found)
    while below:
        below = {pid for pid, ppid in parent.items() if ppid in below and pid not in found}
        found |= below
    return [(pid, started[pid]) for pid in sorted(found - roots - {os.getpid()})]


def _still_running(processes):
    """Those of the (pid, start time) pairs whose process lives on, not a later
    one that took its process id."""
    return [pid for pid, started in processes if (_stat(pid) or [None] * 20)[19] == started]


def ensure_user(name=E2E_USER):
    """Create the unprivileged session user if missing; return its passwd entry."""
    try:
        return pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name],
                       check=True)
        return pwd.getpwnam(name)


class E2ESession:
    """One private desktop-less session; see the module docstring.

    user    run everything as the unprivileged E2E_USER (default: same as ime)
    ime     ibus-daemon with Mozc in hiragana mode; the program gets QT_IM_MODULE=ibus
    input_method  another input_methods object instead (e.g. Fcitx5()); it is s.im
    sound   PulseAudio with a null sink, X bell routed to it; PULSE_SERVER is set
    scale   Qt device pixel ratio; scale_via "env" sets QT_SCALE_FACTOR, "xft"
            publishes Xft.dpi = 96 * scale in the X resources (as a desktop does)
    screen  Xvfb screen size in pixels
    """

    def __init__(self, user=None, ime=False, sound=False, scale=1, scale_via="env",
                 screen=(1280, 1024), keep_tmp=False, verbose=False, input_method=None):
        if scale_via not in ("env", "xft"):
            raise ValueError("scale_via is 'env' or 'xft'")
        self.scale_via = scale_via
        if ime and input_method is None:
            from input_methods import Ibus
            input_method = Ibus()
        self.im = input_method
        ime = input_method is not None
        if user is None:
            user = ime
        if ime and not user:
            raise ValueError("an input method needs user=True: mozc_server refuses to run as root")
        self.user, self.ime, self.sound, self.scale = user, ime, sound, scale
        self.screen = screen
        self.keep_tmp = keep_tmp
        self.verbose = verbose
        self.token = secrets.token_hex(8)
        self.tmp = None
        self.display = None
        self.env = {}
        self.timings = {}
        self._procs = []  # (name, Popen)
        self._lock_fd = None
        self._run_lock_fd = None
        self._reader = None
        self._uid = self._gid = 0
        self.pulse_server = None

    # ------------------------------------------------------------------ setup
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _log(self, msg):
        if self.verbose:
            print("[e2e] " + msg, flush=True)

    def _mark(self, what, t0):
        self.timings[what] = round(time.monotonic() - t0, 3)

    def start(self):
        t_all = time.monotonic()
        self._run_lock_fd = os.open(RUN_LOCK % self.token, os.O_CREAT | os.O_RDWR, 0o600)
        fcntl.flock(self._run_lock_fd, fcntl.LOCK_EX)
        if self.user:
            self._lock_fd = os.open(USER_LOCK, os.O_CREAT | os.O_RDWR, 0o600)
            fcntl.flock(self._lock_fd, fcntl.LOCK_EX)
            pw = ensure_user()
            self._uid, self._gid = pw.pw_uid, pw.pw_gid
            # A marked process of this user whose run lock nobody holds is a leftover
            # of a test process that died (e.g. a detached mozc_server); end those,
            # and nothing else of the user: other runs may share its uid.
            pids, tokens = _leftovers(self._uid)
            _end_pids(pids)
            for token in tokens:
                try:
                    os.unlink(RUN_LOCK % token)
                except OSError:
                    pass
        if not os.path.isdir("/tmp/.X11-unix"):
            # Xvfb running as a plain user cannot create it.
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        self.tmp = tempfile.mkdtemp(prefix="porumin-e2e-", dir="/tmp")
        os.chmod(self.tmp, 0o755)
        home = os.path.join(self.tmp, "home")
        dirs = {"HOME": home,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_RUNTIME_DIR": os.path.join(self.tmp, "run")}
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        os.makedirs(os.path.join(dirs["XDG_CONFIG_HOME"], "mozc"))
        with open(os.path.join(dirs["XDG_CONFIG_HOME"], "mozc", "config1.db"), "wb") as f:
            f.write(MOZC_CONFIG)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        for root, subdirs, files in os.walk(self.tmp):
            for n in [root] + [os.path.join(root, x) for x in subdirs + files]:
                os.chown(n, self._uid, self._gid)
        # The reader helper must be readable by the session user.
        self._reader_path = os.path.join(self.tmp, "atspi_reader.py")
        shutil.copy(os.path.join(HARNESS_DIR, "atspi_reader.py"), self._reader_path)
        os.chmod(self._reader_path, 0o644)

        self.env = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            "USER": E2E_USER if self.user else "root",
            "LOGNAME": E2E_USER if self.user else "root",
            MARKER_VAR: self.token,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_QPA_PLATFORM": "xcb",
            **dirs,
        }
        if self.scale != 1 and self.scale_via == "env":
            self.env["QT_SCALE_FACTOR"] = str(self.scale)

        t0 = time.monotonic()
        self._start_x()
        self._mark("xvfb", t0)
        t0 = time.monotonic()
        self._start_dbus()
        self._start_atspi()
        self._mark("dbus+atspi", t0)
        if self.sound:
            t0 = time.monotonic()
            sound.start_pulse(self)
            self._mark("pulseaudio", t0)
        if self.im is not None:
            t0 = time.monotonic()
            self._start_input_method()
            self._mark("%s+mozc" % self.im.name, t0)
        self._mark("start", t_all)
        self._log("session up: %s" % self.timings)

    def spawn(self, argv, name=None, env_extra=None, as_user=True, **kw):
        """Start argv in the session env (as the session user); track its pid."""
        env = dict(self.env)
        env.update(env_extra or {})
        log = open(os.path.join(self.tmp, "%s.log" % (name or os.path.basename(argv[0]))), "ab")
        kw.setdefault("stdout", log)
        kw.setdefault("stderr", log)
        kw.setdefault("stdin", subprocess.DEVNULL)
        if as_user and self.user:
            kw.update(user=self._uid, group=self._gid, extra_groups=[])
        proc = subprocess.Popen(argv, env=env, cwd=kw.pop("cwd", self.env["HOME"]),
                                start_new_session=True, preexec_fn=_die_with_parent, **kw)
        log.close()
        self._procs.append((name or argv[0], proc))
        return proc

    def run(self, argv, as_user=True, check=True, timeout=30, env_extra=None):
        """Run argv to completion in the session env; return CompletedProcess."""
        env = dict(self.env)
        env.update(env_extra or {})
        kw = {}
        if as_user and self.user:
            kw.update(user=self._uid, group=self._gid, extra_groups=[])
        res = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout,
                             stdin=subprocess.DEVNULL, cwd=self.env["HOME"], **kw)
        if check and res.returncode != 0:
            raise E2EError("%s exited %d: %s%s" % (argv, res.returncode, res.stdout, res.stderr))
        return res

    def _start_x(self):
        r, w = os.pipe()
        os.set_inheritable(w, True)
        width, height = self.screen
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                    "-nolisten", "tcp", "-noreset"], name="Xvfb", pass_fds=(w,))
        os.close(w)
        buf = b""
        deadline = time.monotonic() + 10
        while not buf.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 32)
            if not chunk:
                break
            buf += chunk
        os.close(r)
        if not buf.strip().isdigit():
            raise E2EError("Xvfb did not report a display: %r (see %s/Xvfb.log)" % (buf, self.tmp))
        self.display = ":" + buf.strip().decode()
        self.env["DISPLAY"] = self.display
        wait_until(lambda: self.run(["xdpyinfo"], check=False, as_user=False).returncode == 0,
                    10, "Xvfb on %s to accept connections" % self.display)
        if self.scale != 1 and self.scale_via == "xft":
            # What xrdb would do, without needing it: Qt reads Xft.dpi from here.
            self.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                      "RESOURCE_MANAGER", "Xft.dpi:\t%d\n" % round(96 * self.scale)],
                     as_user=False)

    def _start_dbus(self):
        bus = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--address=unix:path=" + bus], name="dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        wait_until(lambda: os.path.exists(bus), 10, "session D-Bus socket")

    def _name_has_owner(self, name):
        res = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:" + name], check=False)
        return res.returncode == 0 and "boolean true" in res.stdout

    def _start_atspi(self):
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   name="at-spi-bus-launcher")
        wait_until(lambda: self._name_has_owner("org.a11y.Bus"), 10, "org.a11y.Bus")
        self._reader = self.spawn([PYTHON, "-u", self._reader_path], name="atspi-reader",
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  encoding="utf-8", bufsize=1)

    def _start_input_method(self):
        if self.im.name == "ibus":
            self._start_ibus()
        else:
            self.im.start(self)

    def _start_ibus(self):
        self.im.start(self)

    def set_engine(self, name, timeout=5):
        """Switch the input method's engine for all input contexts: s.im.kana
        ("mozc-jp", "mozc": Mozc in hiragana) or s.im.ascii ("xkb:us::eng",
        "keyboard-us": plain ASCII, input method off)."""
        self.im.set_engine(self, name, timeout)

    # --------------------------------------------------------------- programs
    def stage(self, path):
        """Copy a file (e.g. the program binary) into the session folder, readable
        and executable by the session user; return the copy's path.  For
        user=True when the original's folders are closed to other users."""
        dest = os.path.join(self.tmp, "staged", os.path.basename(path))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy2(path, dest)
        os.chmod(dest, 0o755)
        return dest

    def launch(self, argv, env_extra=None, wait_window=None, focus=True, timeout=15, name=None):
        """Start the program under test; optionally wait for its window (a title
        regex) and give it keyboard focus.  Returns the Popen."""
        if (self.user and "/" in argv[0]
                and self.run(["test", "-x", argv[0]], check=False).returncode != 0):
            raise E2EError("%s is not executable by %s; see stage()" % (argv[0], E2E_USER))
        proc = self.spawn(list(argv), name=name or os.path.basename(argv[0]), env_extra=env_extra)
        if wait_window:
            wid = self.wait_window(wait_window, timeout, proc=proc)
            if focus:
                self.focus(wid)
        return proc

    def xdotool(self, *args, check=True):
        return self.run(["xdotool", *args], as_user=False, check=check).stdout

    def wait_window(self, title, timeout=15, proc=None):
        """Wait for a mapped window whose name matches the regex title; return its id."""
        def found():
            if proc is not None and proc.poll() is not None:
                raise E2EError("program exited with %s before showing %r" % (proc.returncode, title))
            out = self.xdotool("search", "--onlyvisible", "--name", title, check=False)
            ids = out.split()
            return ids[0] if ids else None
        return wait_until(found, timeout, "window %r" % title, interval=0.05)

    def focus(self, window):
        """Give keyboard focus to a window (id or title).  There is no window
        manager, so windowactivate cannot work; XSetInputFocus does."""
        wid = window if str(window).isdigit() else self.wait_window(window)
        self.xdotool("windowfocus", "--sync", str(wid))
        return wid

    def window_geometry(self, title):
        """(x, y, width, height) in screen pixels of the window named title."""
        wid = self.wait_window(title)
        out = self.run(["xwininfo", "-id", str(wid)], as_user=False).stdout
        vals = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(key), out, re.M)
            vals[key] = int(m.group(1))
        return (vals["Absolute upper-left X"], vals["Absolute upper-left Y"],
                vals["Width"], vals["Height"])

    # ------------------------------------------------------------------ input
    def key(self, *keys, delay=12):
        """Press key combos by X keysym name, e.g. key("F1"), key("shift+F1", "Return")."""
        self.xdotool("key", "--delay", str(delay), *keys)

    def type_text(self, text, delay=20):
        """Type ASCII text as real key events.  Kana and kanji go through the
        input method (type_romaji); xdotool's temporary keymap changes race
        with Qt, so non-ASCII is refused here."""
        if not text.isascii():
            raise ValueError("type_text is for ASCII; use type_romaji with ime=True")
        self.xdotool("type", "--delay", str(delay), "--", text)

    def type_romaji(self, romaji, commit=True, delay=30):
        """Type romaji into the focused widget through ibus+Mozc; Return commits
        the hiragana.  Use commit=False then convert_and_commit() for kanji."""
        if not self.ime:
            raise E2EError("type_romaji needs E2ESession(ime=True)")
        self.type_text(romaji, delay=delay)
        if commit:
            self.key("Return")

    def convert_and_commit(self):
        """Space converts the Mozc preedit to its first candidate, Return commits."""
        self.key("space")
        self.key("Return")

    def to_screen(self, extents):
        """AT-SPI extents (Qt 6.4 reports device-independent pixels) as
        (x, y, w, h) in screen pixels for this session's scale."""
        return tuple(int(round(v * self.scale)) for v in extents)

    def click(self, button=1, **crit):
        """Click the centre of the widget matching crit (see find)."""
        x, y, w, h = self.to_screen(self.find_one(**crit)["extents"])
        self.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                     "click", str(button))

    def x_bell(self, percent=100):
        """Ring the X bell from a tiny client of our own (XkbBell via libX11)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XBell.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise E2EError("cannot open display %s" % self.display)
        x11.XBell(dpy, percent)
        x11.XSync(dpy, 0)
        x11.XCloseDisplay(dpy)

    # ---------------------------------------------------- accessibility reads
    def _ask(self, req):
        if self._reader is None or self._reader.poll() is not None:
            raise E2EError("AT-SPI reader is not running (see %s/atspi-reader.log)" % self.tmp)
        self._reader.stdin.write(json.dumps(req, ensure_ascii=False) + "\n")
        self._reader.stdin.flush()
        line = self._reader.stdout.readline()
        if not line:
            raise E2EError("AT-SPI reader died (see %s/atspi-reader.log)" % self.tmp)
        reply = json.loads(line)
        if not reply.get("ok"):
            raise E2EError("AT-SPI reader: %s" % reply.get("error"))
        return reply

    def find(self, **crit):
        """All accessible objects matching crit, as dicts.

        crit keys: role ("label", "text", "push button", "filler", "frame", ...),
        name, description, app (exact); name_re, description_re (regex);
        states (list that must all be present, e.g. ["showing"]).
        Qt 6.4 reports a QLabel's text as its name unless accessibleName is set,
        and does not export objectName; tell labels apart by description.
        """
        return self._ask({"op": "find", "crit": crit})["nodes"]

    def _find_reuse(self, crit):
        return self._ask({"op": "find", "crit": crit, "reuse": True})["nodes"]

    def find_one(self, timeout=5.0, **crit):
        """The single object matching crit, waiting up to timeout for it to appear."""
        nodes = []

        def one():
            nodes[:] = self.find(**crit)
            return len(nodes) == 1
        try:
            wait_until(one, timeout, "one accessible object matching %r" % crit)
        except E2EError as exc:
            raise E2EError("%s; found %d\n%s" % (exc, len(nodes), self.dump_tree())) from None
        return nodes[0]

    def read_text(self, timeout=5.0, **crit):
        """The text shown by the object matching crit: the Text interface
        content for editable/text widgets, otherwise the accessible name."""
        node = self.find_one(timeout=timeout, **crit)
        return node["text"] if node["text"] is not None else node["name"]

    def wait_text(self, predicate, timeout=5.0, **crit):
        """Poll read_text(**crit) until predicate(text) holds (a string means
        equality); return the text.  Raises E2EError with the last value."""
        check = (lambda t: t == predicate) if isinstance(predicate, str) else predicate
        deadline = time.monotonic() + timeout
        last = None
        while True:
            nodes = self._find_reuse(crit)
            if len(nodes) == 1:
                n = nodes[0]
                last = n["text"] if n["text"] is not None else n["name"]
                if check(last):
                    return last
            if time.monotonic() > deadline:
                raise E2EError("text of %r never satisfied %r; last %r\n%s"
                               % (crit, predicate, last, self.dump_tree()))
            time.sleep(0.005)

    def dump_tree(self):
        try:
            return self._ask({"op": "dump"})["tree"]
        except E2EError as exc:
            return "(no tree: %s)" % exc

    # ------------------------------------------------------- screen and sound
    def screenshot(self, path, window=None):
        """PNG of the whole screen, or of one window (id or title regex)."""
        target = "root"
        if window is not None:
            target = str(window) if str(window).isdigit() else self.wait_window(window)
        self.run(["import", "-window", target, path], as_user=False)
        return path

    def start_recording(self, path, sink=None):
        """Record a null sink (the session's own by default) into a WAV file; returns once
        samples flow."""
        if not self.sound:
            raise E2EError("start_recording needs E2ESession(sound=True)")
        rec = sound.Recording(self, path, sink)
        self._procs.append(("parec", rec.proc))
        return rec

    def play(self, wav):
        """paplay a file into the null sink (as the session user); waits for it."""
        if self.user:
            os.chmod(wav, 0o644)
        self.run(["paplay", wav])

    # ---------------------------------------------------------------- cleanup
    def close(self):
        if self._reader is not None and self._reader.poll() is None:
            try:
                self._reader.stdin.close()
            except OSError:
                pass
        # Found before anything ends, while the children still have their parents; only below
        # those not reaped yet, whose process ids no other process can have taken.
        below = _descendants([p.pid for _, p in self._procs if p.returncode is None])
        # Programs first (newest first), then the services they talk to.
        _end_pids([p.pid for _, p in reversed(self._procs) if p.poll() is None])
        for _, p in self._procs:
            try:
                p.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
            for stream in (p.stdin, p.stdout, p.stderr):
                if stream:
                    try:
                        stream.close()
                    except OSError:
                        pass
        self._procs.clear()
        _end_pids(_still_running(below) + _pids_with_marker(self.token))
        if self.tmp and not self.keep_tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
        if self._lock_fd is not None:
            os.close(self._lock_fd)
            self._lock_fd = None
        if self._run_lock_fd is not None:
            os.unlink(RUN_LOCK % self.token)
            os.close(self._run_lock_fd)
            self._run_lock_fd = None


class XvfbSession(E2ESession, Desktop):
    """E2ESession as a desktop.Desktop: Xvfb with no window manager ("xvfb").
    Nothing raises a window but the program itself, and focus() only gives the
    keyboard focus; windows() reads the X stacking order and focus."""
    name = "xvfb"
    platforms = ("xcb",)
    platform = "xcb"
    program = None

    def use_platform(self, platform):
        if platform != "xcb":
            raise ValueError("Xvfb serves X11 programs only, not %r" % platform)

    def version(self):
        return ""

    def launch(self, argv, **kw):
        self.program = super().launch(argv, **kw)
        return self.program

    def windows(self):
        from desktop import Window
        focused = self.xdotool("getwindowfocus", check=False).strip()
        tree = self.run(["xwininfo", "-root", "-children"], as_user=False).stdout
        # The root's children, bottom of the stack first.
        ids = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", tree, re.M)]
        shown = set(int(v) for v in
                    self.xdotool("search", "--onlyvisible", "--name", ".", check=False).split())
        found = []
        for index, wid in enumerate(ids):
            if wid not in shown:
                continue
            title = self.xdotool("getwindowname", str(wid), check=False).strip()
            pid = self.xdotool("getwindowpid", str(wid), check=False).strip()
            out = self.run(["xwininfo", "-id", str(wid)], as_user=False, check=False).stdout
            geometry = []
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(key), out, re.M)
                geometry.append(int(m.group(1)) if m else 0)
            found.append(Window(id=wid, title=title, pid=int(pid) if pid.isdigit() else 0,
                                x11=wid, frame=tuple(geometry), client=tuple(geometry),
                                active=str(wid) == focused, minimized=False, stacking=index,
                                decorated=False, buttons=[]))
        return found

    def window_visible(self, title):
        return bool(self.xdotool("search", "--onlyvisible", "--name", title, check=False).split())

    def active_title(self):
        return self.xdotool("getwindowfocus", "getwindowname", check=False).strip() or None
