#include "AnswerBox.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMouseEvent>

Q_LOGGING_CATEGORY(lcInput, "porumin.input", QtWarningMsg)

namespace {

// How long after an emptying a commit is taken for the input method's answer to the reset
// when no composition was seen. Input methods answer within a round trip (ibus: about 1 ms
// here, 11 ms seen on a desktop); a person needs longer than this only to notice the next
// item, before typing its answer and the key that commits it.
constexpr std::chrono::milliseconds ResetAnswerTime(150);

} // namespace

AnswerBox::AnswerBox(QWidget* parent) : QLineEdit(parent)
{
    // The line edit's menu offers Paste, and reads the clipboard just to enable it.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(false);
}

// Some input methods answer a reset by committing what they still hold, a moment later and
// before anything typed after it; that commit must not land in the emptied box.
//
// When the preedit is shown in the box, an open composition is known: the first commit after
// the reset is its answer and is dropped, unless new typing shows first (a new preedit, or a
// key the input method passed on as text, which it handles only after the reset).
//
// When the input method keeps its preedit in a window of its own, the box cannot know whether
// a composition is open, so every emptying with the keyboard resets the input method. A
// commit that then comes within ResetAnswerTime, before any sign of new typing, is taken for
// the reset's answer and dropped; a later one is the user's answer and always lands.
void AnswerBox::discard()
{
    emit discarding();
    const bool focused = hasFocus();
    if (composing_) {
        resetAnswer_ = ResetAnswer::Expected;
        composing_ = false;
        // Clear the preedit shown in the box; the input method is told to drop its own below.
        QInputMethodEvent end;
        QLineEdit::inputMethodEvent(&end);
    } else {
        resetAnswer_ = focused ? ResetAnswer::Possible : ResetAnswer::None;
    }
    resetAt_ = now();
    qCDebug(lcInput) << "emptied; composition seen:" << (resetAnswer_ == ResetAnswer::Expected)
                     << "resetting the input method:" << focused;
    if (focused)
        QGuiApplication::inputMethod()->reset();
    // Unlike clear(), setting the text also empties the undo history.
    setText(QString());
}

bool AnswerBox::isResetAnswer(const QInputMethodEvent& event) const
{
    if (event.commitString().isEmpty() || !event.preeditString().isEmpty())
        return false;
    switch (resetAnswer_) {
    case ResetAnswer::Expected:
        return true;
    case ResetAnswer::Possible:
        return now() - resetAt_ < ResetAnswerTime;
    case ResetAnswer::None:
        break;
    }
    return false;
}

void AnswerBox::inputMethodEvent(QInputMethodEvent* event)
{
    const bool preedit = !event->preeditString().isEmpty();
    if (isResetAnswer(*event)) {
        qCDebug(lcInput) << "dropped the reset's answer" << event->commitString();
        resetAnswer_ = ResetAnswer::None;
        event->accept();
        return;
    }
    if (preedit || !event->commitString().isEmpty())
        resetAnswer_ = ResetAnswer::None;
    if (preedit)
        qCDebug(lcInput) << "preedit" << event->preeditString();
    if (!event->commitString().isEmpty())
        qCDebug(lcInput) << "commit" << event->commitString();
    composing_ = preedit;
    QLineEdit::inputMethodEvent(event);
}

void AnswerBox::keyPressEvent(QKeyEvent* event)
{
    // Every paste key of the desktop's scheme (Ctrl+V, Shift+Insert, Ctrl+Shift+Insert, F18),
    // taken here so that it reaches neither the line edit nor the window.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    if (!event->text().isEmpty())
        resetAnswer_ = ResetAnswer::None;
    QLineEdit::keyPressEvent(event);
}

void AnswerBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void AnswerBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// Drops are refused (acceptDrops is off); these keep one sent straight to the box out too.
void AnswerBox::dragEnterEvent(QDragEnterEvent* event)
{
    event->ignore();
}

void AnswerBox::dragMoveEvent(QDragMoveEvent* event)
{
    event->ignore();
}

void AnswerBox::dropEvent(QDropEvent* event)
{
    event->ignore();
}

std::chrono::steady_clock::time_point AnswerBox::now() const
{
    return std::chrono::steady_clock::now();
}
