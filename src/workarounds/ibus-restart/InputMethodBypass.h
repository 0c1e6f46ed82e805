#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QObject>

class QLineEdit;
class QWidget;
class X11Keymap;
struct xcb_connection_t;

// Works around: Qt's ibus input context sends every key to the ibus daemon over D-Bus and drops
// the key when the call fails, never notices a daemon that is gone, and crashes on a change to the
// focused box while it reconnects to a new one (its input context is empty meanwhile); and a
// stalled daemon holds back the function keys. Seen in Qt 6.4 and 6.8 with ibus 1.5.
// Delete when: Qt's ibus input context passes keys on when the daemon does not answer and guards
// its reconnection (QIBusPlatformInputContext checks its proxy before every call).
// Proven by: tests/e2e/test_input_method_gone.py
//
// From the moment the daemon leaves the session bus the box declines input methods and takes keys
// directly, and on X11 the keys that were on their way to the daemon are sent again. While Qt
// reconnects a stand-in holds the focus and hands the keys to the box. On X11 the function keys go
// around the input method in any case, unless a composition is open (Mozc converts it with F6 to
// F10): a stalled daemon then cannot hold back F1 or F10.
class InputMethodBypass : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // composing: whether the box holds an open composition of the input method.
    InputMethodBypass(QLineEdit& box, std::function<bool()> composing);
    ~InputMethodBypass() override;

    bool inputMethodGone() const { return gone_; }
    // The daemon left (true); Qt is connected to one again (false).
    void setInputMethodGone(bool gone);
    // Qt dropped its connection to make a new one (true); it has made it (false).
    void setReconnecting(bool reconnecting);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchDaemon();
    bool forBox(const void* event) const;
    bool functionKey(const void* event);
    void answered(const QEvent* event);
    void sendAgain();
    void setKeyBypass(bool bypass);
    void refreshInputMethod();

    QLineEdit& box_;
    std::function<bool()> composing_;
    bool watching_ = false;
    bool gone_ = false;
    // Set for the one function key the native filter lets past the input method.
    bool keyBypass_ = false;
    QWidget* standIn_ = nullptr;

    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<X11Keymap> keymap_;
    // X key presses handed to the input method whose answer has not been seen yet.
    struct PendingKey
    {
        std::array<std::uint8_t, 32> event;
        std::int64_t handedAt;
    };
    std::deque<PendingKey> pending_;
};
