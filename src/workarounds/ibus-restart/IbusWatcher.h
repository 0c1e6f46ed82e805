#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Works around: nothing of its own; it tells the parts beside it when Qt's ibus input context
// loses its daemon and when it has a valid input context again, which Qt does not say. Seen in
// Qt 6.4 and 6.8 with ibus 1.5.
// Delete when: the rest of this folder goes.
// Proven by: tests/e2e/test_input_method_gone.py
//
// The daemon holds org.freedesktop.IBus on the session bus while it runs; a new daemon writes its
// address to a file, deleting and re-creating it, and Qt's input context, which watches that file,
// drops its connection and its input context at once and makes new ones 100 ms later. Qt makes
// the connection named "QIBusProxy" right before the input context and drops both together, so a
// connection made after the change is the sign of a valid input context.
class IbusWatcher : public QObject
{
    Q_OBJECT

public:
    explicit IbusWatcher(QObject* parent = nullptr);

    // Starts watching if Qt's ibus input context is connected to a daemon; false otherwise.
    bool start();
    // Watches the address file through its folder as well, so that no delete-and-recreate goes
    // unseen however the two steps fall.
    void watchAddressFile(const QString& file);
    // Someone saw Qt's connection gone: wait until Qt has made a new one.
    void expectReconnect();
    bool waiting() const;

    // Whether Qt's ibus input context has a live connection to a daemon: cheap, no call.
    static bool qtConnected();
    // The daemon's address file, found the way Qt's ibus input context finds it.
    static QString addressFile();

signals:
    // The daemon left the bus; Qt's connection to it is dead.
    void daemonLeft();
    // Qt's input context may be empty from now on: its daemon left or rewrote its address.
    void reconnecting();
    // Qt is connected to a daemon again through a valid input context.
    void reconnected();

private:
    struct FileState
    {
        bool exists = false;
        qint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 size = 0;
        bool operator==(const FileState&) const = default;
    };
    static FileState stateOf(const QString& file);

    void ownerChanged(const QString& oldOwner, const QString& newOwner);
    void addressTouched();
    void waitForQt(bool daemonChanged);
    void check();

    QString file_;
    FileState fileState_;
    QFileSystemWatcher* address_ = nullptr;
    QTimer* poll_ = nullptr;
    QElapsedTimer waited_;
    // Whether the connection Qt had when the wait began was seen gone, and its name on the
    // daemon's bus: a connection seen anew, or under another name, is a new one.
    bool sawDrop_ = false;
    QString oldConnection_;
    // A daemon that left takes Qt's connection with it; a rewritten address file may go unseen
    // by Qt, which then keeps the connection it has.
    bool daemonChanged_ = false;
};
