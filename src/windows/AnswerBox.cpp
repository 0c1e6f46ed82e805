#include "AnswerBox.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

AnswerBox::AnswerBox(QWidget* parent) : QLineEdit(parent) {}

void AnswerBox::discard()
{
    if (composing_) {
        dropResetCommit_ = true;
        composing_ = false;
        // Clear the preedit shown in the box, then tell the input method to drop its own.
        QInputMethodEvent end;
        QLineEdit::inputMethodEvent(&end);
        if (hasFocus())
            QGuiApplication::inputMethod()->reset();
    }
    clear();
}

void AnswerBox::inputMethodEvent(QInputMethodEvent* event)
{
    const bool preedit = !event->preeditString().isEmpty();
    if (dropResetCommit_) {
        if (!event->commitString().isEmpty() && !preedit) {
            dropResetCommit_ = false;
            event->accept();
            return;
        }
        if (preedit)
            dropResetCommit_ = false;
    }
    composing_ = preedit;
    QLineEdit::inputMethodEvent(event);
}

void AnswerBox::keyPressEvent(QKeyEvent* event)
{
    if (!event->text().isEmpty())
        dropResetCommit_ = false;
    QLineEdit::keyPressEvent(event);
}
