#pragma once

#include <QObject>

class QFileSystemWatcher;
class QTimer;

// Follows the ibus daemon that Qt's ibus input context talks to, and Qt's connection to it.
// The daemon holds org.freedesktop.IBus on the session bus while it runs; a new daemon writes its
// address to the file Qt watches, and Qt connects to it about 100 ms later.
class IbusWatcher : public QObject
{
    Q_OBJECT

public:
    explicit IbusWatcher(QObject* parent = nullptr);

    // Starts watching if Qt's ibus input context is connected to a daemon; false otherwise.
    bool start();

    // Whether Qt's ibus input context has a live connection to a daemon.
    static bool qtConnected();
    // The daemon's address file, found the way Qt's ibus input context finds it.
    static QString addressFile();

signals:
    // The daemon left the bus; Qt's connection to it is dead but Qt does not know.
    void daemonLeft();
    // Qt has dropped its connection to make a new one (its input context is empty meanwhile).
    void reconnecting();
    // Qt is connected to a daemon again.
    void reconnected();

private:
    void ownerChanged(const QString& oldOwner, const QString& newOwner);
    void addressChanged();
    void waitForQt();
    void check();

    QFileSystemWatcher* address_ = nullptr;
    QTimer* poll_ = nullptr;
    int checks_ = 0;
};
