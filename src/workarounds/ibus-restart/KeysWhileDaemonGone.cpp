#include "KeysWhileDaemonGone.h"

#include <chrono>
#include <cstring>

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>

#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcKeysWhileGone, "porumin.workaround.ibus-restart.keys", QtWarningMsg)

namespace {

// An answer takes milliseconds; a key older than this when the daemon goes was answered in a way
// that leaves no trace (a key the input method took without showing anything), or never got one.
constexpr std::int64_t AnswerWaitMs = 1000;
constexpr std::size_t PendingLimit = 32;

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

KeysWhileDaemonGone::KeysWhileDaemonGone(QLineEdit& box, std::function<bool()> composing)
    : QObject(&box), box_(box), composing_(std::move(composing))
{
    // Application-wide, so it sees the box's events before any filter installed on the box
    // itself can take them.
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection_ = x11->connection();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

void KeysWhileDaemonGone::setDaemonGone(bool gone)
{
    if (gone == gone_)
        return;
    gone_ = gone;
    qCInfo(lcKeysWhileGone) << (gone ? "the input method is gone; keys go to the box directly"
                                     : "the input method is back");
    if (gone)
        sendAgain();
    pending_.clear();
    if (gone && composing_()) {
        // The composition went with the daemon: take its preedit out of the box.
        QInputMethodEvent end;
        QCoreApplication::sendEvent(&box_, &end);
    }
    // Qt asks the focus object whether it takes input methods and sends keys to the input method
    // only if it does; other objects are asked when they take the focus.
    if (QGuiApplication::focusObject() == &box_)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool KeysWhileDaemonGone::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &box_)
        return false;
    if (event->type() == QEvent::InputMethodQuery && gone_) {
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

void KeysWhileDaemonGone::answered(const QEvent* event)
{
    if (pending_.empty())
        return;
    if (event->type() == QEvent::InputMethod) {
        // The input method acted on every key it had been given, unless the event says nothing:
        // a daemon on its way out hides a preedit that was never there.
        const auto* input = static_cast<const QInputMethodEvent*>(event);
        if (!input->commitString().isEmpty() || !input->preeditString().isEmpty() || composing_())
            pending_.clear();
    } else if (event->type() == QEvent::KeyPress) {
        // The input method passed this key on, or it never went there: a function key let past
        // it, or a key Qt sent while its connection was already dead, which fails at once and
        // arrives directly while the keys before it are still lost in the dead call. So only
        // this key is in.
        const auto* key = static_cast<const QKeyEvent*>(event);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(it->event.data());
            if (press->time == key->timestamp() && press->detail == key->nativeScanCode()) {
                pending_.erase(it);
                break;
            }
        }
    }
}

void KeysWhileDaemonGone::sendAgain()
{
    if (!connection_)
        return;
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
        qCInfo(lcKeysWhileGone) << sent << "keys the input method never answered are typed again";
    }
}

bool KeysWhileDaemonGone::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || gone_ || !forBox(message))
        return false;
    const std::int64_t now = NowMs();
    while (!pending_.empty() &&
           (pending_.size() >= PendingLimit || now - pending_.front().handedAt > AnswerWaitMs))
        pending_.pop_front();
    PendingKey key{{}, now};
    std::memcpy(key.event.data(), message, key.event.size());
    pending_.push_back(key);
    return false;
}

bool KeysWhileDaemonGone::forBox(const void* event) const
{
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // A key sent again carries the sent-event bit and goes straight to the box.
    if (generic->response_type != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    return press->event == box_.window()->internalWinId() &&
           QGuiApplication::focusObject() == &box_;
}
