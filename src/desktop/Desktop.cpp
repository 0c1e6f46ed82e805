#include "Desktop.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include "WaylandRegistry.h"
#include "X11WindowManager.h"

Q_LOGGING_CATEGORY(lcDesktop, "porumin.desktop", QtWarningMsg)

namespace {

// Qt's Wayland plugin asks for server-side decorations through this global.
const QLatin1String ServerSideDecorations("zxdg_decoration_manager_v1");

struct Sign
{
    QLatin1String global;
    WindowManager windowManager;
};

// Globals that only one kind of compositor offers, looked for in this order (KWin offers
// wlroots' layer shell as well).
const Sign CompositorGlobals[] = {
    {QLatin1String("org_kde_kwin_appmenu_manager"), WindowManager::KWin},
    {QLatin1String("org_kde_kwin_server_decoration_palette_manager"), WindowManager::KWin},
    {QLatin1String("zwlr_layer_shell_v1"), WindowManager::Wlroots},
    {QLatin1String("zwlr_screencopy_manager_v1"), WindowManager::Wlroots},
    {QLatin1String("gtk_shell1"), WindowManager::Mutter},
};

struct Name
{
    QLatin1String name;
    WindowManager windowManager;
};

// What XDG_CURRENT_DESKTOP names: a Plasma session's compositor is KWin, a GNOME session's is
// mutter, whichever globals they offer.
const Name SessionDesktops[] = {
    {QLatin1String("KDE"), WindowManager::KWin},
    {QLatin1String("GNOME"), WindowManager::Mutter},
};

Platform PlatformOf(const QString& plugin)
{
    // "wayland-egl" is the Wayland plugin too.
    if (plugin.startsWith(QLatin1String("wayland")))
        return Platform::Wayland;
    if (plugin == QLatin1String("xcb"))
        return Platform::X11;
    return Platform::Other;
}

WindowManager WaylandCompositor(const DesktopSigns& signs)
{
    if (signs.waylandGlobals.isEmpty())
        return WindowManager::Unknown;
    const QStringList session = signs.currentDesktop.split(QLatin1Char(':'));
    for (const Name& desktop : SessionDesktops) {
        if (session.contains(desktop.name))
            return desktop.windowManager;
    }
    for (const Sign& sign : CompositorGlobals) {
        if (signs.waylandGlobals.contains(sign.global))
            return sign.windowManager;
    }
    return WindowManager::Other;
}

WindowManager X11WindowManagerOf(const QString& name)
{
    if (name.isEmpty())
        return WindowManager::Unknown;
    if (name == QLatin1String("KWin"))
        return WindowManager::KWin;
    // "GNOME Shell"; mutter on its own calls itself "Mutter (…)".
    if (name == QLatin1String("GNOME Shell") || name.startsWith(QLatin1String("Mutter")))
        return WindowManager::Mutter;
    return WindowManager::Other;
}

Desktop AskDesktop()
{
    DesktopSigns signs{
        QGuiApplication::platformName(), {}, {}, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), {}};
    const Platform platform = PlatformOf(signs.platform);
    if (platform == Platform::Wayland)
        signs.waylandGlobals = WaylandGlobals();
    else if (platform == Platform::X11) {
        const X11WindowManagerName manager = AskX11WindowManager();
        signs.x11WindowManager = manager.name;
        signs.mutterVersion = manager.mutterVersion;
    }
    qCDebug(lcDesktop) << "platform" << signs.platform << "window manager" << signs.x11WindowManager
                       << signs.mutterVersion << "Wayland globals" << signs.waylandGlobals;
    return RecogniseDesktop(signs);
}

} // namespace

Desktop RecogniseDesktop(const DesktopSigns& signs)
{
    Desktop desktop{PlatformOf(signs.platform)};
    switch (desktop.platform) {
    case Platform::Wayland:
        desktop.windowManager = WaylandCompositor(signs);
        desktop.drawsTitleBars = signs.waylandGlobals.contains(ServerSideDecorations);
        break;
    case Platform::X11:
        desktop.windowManager = X11WindowManagerOf(signs.x11WindowManager);
        if (desktop.windowManager == WindowManager::Mutter)
            desktop.mutterMajorVersion =
                signs.mutterVersion.section(QLatin1Char('.'), 0, 0).toInt();
        break;
    case Platform::Other:
        break;
    }
    return desktop;
}

Platform CurrentPlatform()
{
    return PlatformOf(QGuiApplication::platformName());
}

const Desktop& CurrentDesktop()
{
    static const Desktop desktop = AskDesktop();
    return desktop;
}

QStringList WaylandGlobals()
{
    static const QStringList globals = ListWaylandGlobals();
    return globals;
}
