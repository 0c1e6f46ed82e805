#pragma once

#include <QString>
#include <QStringList>

// Whether a window draws its own title bar, from what the desktop is.
struct TitleBarDesktop
{
    // Qt's platform plugin: "wayland", "xcb", …
    QString platform;
    // On Wayland, the names of the compositor's globals.
    QStringList waylandGlobals;
    // On X11, the name the window manager gives itself (_NET_WM_NAME of its check window).
    QString x11WindowManager;
    // XDG_CURRENT_DESKTOP: on Wayland a Plasma session's compositor is KWin.
    QString currentDesktop;
    // On X11 under mutter, the version it gives beside its name (_MUTTER_VERSION): "43.8".
    QString mutterVersion;
};

enum class TitleBarKind
{
    // The main window: minimise and close, no maximise.
    MinimiseAndClose,
    // The about window: its whole caption in a narrow window, no buttons.
    CaptionOnly,
};

bool OwnTitleBarNeeded(const TitleBarDesktop& desktop, TitleBarKind kind);

// The same for the desktop the program runs on; asked once.
bool OwnTitleBarNeeded(TitleBarKind kind);
