#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A flat button that draws its caption directly above its picture, both centred, and no
// background of its own, so whatever lies beneath shows through. It draws a thin raised edge
// while the mouse is over it and a sunken one while pressed, when its contents also move one
// pixel right and down. The colour of the picture's bottom-left pixel is drawn transparent.
class FlatPictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit FlatPictureButton(QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setCaptionColor(const QColor& color);

    QSize sizeHint() const override;

    // The picture with its bottom-left colour made transparent.
    static QPixmap keyedOut(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int captionHeight() const;

    QPixmap picture_;
};
