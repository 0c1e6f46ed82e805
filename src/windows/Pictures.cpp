#include "Pictures.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

namespace {

// The scales with a set of pictures drawn for them (resources/pictures/make_pictures.py).
constexpr double DrawnScales[] = {1, 1.25, 1.5, 1.75, 2, 2.5, 3};

bool Same(double a, double b)
{
    return std::abs(a - b) < 1e-3;
}

// The file of a picture's set for a drawn scale.
QString PictureFile(const QString& name, double drawn)
{
    const QString suffix = drawn == 1 ? QString() : QStringLiteral("@%1x").arg(drawn, 0, 'g');
    return QStringLiteral(":/pictures/") + name + suffix + QStringLiteral(".png");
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

QImage KeyedOut(QImage picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QPixmap LoadPicture(const QString& name, double devicePixelRatio, PictureKey key)
{
    const double ratio = std::max(devicePixelRatio, 1.0);
    // The drawn set and whole enlargement whose product is the least that reaches the ratio;
    // of equals, the finer drawing.
    double drawn = 1;
    int times = 1;
    double reach = HUGE_VAL;
    for (const double scale : DrawnScales) {
        const int n = std::max(1, int(std::ceil(ratio / scale - 1e-3)));
        if (scale * n < reach + 1e-3) {
            drawn = scale;
            times = n;
            reach = scale * n;
        }
    }
    QImage image(PictureFile(name, drawn));
    if (image.isNull())
        return {};
    if (times == 1 && Same(drawn, ratio)) {
        QPixmap exact = QPixmap::fromImage(std::move(image));
        exact.setDevicePixelRatio(drawn);
        return exact;
    }
    // The picture's size in window pixels: each set is its normal size times its scale,
    // rounded up to whole pixels.
    const QSize normal(int(std::floor(image.width() / drawn + 1e-6)),
                       int(std::floor(image.height() / drawn + 1e-6)));
    const QSize device(int(std::ceil(normal.width() * ratio - 1e-6)),
                       int(std::ceil(normal.height() * ratio - 1e-6)));
    if (key == PictureKey::BottomLeft)
        image = KeyedOut(std::move(image));
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    if (times > 1)
        image = image.scaled(image.size() * times, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (Same(drawn * times, ratio))
        // Enlarging the set's rounded-up edge can leave a pixel more than the screen needs.
        image = image.copy(QRect(QPoint(0, 0), device));
    else
        image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap made = QPixmap::fromImage(std::move(image));
    made.setDevicePixelRatio(ratio);
    return made;
}

QFont WindowFont(int pixelSize, bool bold)
{
    // Only installed families: asking fontconfig for missing ones costs a fallback search each,
    // on the start-up path.
    static const QStringList families = [] {
        const QStringList installed = QFontDatabase::families();
        QStringList wanted;
        for (const char* family :
             {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP"}) {
            const QString name = QString::fromUtf8(family);
            if (installed.contains(name))
                wanted.append(name);
        }
        wanted.append(QStringLiteral("sans-serif"));
        return wanted;
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
