#include "Pictures.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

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

// Read as PNG, the format every picture is in. Left to find the format itself, Qt would load every
// image format plugin (GIF, ICO, JPEG, SVG with Qt SVG) to ask each one first.
QImage ReadPicture(const QString& file)
{
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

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
    QImage image = ReadPicture(PictureFile(name, drawn));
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
