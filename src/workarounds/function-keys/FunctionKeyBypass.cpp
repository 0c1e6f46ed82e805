#include "FunctionKeyBypass.h"

#include <algorithm>

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QLoggingCategory>

#include <xcb/xcb.h>

#include "X11Keymap.h"

Q_LOGGING_CATEGORY(lcFunctionKeys, "porumin.workaround.function-keys", QtWarningMsg)

namespace {

constexpr std::uint32_t KeysymF1 = 0xffbe;

} // namespace

FunctionKeyBypass::FunctionKeyBypass(QLineEdit& box, const QList<int>& keys,
                                     std::function<bool()> composing)
    : QObject(&box), box_(box), composing_(std::move(composing))
{
    for (const int key : keys) {
        if (const std::uint32_t keysym = keysymOf(key))
            keysyms_.push_back(keysym);
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || keysyms_.empty())
        return;
    keymap_ = std::make_unique<X11Keymap>(x11->connection());
    // Application-wide, so it sees the box's events before any filter installed on the box
    // itself can take them.
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FunctionKeyBypass::~FunctionKeyBypass() = default;

std::uint32_t FunctionKeyBypass::keysymOf(int key)
{
    if (key < Qt::Key_F1 || key > Qt::Key_F35)
        return 0;
    return KeysymF1 + std::uint32_t(key - Qt::Key_F1);
}

bool FunctionKeyBypass::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    keymap_->watch(message);
    // Qt handles each X event before it looks at the next, so a function key let past the input
    // method has passed it by now.
    if (bypass_)
        setBypass(false);
    if (bypasses(message))
        setBypass(true);
    return false;
}

bool FunctionKeyBypass::bypasses(const void* event)
{
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if (generic->response_type != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    if (press->event != box_.window()->internalWinId() || QGuiApplication::focusObject() != &box_)
        return false;
    // An open composition keeps its keys: the input method converts it with F6 to F10.
    if (composing_())
        return false;
    const std::uint32_t keysym = keymap_->keysym(press->detail);
    return std::find(keysyms_.begin(), keysyms_.end(), keysym) != keysyms_.end();
}

void FunctionKeyBypass::setBypass(bool bypass)
{
    bypass_ = bypass;
    qCDebug(lcFunctionKeys) << (bypass ? "a function key goes around the input method"
                                       : "keys go to the input method again");
    // Qt asks the focus object whether it takes input methods and sends keys to the input method
    // only if it does.
    if (QGuiApplication::focusObject() == &box_)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool FunctionKeyBypass::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &box_ || !bypass_ || event->type() != QEvent::InputMethodQuery)
        return false;
    // The box answers first; then it declines input methods.
    static_cast<QObject&>(box_).event(event);
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    if (query->queries() & Qt::ImEnabled)
        query->setValue(Qt::ImEnabled, false);
    return true;
}
