"""A session with fcitx5 and Mozc as the input method instead of ibus.

    from fcitx5 import Fcitx5Session
    with Fcitx5Session(preedit_in_app=True) as s:
        s.launch([program], wait_window="^ポルミン$")
        s.type_romaji("neko")                  # Mozc starts in hiragana
        s.set_preedit_in_app(False)            # for programs started from now on

Like ibus with ime=True, everything runs as the unprivileged session user
(mozc_server refuses root).  fcitx5 runs in the foreground with only the addons
it needs here (D-Bus frontend, keyboard, XCB, Mozc) and no user interface of
its own, from a profile whose one group holds keyboard-us and Mozc, Mozc
active by default.  Programs get QT_IM_MODULE=fcitx.

Where the preedit goes is fcitx5's "Show preedit in application" setting,
PreeditEnabledByDefault in the [Behavior] section of ~/.config/fcitx5/config.
fcitx5 gives it to each input context when the context is made, so a change
reaches programs started after it.
"""
import os
import time

from session import E2EError, E2ESession, wait_until

PROFILE = """\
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

CONFIG = """\
[Behavior]
ActiveByDefault=True
ShareInputState=All
PreeditEnabledByDefault=%s
ShowInputMethodInformation=False
"""

ADDONS = "dbus,dbusfrontend,keyboard,xcb,mozc"


class Fcitx5Session(E2ESession):
    """E2ESession (user=True) with fcitx5 and Mozc running; see the module docstring."""

    def __init__(self, preedit_in_app=True, **kw):
        if kw.pop("ime", False):
            raise ValueError("Fcitx5Session runs fcitx5, not ibus")
        kw.setdefault("user", True)
        if not kw["user"]:
            raise ValueError("Fcitx5Session needs user=True: mozc_server refuses to run as root")
        super().__init__(ime=False, **kw)
        self.preedit_in_app = preedit_in_app

    def start(self):
        super().start()
        t0 = time.monotonic()
        self._start_fcitx5()
        self._mark("fcitx5+mozc", t0)
        # An input method is up: type_romaji may be used.
        self.ime = True
        self._log("fcitx5 up: %s" % self.timings)

    def _config_dir(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "fcitx5")

    def _write_config(self, name, text):
        folder = self._config_dir()
        os.makedirs(folder, exist_ok=True)
        os.chown(folder, self._uid, self._gid)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, self._uid, self._gid)

    def _start_fcitx5(self):
        self._write_config("profile", PROFILE)
        self._write_config("config", CONFIG % self.preedit_in_app)
        self.env.update({"QT_IM_MODULE": "fcitx", "GTK_IM_MODULE": "fcitx",
                         "XMODIFIERS": "@im=fcitx"})
        proc = self.spawn(["fcitx5", "--disable=all", "--enable=" + ADDONS], name="fcitx5")

        def up():
            if proc.poll() is not None:
                raise E2EError("fcitx5 exited with %s (see %s/fcitx5.log)"
                               % (proc.returncode, self.tmp))
            return self._name_has_owner("org.fcitx.Fcitx5")
        wait_until(up, 20, "fcitx5 on the session bus", interval=0.05)
        wait_until(lambda: self.run(["fcitx5-remote", "-n"], check=False).stdout.strip()
                   == "mozc", 20, "fcitx5 to load Mozc", interval=0.1)

    def set_preedit_in_app(self, shown):
        """Show the preedit in the application (True) or only in fcitx5 (False),
        for the input contexts made from now on: restart the program after this."""
        self.preedit_in_app = shown
        self._write_config("config", CONFIG % shown)
        self.run(["fcitx5-remote", "-r"])

    def set_engine(self, name, timeout=5):
        """Switch fcitx5 to an input method: "mozc" or "keyboard-us" (ASCII)."""
        def switched():
            self.run(["fcitx5-remote", "-s", name], check=False)
            return self.run(["fcitx5-remote", "-n"], check=False).stdout.strip() == name
        wait_until(switched, timeout, "fcitx5 to switch to %s" % name, interval=0.1)
