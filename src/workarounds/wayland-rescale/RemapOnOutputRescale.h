#pragma once

#include <QObject>

// Works around: Qt's Wayland plugin takes an output's scale only when a surface enters that
// output, so a window already on it when its scale changes goes on drawing at the old scale into
// a surface of the new one and shows only part of itself; hidden and shown it shows whole, but its
// buffers keep the old scale. Seen in Qt 6.4 under sway; Qt 6.8 (sway 1.10) follows the change
// itself, and then nothing here finds a stale window.
// Delete when: Qt 6.8 is the oldest Qt supported.
// Proven by: tests/e2e/test_wayland.py (the 100 → 200 → 100 % change)
//
// Every visible top-level window whose native window draws at another ratio than its screen's is
// given a new native window, which takes the new scale. Does nothing off Wayland.
class RemapOnOutputRescale : public QObject
{
    Q_OBJECT

public:
    explicit RemapOnOutputRescale(QObject* parent = nullptr);

private:
    void remapStale();
};
