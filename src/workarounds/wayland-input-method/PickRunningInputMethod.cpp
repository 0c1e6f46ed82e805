#include "PickRunningInputMethod.h"

#include <memory>

#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QVersionNumber>

#include <dbus/dbus.h>

#include "Desktop.h"

Q_LOGGING_CATEGORY(lcWaylandInputMethod, "porumin.workaround.wayland-input-method", QtWarningMsg)

namespace {

// The text-input protocols through which Qt's Wayland plugin reaches an input method, and the
// first Qt known to speak each (text-input v3: present in 6.8, absent in 6.4).
struct TextInputProtocol
{
    const char* global;
    QVersionNumber since;
};

const TextInputProtocol TextInputProtocols[] = {
    {"zwp_text_input_manager_v1", QVersionNumber(6, 0)},
    {"zwp_text_input_manager_v2", QVersionNumber(6, 0)},
    {"qt_text_input_method_manager_v1", QVersionNumber(6, 0)},
    {"zwp_text_input_manager_v3", QVersionNumber(6, 8)},
};

// The input methods Qt has a module for, by the name each owns on the session bus; the first
// running one is chosen. ibus first: GNOME's shell drives it.
struct InputMethod
{
    const char* busName;
    const char* module;
};

const InputMethod InputMethods[] = {
    {"org.freedesktop.IBus", "ibus"},
    {"org.fcitx.Fcitx5", "fcitx"},
};

// Which platform plugin Qt 6 will load: QT_QPA_PLATFORM's first choice, else the session type.
bool OnWayland(const QProcessEnvironment& environment)
{
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        return platform.section(QLatin1Char(';'), 0, 0).startsWith(QLatin1String("wayland"));
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
}

// A private connection of its own: Qt's D-Bus is not up before the application object.
class SessionBus
{
public:
    bool hasOwner(const char* name)
    {
        if (!connection_ && !tried_) {
            tried_ = true;
            DBusError error;
            dbus_error_init(&error);
            connection_.reset(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
            if (connection_)
                dbus_connection_set_exit_on_disconnect(connection_.get(), false);
            else
                qCDebug(lcWaylandInputMethod) << "no session bus:" << error.message;
            dbus_error_free(&error);
        }
        if (!connection_)
            return false;
        DBusError error;
        dbus_error_init(&error);
        const bool owned = dbus_bus_name_has_owner(connection_.get(), name, &error);
        dbus_error_free(&error);
        return owned;
    }

private:
    struct Close
    {
        void operator()(DBusConnection* connection) const
        {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    };
    std::unique_ptr<DBusConnection, Close> connection_;
    bool tried_ = false;
};

} // namespace

QByteArray ChooseInputMethod(const QProcessEnvironment& environment,
                             const QVersionNumber& qtVersion, const InputMethodProbes& probes)
{
    // The user's choice stands, even an empty one.
    if (environment.contains(QStringLiteral("QT_IM_MODULE")) ||
        environment.contains(QStringLiteral("QT_IM_MODULES")))
        return {};
    if (!OnWayland(environment))
        return {};
    // A socket handed over by the compositor can be taken only once, and it is Qt's.
    if (environment.contains(QStringLiteral("WAYLAND_SOCKET")))
        return {};
    const QStringList globals = probes.compositorGlobals();
    if (globals.isEmpty())
        return {};
    for (const TextInputProtocol& protocol : TextInputProtocols) {
        if (qtVersion >= protocol.since && globals.contains(QLatin1String(protocol.global))) {
            qCDebug(lcWaylandInputMethod)
                << "Qt reaches the input method through" << protocol.global;
            return {};
        }
    }
    for (const InputMethod& method : InputMethods) {
        if (probes.onSessionBus(method.busName))
            return method.module;
    }
    qCDebug(lcWaylandInputMethod) << "no text-input protocol Qt speaks, and no input method runs";
    return {};
}

void PickRunningInputMethod()
{
    SessionBus bus;
    const QByteArray module = ChooseInputMethod(
        QProcessEnvironment::systemEnvironment(),
        QVersionNumber::fromString(QString::fromLatin1(qVersion())),
        {WaylandGlobals, [&bus](const char* name) { return bus.hasOwner(name); }});
    if (module.isEmpty())
        return;
    qCDebug(lcWaylandInputMethod) << "the compositor offers no text-input protocol Qt" << qVersion()
                                  << "speaks: QT_IM_MODULE=" << module;
    qputenv("QT_IM_MODULE", module);
}
