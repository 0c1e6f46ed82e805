"""A session with fcitx5 and Mozc as the input method instead of ibus.

    from fcitx5 import Fcitx5Session
    with Fcitx5Session(preedit_in_app=True) as s:
        s.launch([program], wait_window="^ポルミン$")
        s.type_romaji("neko")                  # Mozc starts in hiragana
        s.set_preedit_in_app(False)            # for programs started from now on

An E2ESession holding input_methods.Fcitx5 as its input method (s.im): like
ibus with ime=True, everything runs as the unprivileged session user
(mozc_server refuses root).  fcitx5 runs in the foreground with only the addons
it needs here (D-Bus frontend, keyboard, XCB, Mozc) and no user interface of
its own, from a profile whose one group holds keyboard-us and Mozc, Mozc
active by default.  Programs get QT_IM_MODULE=fcitx.

Where the preedit goes is fcitx5's "Show preedit in application" setting,
PreeditEnabledByDefault in the [Behavior] section of ~/.config/fcitx5/config.
fcitx5 gives it to each input context when the context is made, so a change
reaches programs started after it.
"""
from input_methods import Fcitx5
from session import E2ESession


class Fcitx5Session(E2ESession):
    """E2ESession (user=True) with fcitx5 and Mozc running; see the module docstring."""

    def __init__(self, preedit_in_app=True, **kw):
        if kw.pop("ime", False):
            raise ValueError("Fcitx5Session runs fcitx5, not ibus")
        kw.setdefault("user", True)
        if not kw["user"]:
            raise ValueError("Fcitx5Session needs user=True: mozc_server refuses to run as root")
        super().__init__(input_method=Fcitx5(preedit_in_app), **kw)

    @property
    def preedit_in_app(self):
        return self.im.preedit_in_app

    def set_preedit_in_app(self, shown):
        """Show the preedit in the application (True) or only in fcitx5 (False),
        for the input contexts made from now on: restart the program after this."""
        self.im.set_preedit_in_app(self, shown)
