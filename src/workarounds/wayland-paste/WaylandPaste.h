#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QClipboard>
#include <QObject>

#include "WaylandSelectionReader.h"

class QContextMenuEvent;
class QLineEdit;

// Works around: Qt's Wayland plugin reads another client's selection on the GUI thread and waits
// up to 1 s for each text type it asks for, so an owner that has stopped answering stops every
// timer and key for a second or more per paste; seen in Qt 6.4 under sway, and Qt 6.8's
// QWaylandMimeData reads the same way.
// Delete when: Qt reads Wayland selections without blocking the event loop (QClipboard gains an
// asynchronous read), or the program no longer offers paste.
// Proven by: tests/e2e/test_paste.py
//
// Ctrl+V, Shift+Insert, Ctrl+Shift+Insert, the context menu's Paste and the middle button's
// selection paste read the selection on a worker thread instead, over a connection of its own
// through the compositor's data-control protocol, and the text goes in at the cursor when it
// arrives. Qt offers no public way to read its own connection's offer off the GUI thread, so
// where the compositor lacks data control (mutter) pastes go through Qt, asking for one text type
// only, and none is read while a run is timing the answer: a refused paste is less surprising
// than an item that lasts a second longer than its time. What the program holds itself is pasted
// at once, as before.
class WaylandPaste : public QObject
{
    Q_OBJECT

public:
    // Does nothing unless the application runs on Wayland. `timed` tells whether the box's text
    // is being timed now.
    WaylandPaste(QLineEdit& box, std::function<bool()> timed);
    ~WaylandPaste() override;

public slots:
    // A paste still on its way is dropped: it was asked for what the box held before.
    void dropPending() { ++request_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paste(QClipboard::Mode mode);
    void read(QClipboard::Mode mode);
    void arrived(std::uint64_t request, const QString& text);
    bool readable(QClipboard::Mode mode);
    bool pasteEnabled();
    void showMenu(const QContextMenuEvent* event);

    QLineEdit& box_;
    std::function<bool()> timed_;
    // Asked of the compositor at the first paste.
    std::optional<WaylandSelectionReader::Support> support_;
    std::unique_ptr<WaylandSelectionReader> reader_;
    std::thread worker_;
    // Counts the pastes asked for; only the text for the latest one goes in.
    std::uint64_t request_ = 0;
};
