#include "SoundServer.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

// libpulse's name for the machine in the legacy runtime folder's name.
QByteArray machineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readLine().trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

// The user's runtime folder for PulseAudio, as libpulse finds it; empty when it cannot tell.
QString runtimeFolder()
{
    if (const QString path = qEnvironmentVariable("PULSE_RUNTIME_PATH"); !path.isEmpty())
        return path;
    if (const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR"); !path.isEmpty())
        return path + QStringLiteral("/pulse");
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        configHome = home + QStringLiteral("/.config");
    }
    const QByteArray id = machineId();
    if (id.isEmpty())
        return {};
    return configHome + QStringLiteral("/pulse/") + QString::fromLatin1(id) +
           QStringLiteral("-runtime");
}

std::optional<QByteArray> socketAddress(const QString& path)
{
    if (QFileInfo(path).exists())
        return "unix:" + QFile::encodeName(path);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> soundServer()
{
    if (const QByteArray named = qgetenv("PULSE_SERVER"); !named.trimmed().isEmpty())
        return named;
    if (const QString folder = runtimeFolder(); !folder.isEmpty())
        if (auto user = socketAddress(folder + QStringLiteral("/native")))
            return user;
    return socketAddress(QStringLiteral("/var/run/pulse/native"));
}
