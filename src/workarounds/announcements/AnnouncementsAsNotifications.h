#pragma once

#include <array>
#include <cstddef>

#include <QObject>

class QString;
class QWidget;

// Works around: Qt before 6.8 has no announcement event (Qt 6.4 on Debian 12), and Orca 43 drops
// name changes away from the focus, so nothing the window announces reaches the screen reader.
// Delete when: Qt 6.8 is the oldest Qt supported.
// Proven by: tests/e2e/test_screen_reader.py
//
// The window holds a hidden status bar with hidden notifications; each announced text becomes a
// notification's name, and the notification is reported shown: Orca speaks a notification that is
// shown in a status bar. Nothing is drawn and neither takes the focus. With Qt 6.8 and later it
// does nothing: the announcer announces through the window itself.
class AnnouncementsAsNotifications : public QObject
{
    Q_OBJECT

public:
    // Carries in window each text that announced, a signal of announcer, gives.
    template <typename Announcer>
    AnnouncementsAsNotifications(QWidget& window, Announcer& announcer,
                                 void (Announcer::*announced)(const QString&))
        : AnnouncementsAsNotifications(window)
    {
        connect(&announcer, announced, this, &AnnouncementsAsNotifications::carry);
    }

private:
    explicit AnnouncementsAsNotifications(QWidget& window);
    void carry(const QString& text);

    // Taken in turn: the screen reader reads a notification's name when it comes to its event,
    // maybe after the next announcement, so each keeps its text until the others have been used.
    std::array<QWidget*, 4> messages_{};
    std::size_t next_ = 0;
};
