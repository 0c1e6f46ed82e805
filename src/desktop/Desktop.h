#pragma once

#include <QString>
#include <QStringList>

// What the program runs on, for the few choices that depend on it: which platform Qt drives and
// which compositor or window manager is there. Asking costs a round trip to the compositor or the
// X server, so each question is asked once, when first needed.

enum class Platform
{
    Other,
    X11,
    Wayland,
};

// The compositor on Wayland, the window manager on X11.
enum class WindowManager
{
    // Nothing could be asked: no connection, a Wayland socket that is Qt's alone, or no window
    // manager that names itself.
    Unknown,
    KWin,
    // GNOME's shell.
    Mutter,
    // sway and the other compositors built on wlroots.
    Wlroots,
    // Asked, and none of the above.
    Other,
};

struct Desktop
{
    Platform platform = Platform::Other;
    WindowManager windowManager = WindowManager::Unknown;
    // On Wayland: the compositor draws the title bar of a window that asks it to
    // (xdg-decoration); without that, Qt's Wayland plugin draws one itself.
    bool drawsTitleBars = false;
    // On X11 under mutter, the major version it gives (43 for "43.8"); 0 when it gives none.
    int mutterMajorVersion = 0;

    bool operator==(const Desktop&) const = default;
};

// What a desktop says about itself.
struct DesktopSigns
{
    // Qt's platform plugin: "wayland", "xcb", …
    QString platform;
    // On Wayland, the names of the compositor's globals.
    QStringList waylandGlobals;
    // On X11, the name the window manager gives itself (_NET_WM_NAME of its check window).
    QString x11WindowManager;
    // XDG_CURRENT_DESKTOP.
    QString currentDesktop;
    // On X11 under mutter, the version on its check window (_MUTTER_VERSION): "43.8".
    QString mutterVersion;
};

Desktop RecogniseDesktop(const DesktopSigns& signs);

// The platform of the application object; asks nothing.
Platform CurrentPlatform();

// The desktop the application object runs on, asked the first time.
const Desktop& CurrentDesktop();

// The names of the compositor's Wayland globals, listed once on a connection of the program's own,
// so also before the application object is made. Empty without a compositor to ask, or when the
// compositor handed over a socket (WAYLAND_SOCKET), which only Qt may take.
QStringList WaylandGlobals();
