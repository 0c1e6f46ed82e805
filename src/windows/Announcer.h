#pragma once

#include <array>
#include <cstddef>

#include <QObject>

class QString;
class QWidget;

// Hands texts to the user's screen reader: the drill's texts change away from the focus, which
// stays in the answer box, and screen readers speak only what happens at the focus. It draws
// nothing, takes no focus and leaves the accessible names and roles of the window's controls
// alone.
//
// Qt 6.8 and later send the text as an announcement of the window. Qt 6.4 has no announcement:
// there the window holds a hidden status bar with a hidden notification, which takes the text as
// its name and is reported shown, and Orca speaks a notification when it is shown. (Changing a
// label's name reaches nobody: Orca drops name changes away from the focus.)
class Announcer : public QObject
{
    Q_OBJECT

public:
    explicit Announcer(QWidget& window);

    // Queued behind what the screen reader is saying; an empty text says nothing.
    void announce(const QString& text);

signals:
    // Each text once it has been handed on.
    void announced(const QString& text);

private:
    QWidget& window_;
    // The hidden notifications, taken in turn, none where Qt has announcements. The screen
    // reader reads a notification's name when it comes to its event, maybe after the next
    // announcement: each keeps its text until the others have been used.
    std::array<QWidget*, 4> messages_{};
    std::size_t next_ = 0;
};
