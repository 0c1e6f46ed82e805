#include "ReconnectStandIn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcStandIn, "porumin.workaround.ibus-restart.stand-in", QtWarningMsg)

ReconnectStandIn::ReconnectStandIn(QLineEdit& box) : QObject(&box), box_(box) {}

void ReconnectStandIn::setStandingIn(bool standIn)
{
    if (standIn == standingIn())
        return;
    qCInfo(lcStandIn) << (standIn ? "a stand-in holds the focus" : "the box has the focus again");
    if (standIn) {
        // As the box's focus proxy the stand-in takes the focus now and whenever the box is
        // given it.
        standIn_ = new QWidget(box_.window());
        standIn_->setObjectName(QStringLiteral("AnswerStandIn"));
        standIn_->setAccessibleName(box_.accessibleName());
        standIn_->setGeometry(0, 0, 1, 1);
        standIn_->installEventFilter(this);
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

bool ReconnectStandIn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == standIn_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Function keys the box ignores go on to the window.
        QCoreApplication::sendEvent(&box_, event);
        return true;
    }
    return false;
}
