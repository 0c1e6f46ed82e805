"""A desktop colour scheme for a session's Qt programs, set the way a user sets
it with qt6ct (Debian package qt6ct): a qt6ct.conf in the session's
XDG_CONFIG_HOME naming one of qt6ct's colour schemes and a widget style, and
QT_QPA_PLATFORMTHEME=qt6ct for the program.

    import qt6ct
    env = qt6ct.configure(s, scheme="darker", style="Fusion")
    s.launch([program], env_extra=env, wait_window=...)
"""
import os

SCHEMES = "/usr/share/qt6ct/colors"


def scheme_path(scheme):
    """The colour scheme file qt6ct ships under that name ("darker", "airy" ...)."""
    path = os.path.join(SCHEMES, scheme + ".conf")
    if not os.path.exists(path):
        raise FileNotFoundError("no qt6ct colour scheme %s (is qt6ct installed?)" % path)
    return path


def configure(session, scheme="darker", style="Fusion", font=None):
    """Write qt6ct.conf for the session user; return the env_extra that makes a
    Qt 6 program take its palette and style from it.  font, a QFont string
    ("DejaVu Serif,11,-1,5,50,1,1,0,0,0"), is the desktop's general font."""
    config_home = session.env["XDG_CONFIG_HOME"]
    folder = os.path.join(config_home, "qt6ct")
    os.makedirs(folder, exist_ok=True)
    conf = os.path.join(folder, "qt6ct.conf")
    with open(conf, "w") as f:
        f.write("[Appearance]\n"
                "color_scheme_path=%s\n"
                "custom_palette=true\n"
                "style=%s\n"
                "standard_dialogs=default\n" % (scheme_path(scheme), style))
        if font:
            f.write("\n[Fonts]\ngeneral=\"%s\"\n" % font)
    owner = os.stat(config_home)
    for path in (folder, conf):
        os.chown(path, owner.st_uid, owner.st_gid)
    return {"QT_QPA_PLATFORMTHEME": "qt6ct"}
