#pragma once

#include <QObject>

class QLineEdit;
class QWidget;

// Works around: Qt's ibus input context empties its input context when it drops its connection
// to make a new one, yet goes on calling it when the focused box changes (SetSurroundingText from
// QIBusPlatformInputContext::update) and crashes. Seen in Qt 6.4 and 6.8 with ibus 1.5; the
// newest sources still lack the check.
// Delete when: QIBusPlatformInputContext::update checks its input context before calling it.
// Proven by: tests/e2e/test_input_method_gone.py
//
// While Qt has no valid input context a stand-in holds the focus and hands the keys to the box:
// the box, no longer the focus object, changes without Qt telling the input context.
class ReconnectStandIn : public QObject
{
    Q_OBJECT

public:
    explicit ReconnectStandIn(QLineEdit& box);

    bool standingIn() const { return standIn_ != nullptr; }
    // Qt's input context may be empty (true); it is valid again (false).
    void setStandingIn(bool standIn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& box_;
    QWidget* standIn_ = nullptr;
};
