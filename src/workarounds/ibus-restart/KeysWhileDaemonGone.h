#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include <QAbstractNativeEventFilter>
#include <QObject>

class QLineEdit;
struct xcb_connection_t;

// Works around: Qt's ibus input context sends every key to the ibus daemon over D-Bus, drops the
// key when the call fails and never notices a daemon that is gone, so typing stops, and the keys
// on their way to the daemon when it went are lost. Seen in Qt 6.4 and 6.8 with ibus 1.5.
// Delete when: Qt's ibus input context passes a key on when its call to the daemon fails.
// Proven by: tests/e2e/test_input_method_gone.py
//
// From the moment the daemon leaves the session bus the box declines input methods and takes keys
// directly, and on X11 the keys that were on their way to the daemon are sent again. A
// composition open at the loss leaves the box.
class KeysWhileDaemonGone : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // composing: whether the box holds an open composition of the input method.
    KeysWhileDaemonGone(QLineEdit& box, std::function<bool()> composing);

    bool daemonGone() const { return gone_; }
    // The daemon left (true); Qt is connected to one again (false).
    void setDaemonGone(bool gone);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool forBox(const void* event) const;
    void answered(const QEvent* event);
    void sendAgain();

    QLineEdit& box_;
    std::function<bool()> composing_;
    bool gone_ = false;

    xcb_connection_t* connection_ = nullptr;
    // X key presses handed to the input method whose answer has not been seen yet.
    struct PendingKey
    {
        std::array<std::uint8_t, 32> event;
        std::int64_t handedAt;
    };
    std::deque<PendingKey> pending_;
};
