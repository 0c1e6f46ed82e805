#pragma once

#include <QImage>
#include <QString>

// The art the generator drew for one scale, by the name it gives the file.
inline QImage PictureArt(const QString& picture, double scale)
{
    const QString suffix =
        scale == 1 ? QString() : QStringLiteral("@") + QString::number(scale) + QStringLiteral("x");
    return QImage(QStringLiteral(":/pictures/") + picture + suffix + QStringLiteral(".png"))
        .convertToFormat(QImage::Format_ARGB32);
}
