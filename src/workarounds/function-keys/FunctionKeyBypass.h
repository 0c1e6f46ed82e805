#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

class QLineEdit;
class X11Keymap;

// Works around: Qt's ibus and fcitx input contexts hand every key of a box that takes input
// methods to the input method and wait for its answer, so a stalled daemon holds back the window's
// own function keys (F1 to stop a run, F10 to quit) until it answers or Qt gives up. Seen in
// Qt 6.4 and 6.8 with ibus 1.5 on X11.
// Delete when: Qt's input contexts pass keys on when the input method does not answer in time.
// Proven by: tests/e2e/test_input_method_gone.py
//
// On X11 the window's function keys go around the input method, unless a composition is open (Mozc
// converts it with F6 to F10): for that one key the box says it takes no input methods.
class FunctionKeyBypass : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // keys: the window's function keys (Qt::Key_F1 …); composing: whether the box holds an open
    // composition of the input method.
    FunctionKeyBypass(QLineEdit& box, const QList<int>& keys, std::function<bool()> composing);
    ~FunctionKeyBypass() override;

    // The X keysym of a Qt function key, 0 for any other key.
    static std::uint32_t keysymOf(int key);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool bypasses(const void* event);
    void setBypass(bool bypass);

    QLineEdit& box_;
    std::vector<std::uint32_t> keysyms_;
    std::function<bool()> composing_;
    std::unique_ptr<X11Keymap> keymap_;
    // Set for the one function key the native filter lets past the input method.
    bool bypass_ = false;
};
