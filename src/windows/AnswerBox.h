#pragma once

#include <QLineEdit>

// The answer line. Emptying it also ends any composition the input method holds: some input
// methods commit an open composition when they are reset, which would otherwise drop what was
// typed for one item into the next item's empty box.
class AnswerBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit AnswerBox(QWidget* parent = nullptr);

    // Empties the box and discards the open composition for good.
    void discard();
    bool composing() const { return composing_; }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool composing_ = false;
    // Set when a composition was discarded; the commit an input method sends for it on reset is
    // dropped. A new composition or a key typed directly ends the wait.
    bool dropResetCommit_ = false;
};
