#pragma once

#include <optional>

#include "DrillTimer.h"

// The drill timer of the widget tests. By hand it runs on a clock of its own that only the test
// moves on (advance), ticking at the interval armed as a periodic timer would; for real it runs as
// the program's does. Either way it refuses the interval it is told to, or every one, as a window
// system out of timers would.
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

    // Moves the clock on by the given milliseconds and returns how many ticks fell due on the way.
    // A tick that sets a new interval starts the next period from the moment it fired.
    int advance(int milliseconds)
    {
        const long long until = now_ + milliseconds;
        int ticks = 0;
        while (due_ && *due_ <= until) {
            now_ = *due_;
            *due_ += interval();
            ++ticks;
            emit tick();
        }
        now_ = until;
        return ticks;
    }

protected:
    bool arm(int milliseconds) override
    {
        if (refusesEvery || milliseconds == refused) {
            due_.reset();
            return false;
        }
        if (firing_ == Firing::ForReal)
            return DrillTimer::arm(milliseconds);
        due_ = now_ + milliseconds;
        return true;
    }

private:
    Firing firing_;
    long long now_ = 0;
    // When the next tick falls due on the test's clock; none while refused.
    std::optional<long long> due_;
};
