#pragma once

#include <memory>

#include "WorkerThread.h"

// The desktop's bell: the sound theme's "bell" through libcanberra, else the X bell.
//
// libcanberra waits for the sound server's replies (some milliseconds from a healthy server, for
// ever from one that never answers), so it rings from a worker thread of its own; ring() only
// hands the work over and returns at once.
class DesktopBell
{
public:
    DesktopBell();
    ~DesktopBell();

    void ring();

private:
    class Private;
    // Shared with the worker thread, which may outlive this object.
    std::shared_ptr<Private> d_;
    WorkerThread worker_;
};
