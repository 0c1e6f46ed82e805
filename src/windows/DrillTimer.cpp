#include "DrillTimer.h"

DrillTimer::DrillTimer(QObject* parent) : QObject(parent)
{
    // The default coarse timer may fire 5 % off; items must come on the second.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DrillTimer::tick);
}

bool DrillTimer::setInterval(int milliseconds)
{
    if (milliseconds == interval_)
        return true;
    interval_ = milliseconds;
    if (arm(milliseconds))
        return true;
    timer_.stop();
    return false;
}

bool DrillTimer::arm(int milliseconds)
{
    timer_.start(milliseconds);
    return timer_.isActive();
}
