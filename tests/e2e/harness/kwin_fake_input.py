"""Keys and pointer for KWin through its org_kde_kwin_fake_input protocol, spoken
straight over the compositor's Wayland socket (the protocol needs no file
descriptors, so a few dozen lines of wire format replace a compiled client).

    with FakeInput("/run/user/…/kwin-e2e") as fake:
        fake.key(KEYCODES["F1"], True); fake.key(KEYCODES["F1"], False); fake.sync()
        fake.move_to(120, 40); fake.button(BTN_LEFT, True); fake.button(BTN_LEFT, False)

KWin honours the requests only when it runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
The request numbers come from the protocol description that plasma-wayland-protocols
installs, so a reordered protocol shows up as an error here rather than as wrong keys.
Codes are Linux evdev codes (KEY_*, BTN_*), which KWin maps through its own keymap
(us unless configured otherwise).
"""
import socket
import struct
import sys
import xml.etree.ElementTree as ET

PROTOCOL_XML = "/usr/share/plasma-wayland-protocols/fake-input.xml"
INTERFACE = "org_kde_kwin_fake_input"

# wl_display (object 1): sync = 0, get_registry = 1; events error = 0, delete_id = 1.
# wl_registry: bind = 0; event global = 0.  wl_callback: event done = 0.
_DISPLAY_SYNC, _DISPLAY_GET_REGISTRY = 0, 1
_REGISTRY_BIND = 0

BTN_LEFT = 0x110

# evdev codes of the keys the tests use, by X keysym name; SHIFTED needs shift on a us keymap.
KEYCODES = {
    "Escape": 1, "BackSpace": 14, "Tab": 15, "Return": 28, "space": 57,
    "Shift_L": 42, "Control_L": 29, "Alt_L": 56, "Super_L": 125,
    "minus": 12, "equal": 13, "bracketleft": 26, "bracketright": 27, "semicolon": 39,
    "apostrophe": 40, "grave": 41, "backslash": 43, "comma": 51, "period": 52, "slash": 53,
    "KP_Enter": 96, "Home": 102, "Up": 103, "Left": 105, "Right": 106, "End": 107,
    "Down": 108, "Delete": 111,
}
KEYCODES.update({"F%d" % n: 58 + n for n in range(1, 11)})
KEYCODES.update({"F11": 87, "F12": 88})
KEYCODES.update(zip("1234567890", range(2, 12)))
for _row, _first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    KEYCODES.update({ch: _first + i for i, ch in enumerate(_row)})
MODIFIERS = {"shift": "Shift_L", "ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L",
             "super": "Super_L"}
# Characters typed with shift held, and the unshifted key that carries them.
SHIFTED = dict(zip('!@#$%^&*()_+{}:"~|<>?', "1234567890-=[];'`\\,./"))
SHIFTED.update({ch.upper(): ch for ch in "abcdefghijklmnopqrstuvwxyz"})
CHARACTERS = {" ": "space", "-": "minus", "=": "equal", "[": "bracketleft",
              "]": "bracketright", ";": "semicolon", "'": "apostrophe", "`": "grave",
              "\\": "backslash", ",": "comma", ".": "period", "/": "slash"}


def keys_for_char(ch):
    """(needs shift, keysym name) for one printable ASCII character."""
    if ch in SHIFTED:
        return True, CHARACTERS.get(SHIFTED[ch], SHIFTED[ch])
    name = CHARACTERS.get(ch, ch)
    if name not in KEYCODES:
        raise ValueError("no key for %r on a us keymap" % ch)
    return False, name


def request_numbers(path=PROTOCOL_XML, interface=INTERFACE):
    """{request name: (opcode, version it came in)} and the interface's version."""
    root = ET.parse(path).getroot()
    for node in root.iter("interface"):
        if node.get("name") == interface:
            return {req.get("name"): (i, int(req.get("since", "1")))
                    for i, req in enumerate(node.findall("request"))}, int(node.get("version"))
    raise ValueError("%s does not describe %s" % (path, interface))


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def _fixed(value):
    return struct.pack("<i", int(round(value * 256)))


class FakeInputError(RuntimeError):
    pass


class FakeInput:
    """One client connection holding one fake input device for its whole life."""

    def __init__(self, socket_path, application="porumin e2e", reason="end-to-end tests"):
        self.requests, max_version = request_numbers()
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(socket_path)
        self._next_id = 2
        self._buffer = b""
        self.registry = self._new_id()
        self._send(1, _DISPLAY_GET_REGISTRY, struct.pack("<I", self.registry))
        globals_ = {}
        self._roundtrip(on_event=lambda obj, op, body: self._global(obj, op, body, globals_))
        if INTERFACE not in globals_:
            raise FakeInputError("the compositor offers no %s (globals: %s)"
                                 % (INTERFACE, ", ".join(sorted(globals_))))
        name, version = globals_[INTERFACE]
        self.version = min(version, max_version)
        if self.version < self.requests["keyboard_key"][1]:
            raise FakeInputError("%s version %d has no keyboard_key" % (INTERFACE, version))
        self.fake = self._new_id()
        self._send(self.registry, _REGISTRY_BIND,
                   struct.pack("<I", name) + _string(INTERFACE)
                   + struct.pack("<II", self.version, self.fake))
        self._request("authenticate", _string(application) + _string(reason))
        self.sync()

    def _global(self, obj, opcode, body, found):
        if obj == self.registry and opcode == 0:
            name, length = struct.unpack_from("<II", body)
            interface = body[8:8 + length - 1].decode()
            version, = struct.unpack_from("<I", body, 8 + length + (-length % 4))
            found[interface] = (name, version)

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def _send(self, obj, opcode, args=b""):
        size = 8 + len(args)
        self.sock.sendall(struct.pack("<II", obj, (size << 16) | opcode) + args)

    def _request(self, name, args=b""):
        self._send(self.fake, self.requests[name][0], args)

    def _read_event(self):
        while len(self._buffer) < 8 or len(self._buffer) < (
                struct.unpack_from("<I", self._buffer, 4)[0] >> 16):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise FakeInputError("the compositor closed the connection")
            self._buffer += chunk
        obj, word = struct.unpack_from("<II", self._buffer)
        size = word >> 16
        body, self._buffer = self._buffer[8:size], self._buffer[size:]
        return obj, word & 0xFFFF, body

    def _roundtrip(self, on_event=None):
        callback = self._new_id()
        self._send(1, _DISPLAY_SYNC, struct.pack("<I", callback))
        while True:
            obj, opcode, body = self._read_event()
            if obj == 1 and opcode == 0:
                _, code, length = struct.unpack_from("<III", body)
                raise FakeInputError("protocol error %d: %s"
                                     % (code, body[12:12 + length - 1].decode(errors="replace")))
            if obj == callback:
                return
            if on_event:
                on_event(obj, opcode, body)

    def sync(self):
        """Return once the compositor has handled every request sent so far."""
        self._roundtrip()

    def key(self, code, pressed):
        self._request("keyboard_key", struct.pack("<II", code, 1 if pressed else 0))

    def move_to(self, x, y):
        self._request("pointer_motion_absolute", _fixed(x) + _fixed(y))

    def button(self, code, pressed):
        self._request("button", struct.pack("<II", code, 1 if pressed else 0))

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class FakeInputProcess:
    """FakeInput in a helper process of its own, for a test process of another
    user: KWin grants its restricted protocols only to a client whose executable
    it can read in /proc, which it cannot for a process of root's.

    spawn(argv, stdin=, stdout=, ...) starts argv as the compositor's user; script
    is a copy of this file that the user can read.  The methods are FakeInput's."""

    def __init__(self, spawn, python, script, socket_path):
        import subprocess
        self.proc = spawn([python, "-u", script, socket_path],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self._expect("ready")

    def _expect(self, what):
        line = self.proc.stdout.readline().strip()
        if line != what:
            raise FakeInputError("the fake-input helper said %r, not %r" % (line, what))

    def _send(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")

    def key(self, code, pressed):
        self._send("key", code, int(pressed))

    def move_to(self, x, y):
        self._send("move", x, y)

    def button(self, code, pressed):
        self._send("button", code, int(pressed))

    def sync(self):
        self._send("sync")
        self.proc.stdin.flush()
        self._expect("ok")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(2)


def serve(socket_path):
    """Read requests from stdin, one a line: key CODE 0|1, button CODE 0|1,
    move X Y, sync (answered with "ok" once KWin has handled everything)."""
    with FakeInput(socket_path) as fake:
        print("ready", flush=True)
        for line in sys.stdin:
            word, *args = line.split()
            if word == "key":
                fake.key(int(args[0]), args[1] == "1")
            elif word == "button":
                fake.button(int(args[0]), args[1] == "1")
            elif word == "move":
                fake.move_to(float(args[0]), float(args[1]))
            elif word == "sync":
                fake.sync()
                print("ok", flush=True)


if __name__ == "__main__":
    serve(sys.argv[1])
