#pragma once

#include <functional>

#include <QObject>

class IbusWatcher;
class KeysWhileDaemonGone;
class QLineEdit;
class ReconnectStandIn;

// Works around: Qt's ibus input context loses keys while its daemon is gone and crashes while it
// reconnects to a new one (ibus restart), because it never notices a daemon that left and calls
// its empty input context while it makes a new connection. Seen in Qt 6.4 and 6.8 with ibus 1.5.
// Delete when: QIBusPlatformInputContext passes keys on when the daemon does not answer and
// checks its input context before every call.
// Proven by: tests/e2e/test_input_method_gone.py
//
// Puts the parts beside it together for one box: the watcher of the daemon and of Qt's
// connection, the keys while the daemon is gone, the stand-in while Qt has no valid input
// context. The box must not change while Qt's input context is empty: before it changes (a key,
// an input method event, or the program's own change, told by beforeChange), a connection seen
// gone puts the stand-in in place at once.
class IbusRestart : public QObject
{
    Q_OBJECT

public:
    // composing: whether the box holds an open composition of the input method.
    IbusRestart(QLineEdit& box, std::function<bool()> composing);
    // beforeChange: the box's signal that it is about to change its text by itself.
    template <typename Box>
    IbusRestart(Box& box, void (Box::*beforeChange)(), std::function<bool()> composing)
        : IbusRestart(static_cast<QLineEdit&>(box), std::move(composing))
    {
        connect(&box, beforeChange, this, &IbusRestart::beforeChange, Qt::DirectConnection);
    }

    // The box is about to change: if Qt's connection is gone, stand in before it does.
    void beforeChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();

    QLineEdit& box_;
    std::function<bool()> composing_;
    IbusWatcher* watcher_ = nullptr;
    KeysWhileDaemonGone* keys_ = nullptr;
    ReconnectStandIn* standIn_ = nullptr;
};
