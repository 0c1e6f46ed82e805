#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include <QClipboard>
#include <QObject>

class QContextMenuEvent;
class QLineEdit;
class X11SelectionReader;

// Works around: Qt's xcb clipboard reads another client's selection on the GUI thread and waits up
// to 5 s for each answer, so an owner that has stopped answering stops every timer for 10 s and
// more; seen in Qt 6.4 and 6.8 on X11.
// Delete when: Qt reads selections without blocking the event loop (QClipboard gains an
// asynchronous read), or the program no longer offers paste.
// Proven by: tests/e2e/test_paste.py
//
// Ctrl+V, Shift+Insert, the context menu's Paste and the middle button's selection paste read the
// selection on a worker thread instead, through a connection of their own, and the text goes in at
// the cursor when it arrives. What the program holds itself is pasted at once, as before.
class X11Paste : public QObject
{
    Q_OBJECT

public:
    // Does nothing unless the application runs on X11.
    explicit X11Paste(QLineEdit& box);
    ~X11Paste() override;

public slots:
    // A paste still on its way is dropped: it was asked for what the box held before.
    void dropPending() { ++request_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paste(QClipboard::Mode mode, std::uint32_t time);
    void arrived(std::uint64_t request, const QString& text);
    void showMenu(const QContextMenuEvent* event);

    QLineEdit& box_;
    std::unique_ptr<X11SelectionReader> reader_;
    std::thread worker_;
    // Counts the pastes asked for; only the text for the latest one goes in.
    std::uint64_t request_ = 0;
};
