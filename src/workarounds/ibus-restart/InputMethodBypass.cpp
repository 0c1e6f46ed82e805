#include "InputMethodBypass.h"

#include <chrono>
#include <cstring>

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include "IbusWatcher.h"
#include "X11Keymap.h"

Q_LOGGING_CATEGORY(lcIbusRestart, "porumin.workaround.ibus-restart", QtWarningMsg)

namespace {

constexpr std::uint32_t KeysymF1 = 0xffbe;
constexpr std::uint32_t KeysymF35 = 0xffe0;

// An answer takes milliseconds; a key older than this when the daemon goes was answered in a way
// that leaves no trace (a key the input method took without showing anything), or never got one.
constexpr std::int64_t AnswerWaitMs = 1000;
constexpr std::size_t PendingLimit = 32;
constexpr int WatchAfterMs = 1000;

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

InputMethodBypass::InputMethodBypass(QLineEdit& box, std::function<bool()> composing)
    : QObject(&box), box_(box), composing_(std::move(composing))
{
    // Application-wide, so it sees the box's events before any filter installed on the box
    // itself (the paste's, say) can take them.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection_ = x11->connection();
        keymap_ = std::make_unique<X11Keymap>(connection_);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Asking D-Bus may start its thread; that waits until the window is up.
    QTimer::singleShot(WatchAfterMs, this, &InputMethodBypass::watchDaemon);
}

InputMethodBypass::~InputMethodBypass() = default;

void InputMethodBypass::watchDaemon()
{
    auto* daemon = new IbusWatcher(this);
    // Without Qt's ibus input context there is nothing to stand in for.
    watching_ = daemon->start();
    if (!watching_) {
        delete daemon;
        return;
    }
    connect(daemon, &IbusWatcher::daemonLeft, this, [this] { setInputMethodGone(true); });
    connect(daemon, &IbusWatcher::reconnecting, this, [this] { setReconnecting(true); });
    connect(daemon, &IbusWatcher::reconnected, this, [this] {
        setReconnecting(false);
        setInputMethodGone(false);
    });
}

void InputMethodBypass::setInputMethodGone(bool gone)
{
    if (gone == gone_)
        return;
    gone_ = gone;
    qCInfo(lcIbusRestart) << (gone ? "the input method is gone; keys go to the answer box directly"
                                   : "the input method is back");
    if (gone)
        sendAgain();
    pending_.clear();
    if (gone && composing_()) {
        // The composition went with the daemon: take its preedit out of the box.
        QInputMethodEvent end;
        QCoreApplication::sendEvent(&box_, &end);
    }
    refreshInputMethod();
}

void InputMethodBypass::setReconnecting(bool reconnecting)
{
    if (reconnecting == (standIn_ != nullptr))
        return;
    if (reconnecting) {
        // As the box's focus proxy the stand-in takes the focus now and whenever the box is
        // given it; the box, no longer the focus object, does not call the input context.
        standIn_ = new QWidget(box_.window());
        standIn_->setGeometry(0, 0, 1, 1);
        standIn_->show();
        box_.setFocusProxy(standIn_);
        return;
    }
    const bool standInFocused = box_.window()->focusWidget() == standIn_;
    box_.setFocusProxy(nullptr);
    if (standInFocused)
        box_.setFocus(Qt::OtherFocusReason);
    delete standIn_;
    standIn_ = nullptr;
}

void InputMethodBypass::setKeyBypass(bool bypass)
{
    keyBypass_ = bypass;
    if (!gone_)
        refreshInputMethod();
}

void InputMethodBypass::refreshInputMethod()
{
    // Qt asks the focus object whether it takes input methods and sends keys to the input method
    // only if it does; other objects are asked when they take the focus.
    if (QGuiApplication::focusObject() == &box_)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool InputMethodBypass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == standIn_) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            // Function keys the box ignores go on to the window.
            QCoreApplication::sendEvent(&box_, event);
            return true;
        }
        return false;
    }
    if (watched != &box_)
        return false;
    if (event->type() == QEvent::InputMethodQuery && (gone_ || keyBypass_)) {
        // The box answers first; then it declines input methods.
        static_cast<QObject&>(box_).event(event);
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        if (query->queries() & Qt::ImEnabled)
            query->setValue(Qt::ImEnabled, false);
        return true;
    }
    answered(event);
    return false;
}

void InputMethodBypass::answered(const QEvent* event)
{
    if (pending_.empty())
        return;
    if (event->type() == QEvent::InputMethod) {
        // The input method acted on every key it had been given.
        pending_.clear();
    } else if (event->type() == QEvent::KeyPress) {
        // The input method passed this key on; answers come in order, so the earlier ones are in.
        const auto* key = static_cast<const QKeyEvent*>(event);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(it->event.data());
            if (press->time == key->timestamp() && press->detail == key->nativeScanCode()) {
                pending_.erase(pending_.begin(), it + 1);
                break;
            }
        }
    }
}

void InputMethodBypass::sendAgain()
{
    // Qt dropped these when their calls to the daemon failed. Sent to the window again, they
    // arrive as direct input; the X server delivers an event sent with no mask to the window's
    // own client only.
    const std::int64_t now = NowMs();
    int sent = 0;
    for (const PendingKey& key : pending_) {
        if (now - key.handedAt > AnswerWaitMs)
            continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(key.event.data());
        xcb_send_event(connection_, false, press->event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(key.event.data()));
        ++sent;
    }
    if (sent) {
        xcb_flush(connection_);
        qCInfo(lcIbusRestart) << sent << "keys the input method never answered are typed again";
    }
}

bool InputMethodBypass::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!keymap_ || eventType != "xcb_generic_event_t")
        return false;
    keymap_->watch(message);
    // Qt handles each X event before it looks at the next, so a function key let past the input
    // method has passed it by now.
    if (keyBypass_)
        setKeyBypass(false);
    if (!forBox(message) || gone_)
        return false;
    if (functionKey(message)) {
        setKeyBypass(true);
    } else if (watching_) {
        const std::int64_t now = NowMs();
        while (!pending_.empty() &&
               (pending_.size() >= PendingLimit || now - pending_.front().handedAt > AnswerWaitMs))
            pending_.pop_front();
        PendingKey key{{}, now};
        std::memcpy(key.event.data(), message, key.event.size());
        pending_.push_back(key);
    }
    return false;
}

bool InputMethodBypass::forBox(const void* event) const
{
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // A key sent again carries the sent-event bit and goes straight to the box.
    if (generic->response_type != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    return press->event == box_.window()->internalWinId() &&
           QGuiApplication::focusObject() == &box_;
}

bool InputMethodBypass::functionKey(const void* event)
{
    // An open composition keeps its keys: the input method converts it with F6 to F10.
    if (composing_())
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    const std::uint32_t keysym = keymap_->keysym(press->detail);
    return keysym >= KeysymF1 && keysym <= KeysymF35;
}
