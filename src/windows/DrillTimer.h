#pragma once

#include <QObject>
#include <QTimer>

// The drill's periodic tick: a precise timer whose period restarts only when the interval
// actually changes. If the window system refuses the timer, no tick comes until an interval
// other than the refused one is set.
class DrillTimer : public QObject
{
    Q_OBJECT

public:
    explicit DrillTimer(QObject* parent = nullptr);

    // Returns false if the timer could not be had.
    bool setInterval(int milliseconds);
    int interval() const { return interval_; }
    bool isActive() const { return timer_.isActive(); }

signals:
    void tick();

protected:
    // Starts the period anew; false if the timer was refused.
    virtual bool arm(int milliseconds);

private:
    QTimer timer_;
    int interval_ = 0;
};
