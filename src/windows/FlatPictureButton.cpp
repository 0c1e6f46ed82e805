#include "FlatPictureButton.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "Pictures.h"

FlatPictureButton::FlatPictureButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void FlatPictureButton::setPicture(const QPixmap& picture)
{
    picture_ = keyedOut(picture);
    update();
}

void FlatPictureButton::setCaptionColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, color);
    setPalette(pal);
}

QPixmap FlatPictureButton::keyedOut(const QPixmap& picture)
{
    if (picture.isNull())
        return picture;
    QPixmap out = QPixmap::fromImage(KeyedOut(picture.toImage()));
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

QSize FlatPictureButton::sizeHint() const
{
    const QSize pic = picture_.deviceIndependentSize().toSize();
    const int captionHeight = this->captionHeight();
    return {std::max(pic.width(), fontMetrics().horizontalAdvance(text())) + 2,
            pic.height() + captionHeight + 2};
}

int FlatPictureButton::captionHeight() const
{
    // The caption's line is as high as its font's pixel size, as the window's layout assumes:
    // a 12-pixel caption over a 22-pixel picture fills a 36-pixel button exactly.
    return text().isEmpty() ? 0 : QFontInfo(font()).pixelSize();
}

void FlatPictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect outer = rect();
    const bool down = isDown();

    if (down || underMouse()) {
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = down ? dark : light;
        const QColor bottomRight = down ? light : dark;
        p.setPen(topLeft);
        p.drawLine(outer.topLeft(), outer.topRight());
        p.drawLine(outer.topLeft(), outer.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(outer.bottomLeft(), outer.bottomRight());
        p.drawLine(outer.topRight(), outer.bottomRight());
    }

    // Caption above picture, the pair centred vertically, each centred horizontally.
    const QRect inner = outer.adjusted(1, 1, -1, -1).translated(down ? 1 : 0, down ? 1 : 0);
    const QSize pic = picture_.deviceIndependentSize().toSize();
    const int captionHeight = this->captionHeight();
    const int top = inner.top() + (inner.height() - captionHeight - pic.height()) / 2;
    if (captionHeight > 0) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(QRect(inner.left(), top, inner.width(), captionHeight), Qt::AlignCenter, text());
    }
    if (!picture_.isNull())
        p.drawPixmap(inner.left() + (inner.width() - pic.width()) / 2, top + captionHeight,
                     picture_);
}

void FlatPictureButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void FlatPictureButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
