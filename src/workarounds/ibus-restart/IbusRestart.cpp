#include "IbusRestart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

#include "IbusWatcher.h"
#include "KeysWhileDaemonGone.h"
#include "ReconnectStandIn.h"

Q_LOGGING_CATEGORY(lcIbusRestart, "porumin.workaround.ibus-restart", QtWarningMsg)

namespace {

// Asking D-Bus may start its thread; that waits until the window is up.
constexpr int WatchAfterMs = 1000;

} // namespace

IbusRestart::IbusRestart(QLineEdit& box, std::function<bool()> composing)
    : QObject(&box), box_(box), composing_(std::move(composing))
{
    QTimer::singleShot(WatchAfterMs, this, &IbusRestart::watch);
}

void IbusRestart::watch()
{
    auto* watcher = new IbusWatcher(this);
    // Without Qt's ibus input context there is nothing to stand in for.
    if (!watcher->start()) {
        delete watcher;
        return;
    }
    watcher_ = watcher;
    keys_ = new KeysWhileDaemonGone(box_, composing_);
    standIn_ = new ReconnectStandIn(box_);
    connect(watcher_, &IbusWatcher::daemonLeft, keys_, [this] { keys_->setDaemonGone(true); });
    connect(watcher_, &IbusWatcher::reconnecting, standIn_,
            [this] { standIn_->setStandingIn(true); });
    connect(watcher_, &IbusWatcher::reconnected, standIn_, [this] {
        standIn_->setStandingIn(false);
        keys_->setDaemonGone(false);
    });
    // Application-wide, so it sees the box's events before the box and any filter of its own.
    QCoreApplication::instance()->installEventFilter(this);
}

void IbusRestart::beforeChange()
{
    if (!watcher_ || standIn_->standingIn() || IbusWatcher::qtConnected())
        return;
    qCInfo(lcIbusRestart) << "Qt's connection is gone before the watcher was told; standing in";
    standIn_->setStandingIn(true);
    watcher_->expectReconnect();
}

bool IbusRestart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &box_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod))
        beforeChange();
    return false;
}
