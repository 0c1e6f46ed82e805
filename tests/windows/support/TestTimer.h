#pragma once

#include <optional>

#include "DrillTimer.h"

// The drill timer of the widget tests. By hand it never fires, and the test ticks the window
// itself; for real it runs as the program's does. Either way it refuses the interval it is told
// to, or every one, as a window system out of timers would.
class TestTimer : public DrillTimer
{
public:
    enum class Firing
    {
        ByHand,
        ForReal
    };

    explicit TestTimer(Firing firing = Firing::ByHand) : firing_(firing) {}

    std::optional<int> refused;
    bool refusesEvery = false;

protected:
    bool arm(int milliseconds) override
    {
        if (refusesEvery || milliseconds == refused)
            return false;
        return firing_ == Firing::ForReal ? DrillTimer::arm(milliseconds) : true;
    }

private:
    Firing firing_;
};
