#pragma once

#include <QObject>

class QString;
class QWidget;

// Hands texts to the user's screen reader: the drill's texts change away from the focus, which
// stays in the answer box, and screen readers speak only what happens at the focus. It draws
// nothing, takes no focus and leaves the accessible names and roles of the window's controls
// alone. The text goes out as an announcement of the window, where Qt has announcements (6.8 and
// later).
class Announcer : public QObject
{
    Q_OBJECT

public:
    explicit Announcer(QWidget& window);

    // Queued behind what the screen reader is saying; an empty text says nothing.
    void announce(const QString& text);

    QWidget& window() const { return window_; }

signals:
    // Each text announced, once it has been handed on where Qt can.
    void announced(const QString& text);

private:
    QWidget& window_;
};
