#include "IbusWatcher.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The name Qt's ibus input context gives its own connection to the daemon's bus.
const char* const QtConnectionName = "QIBusProxy";
const char* const DaemonName = "org.freedesktop.IBus";

// Qt connects about 100 ms after the new address is written; after 10 s it will not.
constexpr int PollMs = 20;
constexpr int PollLimit = 500;

} // namespace

IbusWatcher::IbusWatcher(QObject* parent) : QObject(parent) {}

bool IbusWatcher::qtConnected()
{
    return QDBusConnection(QString::fromLatin1(QtConnectionName)).isConnected();
}

QString IbusWatcher::addressFile()
{
    if (qEnvironmentVariableIsSet("IBUS_ADDRESS_FILE"))
        return qEnvironmentVariable("IBUS_ADDRESS_FILE");
    QString host = QStringLiteral("unix");
    QString number;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        number = qEnvironmentVariable("WAYLAND_DISPLAY");
    } else {
        const QString display = qEnvironmentVariable("DISPLAY");
        const qsizetype colon = display.indexOf(u':');
        if (colon > 0)
            host = display.left(colon);
        const qsizetype dot = display.indexOf(u'.', colon + 1);
        number = dot > 0 ? display.mid(colon + 1, dot - colon - 1) : display.mid(colon + 1);
    }
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/ibus/bus/") + QString::fromLatin1(QDBusConnection::localMachineId()) +
           u'-' + host + u'-' + number;
}

bool IbusWatcher::start()
{
    if (!qtConnected())
        return false;
    auto* daemon =
        new QDBusServiceWatcher(QString::fromLatin1(DaemonName), QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(daemon, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                ownerChanged(oldOwner, newOwner);
            });
    // Made after Qt's own watcher of the same file, this one is told of a change right after
    // Qt, before any other event is handled.
    address_ = new QFileSystemWatcher(this);
    address_->addPath(addressFile());
    connect(address_, &QFileSystemWatcher::fileChanged, this, &IbusWatcher::addressChanged);
    poll_ = new QTimer(this);
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &IbusWatcher::check);
    return true;
}

void IbusWatcher::ownerChanged(const QString& oldOwner, const QString& newOwner)
{
    if (!oldOwner.isEmpty())
        emit daemonLeft();
    if (!newOwner.isEmpty())
        waitForQt();
}

void IbusWatcher::addressChanged()
{
    // A new daemon replaces the file; watch the new one.
    const QString file = addressFile();
    if (!address_->files().contains(file) && QFileInfo::exists(file))
        address_->addPath(file);
    emit reconnecting();
    waitForQt();
}

void IbusWatcher::waitForQt()
{
    checks_ = 0;
    poll_->start();
}

void IbusWatcher::check()
{
    if (qtConnected()) {
        poll_->stop();
        emit reconnected();
    } else if (++checks_ >= PollLimit) {
        poll_->stop();
    }
}
