#pragma once

#include <chrono>

#include <QLineEdit>

// The answer line. Emptying it also ends whatever the input method still holds for the item
// just graded, and forgets the box's edit history, so that nothing typed for one item reaches
// the next: not a late commit of an open composition, and not an undo of a graded answer.
//
// Only typed text gets in: keys and the input method's commits. Nothing is pasted or dropped
// into it and it has no context menu, so the box never asks another program for its clipboard
// or selection, and an owner that has stopped answering cannot hold up the drill's timer.
class AnswerBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit AnswerBox(QWidget* parent = nullptr);

    // Empties the box and its undo history and discards the open composition for good.
    void discard();
    bool composing() const { return composing_; }

signals:
    // The box is about to be emptied for the next item.
    void discarding();

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The middle button pastes the primary selection, and its press moves the cursor there.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The clock a reset's answer is timed by.
    virtual std::chrono::steady_clock::time_point now() const;

private:
    // What a commit after the last emptying may be: the input method handing back the
    // composition it was told to drop.
    enum class ResetAnswer
    {
        None,
        // The composition was seen: its commit is the first one, whenever it comes.
        Expected,
        // No composition was seen, but the input method may keep its preedit to itself: only
        // a commit right after the emptying can be the answer.
        Possible,
    };

    bool isResetAnswer(const QInputMethodEvent& event) const;

    bool composing_ = false;
    ResetAnswer resetAnswer_ = ResetAnswer::None;
    std::chrono::steady_clock::time_point resetAt_;
};
