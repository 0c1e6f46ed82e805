"""The input methods a session can run for its programs, each an
`desktop.InputMethod` that a session holds as `s.im`: ibus with Mozc
(`Ibus`) and fcitx5 with Mozc (`Fcitx5`).  A desktop that starts the input
method itself (KWin's --inputmethod, gnome-shell's ibus) gets the same object
and only waits for it.

    s = E2ESession(input_method=Fcitx5(preedit_in_app=False))
    s = KWinSession()                    # Fcitx5(by_desktop=True)
    s.set_engine(s.im.kana)              # "mozc-jp" or "mozc"

Mozc's own settings (history learning off) are the session's, for both.
"""
import os

from session import MOZC_IBUS_CONFIG, E2EError, wait_until

FCITX5_PROFILE = """\
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
"""

FCITX5_CONFIG = """\
[Behavior]
ActiveByDefault=True
ShareInputState=All
PreeditEnabledByDefault=%s
ShowInputMethodInformation=False
"""

FCITX5_ADDONS = "dbus,dbusfrontend,keyboard,xcb,mozc"


def write_config(s, folder, name, text):
    """A file in the session user's XDG_CONFIG_HOME/folder, owned by that user."""
    folder = os.path.join(s.env["XDG_CONFIG_HOME"], folder)
    os.makedirs(folder, exist_ok=True)
    os.chown(folder, s._uid, s._gid)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chown(path, s._uid, s._gid)
    return path


class Ibus:
    """ibus-daemon on a private address with Mozc, which starts in hiragana
    (no panel, no config daemon, no emoji extension)."""
    name, ascii, kana = "ibus", "xkb:us::eng", "mozc-jp"

    def start(self, s):
        write_config(s, "mozc", "ibus_config.textproto", MOZC_IBUS_CONFIG)
        address = "unix:path=" + os.path.join(s.env["XDG_RUNTIME_DIR"], "ibus")
        env = {"IBUS_ADDRESS": address, "QT_IM_MODULE": "ibus", "GTK_IM_MODULE": "ibus",
               "XMODIFIERS": "@im=ibus"}
        s.env.update(env)
        # ibus-daemon ends when its parent does; the test process is its parent.
        s.spawn(["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                 "--config=disable", "--address=" + address, "--cache=refresh"],
                name="ibus-daemon")
        self.set_engine(s, self.kana, timeout=20)
        return env

    def set_engine(self, s, engine, timeout=5):
        def switched():
            # `ibus engine NAME` exits 1 even when it worked; ask again.
            s.run(["ibus", "engine", engine], check=False)
            return s.run(["ibus", "engine"], check=False).stdout.strip() == engine
        wait_until(switched, timeout, "ibus to switch to %s" % engine, interval=0.1)


class Fcitx5:
    """fcitx5 with Mozc, active by default, from a profile whose one group
    holds keyboard-us and Mozc, with no user interface of its own.

    preedit_in_app  fcitx5's "Show preedit in application" (PreeditEnabledByDefault)
    by_desktop      the desktop starts fcitx5 (KWin's --inputmethod); start() writes
                    the profile (call write_profile() before the desktop starts) and
                    waits for it
    """
    name, ascii, kana = "fcitx5", "keyboard-us", "mozc"

    def __init__(self, preedit_in_app=True, by_desktop=False, addons=FCITX5_ADDONS):
        self.preedit_in_app = preedit_in_app
        self.by_desktop = by_desktop
        self.addons = addons

    def command(self):
        return ["fcitx5", "--disable=all", "--enable=" + self.addons]

    def write_profile(self, s):
        write_config(s, "fcitx5", "profile", FCITX5_PROFILE)
        write_config(s, "fcitx5", "config", FCITX5_CONFIG % self.preedit_in_app)

    def start(self, s):
        env = {"QT_IM_MODULE": "fcitx", "GTK_IM_MODULE": "fcitx", "XMODIFIERS": "@im=fcitx"}
        s.env.update(env)
        proc = None
        if not self.by_desktop:
            self.write_profile(s)
            proc = s.spawn(self.command(), name="fcitx5")

        def up():
            if proc is not None and proc.poll() is not None:
                raise E2EError("fcitx5 exited with %s (see %s/fcitx5.log)"
                               % (proc.returncode, s.tmp))
            return s._name_has_owner("org.fcitx.Fcitx5")
        wait_until(up, 20, "fcitx5 on the session bus", interval=0.05)
        wait_until(lambda: s.run(["fcitx5-remote", "-n"], check=False).stdout.strip()
                   == "mozc", 20, "fcitx5 to load Mozc", interval=0.1)
        return env

    def set_engine(self, s, engine, timeout=5):
        def switched():
            s.run(["fcitx5-remote", "-s", engine], check=False)
            return s.run(["fcitx5-remote", "-n"], check=False).stdout.strip() == engine
        wait_until(switched, timeout, "fcitx5 to switch to %s" % engine, interval=0.1)

    def set_preedit_in_app(self, s, shown):
        """For the input contexts made from now on: restart the program after this."""
        self.preedit_in_app = shown
        write_config(s, "fcitx5", "config", FCITX5_CONFIG % shown)
        s.run(["fcitx5-remote", "-r"])
