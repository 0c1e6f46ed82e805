#include "IbusWatcher.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcIbusWatcher, "porumin.workaround.ibus-restart.watcher", QtWarningMsg)

namespace {

// The name Qt's ibus input context gives its own connection to the daemon's bus.
const char* const QtConnectionName = "QIBusProxy";
const char* const DaemonName = "org.freedesktop.IBus";

// Qt connects 100 ms after it sees the new address; after 10 s it will not.
constexpr int PollMs = 20;
constexpr qint64 GiveUpMs = 10000;
// Qt drops its connection as soon as it sees the address file change; one still standing this
// long after the change is one Qt kept, having not seen it.
constexpr qint64 QtKeptMs = 300;

QDBusConnection QtConnection()
{
    return QDBusConnection(QString::fromLatin1(QtConnectionName));
}

} // namespace

IbusWatcher::IbusWatcher(QObject* parent) : QObject(parent)
{
    poll_ = new QTimer(this);
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &IbusWatcher::check);
}

bool IbusWatcher::qtConnected()
{
    return QtConnection().isConnected();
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
    watchAddressFile(addressFile());
    return true;
}

void IbusWatcher::watchAddressFile(const QString& file)
{
    file_ = file;
    fileState_ = stateOf(file);
    delete address_;
    address_ = new QFileSystemWatcher(this);
    // The folder sees the file deleted and created; the file sees it written in place.
    address_->addPath(QFileInfo(file).absolutePath());
    if (fileState_.exists)
        address_->addPath(file);
    connect(address_, &QFileSystemWatcher::directoryChanged, this, &IbusWatcher::addressTouched);
    connect(address_, &QFileSystemWatcher::fileChanged, this, &IbusWatcher::addressTouched);
}

IbusWatcher::FileState IbusWatcher::stateOf(const QString& file)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return {};
    return {true, qint64(info.st_ino),
            qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec),
            qint64(info.st_size)};
}

void IbusWatcher::addressTouched()
{
    // A file deleted from the watcher's list is watched again as soon as it is back.
    const FileState now = stateOf(file_);
    if (now.exists && !address_->files().contains(file_))
        address_->addPath(file_);
    if (now == fileState_)
        return;
    fileState_ = now;
    qCInfo(lcIbusWatcher) << "the daemon's address file changed; exists:" << now.exists;
    emit reconnecting();
    waitForQt(false);
}

void IbusWatcher::ownerChanged(const QString& oldOwner, const QString& newOwner)
{
    if (!oldOwner.isEmpty()) {
        qCInfo(lcIbusWatcher) << "the daemon left the bus";
        emit daemonLeft();
        emit reconnecting();
        waitForQt(true);
    } else if (!newOwner.isEmpty() && !waiting()) {
        // A daemon came when none was there: Qt connects once it sees its address.
        emit reconnecting();
        waitForQt(true);
    }
}

void IbusWatcher::expectReconnect()
{
    emit reconnecting();
    waitForQt(false);
    sawDrop_ = true;
}

bool IbusWatcher::waiting() const
{
    return poll_->isActive();
}

void IbusWatcher::waitForQt(bool daemonChanged)
{
    // A daemon that left makes this wait one for a new connection, whatever comes after.
    daemonChanged_ = (waiting() && daemonChanged_) || daemonChanged;
    if (!waiting()) {
        sawDrop_ = false;
        oldConnection_ = QtConnection().baseService();
    }
    sawDrop_ = sawDrop_ || !qtConnected();
    waited_.start();
    poll_->start();
}

void IbusWatcher::check()
{
    const bool connected = qtConnected();
    if (!connected)
        sawDrop_ = true;
    const bool fresh = connected && (sawDrop_ || QtConnection().baseService() != oldConnection_);
    const bool kept = connected && !daemonChanged_ && waited_.elapsed() >= QtKeptMs;
    if (fresh || kept) {
        poll_->stop();
        qCInfo(lcIbusWatcher) << "Qt is connected again after" << waited_.elapsed() << "ms;"
                              << (fresh ? "a new connection" : "it kept its connection");
        emit reconnected();
    } else if (waited_.elapsed() >= GiveUpMs) {
        poll_->stop();
        qCInfo(lcIbusWatcher) << "Qt did not connect again";
    }
}
