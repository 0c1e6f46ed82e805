#include "TitleBarChoice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include <QGuiApplication>
#include <QLoggingCategory>

#include <wayland-client.h>
#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcTitleBar, "porumin.windows.titlebar", QtWarningMsg)

namespace {

// Qt's Wayland plugin asks for server-side decorations through this global; without it Qt draws
// its own title bar, with every button whatever the window's flags say.
const QLatin1String ServerSideDecorations("zxdg_decoration_manager_v1");
// Globals only KWin offers: its title bar keeps minimise and close on every window and elides a
// caption that a narrow window has no room for.
const QLatin1String KWinGlobals[] = {
    QLatin1String("org_kde_kwin_appmenu_manager"),
    QLatin1String("org_kde_kwin_server_decoration_palette_manager"),
};
const QLatin1String KWin("KWin");
// The names mutter gives itself on X11, under GNOME Shell and alone.
const QLatin1String Mutter[] = {QLatin1String("GNOME Shell"), QLatin1String("Mutter")};
// mutter 48 on X11 draws a minimise button on a window whose hints allow none (and which it never
// acts on) and elides the about window's caption beside it; 43 follows the hints. The versions
// between are taken to be 48's.
constexpr int FirstMutterWithMinimise = 44;

QStringList WaylandGlobals()
{
    // A socket handed over by the compositor was Qt's to take; nothing to ask then.
    if (std::getenv("WAYLAND_SOCKET"))
        return {};
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    QStringList names;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<QStringList*>(data)->append(QString::fromUtf8(interface));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                    xcb_atom_t type)
{
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 256);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->type != type)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The name on the window manager's check window (EWMH), and mutter's version there, read through
// Qt's own connection.
void AskX11WindowManager(TitleBarDesktop& desktop)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const QByteArray check = Property(
        connection, screen->root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t))
        return;
    xcb_window_t manager;
    std::memcpy(&manager, check.constData(), sizeof manager);
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    desktop.x11WindowManager =
        QString::fromUtf8(Property(connection, manager, Atom(connection, "_NET_WM_NAME"), utf8));
    desktop.mutterVersion =
        QString::fromUtf8(Property(connection, manager, Atom(connection, "_MUTTER_VERSION"), utf8));
}

TitleBarDesktop ThisDesktop()
{
    TitleBarDesktop desktop{
        QGuiApplication::platformName(), {}, {}, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), {}};
    if (desktop.platform == QLatin1String("wayland"))
        desktop.waylandGlobals = WaylandGlobals();
    else if (desktop.platform == QLatin1String("xcb"))
        AskX11WindowManager(desktop);
    qCDebug(lcTitleBar) << "platform" << desktop.platform << "window manager"
                        << desktop.x11WindowManager << desktop.mutterVersion << "Wayland globals"
                        << desktop.waylandGlobals;
    return desktop;
}

bool MutterDrawsMinimise(const TitleBarDesktop& desktop)
{
    if (std::find(std::begin(Mutter), std::end(Mutter), desktop.x11WindowManager) ==
        std::end(Mutter))
        return false;
    bool known = false;
    const int major = desktop.mutterVersion.section(QLatin1Char('.'), 0, 0).toInt(&known);
    return !known || major >= FirstMutterWithMinimise;
}

} // namespace

bool OwnTitleBarNeeded(const TitleBarDesktop& desktop, TitleBarKind kind)
{
    // Whether the window manager's title bar keeps buttons the window has none of.
    bool unfitting = false;
    if (desktop.platform == QLatin1String("wayland")) {
        if (desktop.waylandGlobals.isEmpty())
            return false;
        if (!desktop.waylandGlobals.contains(ServerSideDecorations))
            return true;
        unfitting = desktop.currentDesktop.split(QLatin1Char(':')).contains(QLatin1String("KDE"));
        for (const QLatin1String global : KWinGlobals)
            unfitting = unfitting || desktop.waylandGlobals.contains(global);
    } else if (desktop.platform == QLatin1String("xcb")) {
        unfitting = desktop.x11WindowManager == KWin || MutterDrawsMinimise(desktop);
    }
    return unfitting && kind == TitleBarKind::CaptionOnly;
}

bool OwnTitleBarNeeded(TitleBarKind kind)
{
    // Off Wayland only the about window can need one: the window manager is asked when that is
    // made, off the start-up path.
    if (kind == TitleBarKind::MinimiseAndClose &&
        QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    static const TitleBarDesktop desktop = ThisDesktop();
    return OwnTitleBarNeeded(desktop, kind);
}
