"""Where ibus shows the preedit: in the application, or kept to itself.

    from ibus_preedit import embed_preedit
    with E2ESession(ime=True) as s:
        embed_preedit(s, False)     # applications see no preedit from now on

This is ibus's "Embed preedit text in application window" preference (the
gsettings key org.freedesktop.ibus.general embed-preedit-text).  The harness
runs ibus-daemon with --config=disable, so the preference is set where the
daemon keeps it, its EmbedPreeditText property on the session's ibus bus; it
applies at once, also to input contexts already made.
"""
from session import E2EError

_PROPERTIES = ["--dest=org.freedesktop.IBus", "/org/freedesktop/IBus"]


def _call(session, method, *args):
    if not session.env.get("IBUS_ADDRESS"):
        raise E2EError("embed_preedit needs E2ESession(ime=True)")
    return session.run(["dbus-send", "--address=" + session.env["IBUS_ADDRESS"],
                        "--print-reply", *_PROPERTIES,
                        "org.freedesktop.DBus.Properties." + method,
                        "string:org.freedesktop.IBus", "string:EmbedPreeditText", *args]).stdout


def embedded(session):
    """True while ibus sends the preedit to the application."""
    return "boolean true" in _call(session, "Get")


def embed_preedit(session, embed):
    """Let ibus show the preedit in the application (True) or keep it (False)."""
    _call(session, "Set", "variant:boolean:%s" % ("true" if embed else "false"))
    if embedded(session) != embed:
        raise E2EError("ibus kept EmbedPreeditText at %s" % (not embed))
