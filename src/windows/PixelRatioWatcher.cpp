#include "PixelRatioWatcher.h"

#include <cmath>

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool Same(double a, double b)
{
    return std::abs(a - b) < 1e-3;
}

// Watches one top-level window for a change of its device pixel ratio. Qt has no event for it:
// a move between screens shows as the window's screenChanged, a screen rescaled in place as its
// screen's DPI or geometry signals, and a window the window system maps anew at another scale
// (Wayland) only in the ratio its next expose or paint brings. The native window exists only once
// the window is shown, so it is watched from then on.
class RatioWatch : public QObject
{
public:
    RatioWatch(QWidget* window, double loadedFor, std::function<void(double)> reload)
        : QObject(window), window_(window), loadedFor_(loadedFor), reload_(std::move(reload))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show)
            watchHandle();
        else if (watched == handle_ && event->type() == QEvent::Expose)
            // Before the window paints the frame, so that frame already has the new pictures.
            check();
        else if (watched == window_ && event->type() == QEvent::Paint)
            // Qt's Wayland plugin may take the new scale only after the expose; the window's own
            // paint comes before its children's, so the new pictures still make this frame.
            check();
        return false;
    }

private:
    void watchHandle()
    {
        QWindow* handle = window_->windowHandle();
        if (!handle || handle == handle_)
            return;
        handle_ = handle;
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            watchScreen(screen);
            check();
        });
        watchScreen(handle->screen());
    }

    void watchScreen(QScreen* screen)
    {
        for (const QMetaObject::Connection& c : screenConnections_)
            disconnect(c);
        screenConnections_.clear();
        if (!screen)
            return;
        // Queued: Qt emits these before it has brought the windows' ratio up to date.
        const auto later = [this] {
            QMetaObject::invokeMethod(this, &RatioWatch::check, Qt::QueuedConnection);
        };
        screenConnections_ = {
            connect(screen, &QScreen::logicalDotsPerInchChanged, this, later),
            connect(screen, &QScreen::physicalDotsPerInchChanged, this, later),
            connect(screen, &QScreen::geometryChanged, this, later),
        };
    }

    void check()
    {
        const double ratio = window_->devicePixelRatioF();
        if (Same(ratio, loadedFor_))
            return;
        loadedFor_ = ratio;
        reload_(ratio);
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    QList<QMetaObject::Connection> screenConnections_;
    double loadedFor_;
    std::function<void(double)> reload_;
};

} // namespace

void FollowDevicePixelRatio(QWidget* window, double loadedFor,
                            std::function<void(double devicePixelRatio)> reload)
{
    new RatioWatch(window, loadedFor, std::move(reload));
}
