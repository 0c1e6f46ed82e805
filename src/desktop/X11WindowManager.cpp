/*
 * Reads the window manager's identity in blocking round trips over Qt's X connection. The root
 * window's property leads to the check window, and that window's properties give the two strings.
 * A failed step yields an empty result, so the caller gets empty fields and no error.
 */
#include "X11WindowManager.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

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
    // The reply is malloc'ed by xcb, hence free as the deleter. The length of 256 counts 4-byte
    // units, so at most 1024 bytes come back.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A missing property, or one of another type, is reported by the server in the reply's type
    // and not as an error.
    if (!reply || reply->type != type)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

X11WindowManagerName AskX11WindowManager()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    const QByteArray check = Property(
        connection, screen->root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    // The value must be exactly one window id, since the copy below reads that many bytes.
    if (check.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t manager;
    std::memcpy(&manager, check.constData(), sizeof manager);
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    return {
        QString::fromUtf8(Property(connection, manager, Atom(connection, "_NET_WM_NAME"), utf8)),
        QString::fromUtf8(Property(connection, manager, Atom(connection, "_MUTTER_VERSION"), utf8)),
    };
}
