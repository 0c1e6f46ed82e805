#pragma once

#include <iterator>

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include "PictureArt.h"

// Where the windows show their pictures, in window pixels: written down here apart from the
// windows' own code, so that a picture drawn in the wrong place or from the wrong art is caught.
namespace layout {

// One of the seven columns of the main window, left to right: the legend above, the tile and
// the button picture on it below.
struct Column
{
    int left;
    int width;
    const char* legend;
    const char* button;
    QColor tile;

    QRect legendPlace() const { return {left, 50, width, 12}; }
    QRect buttonPlace() const { return {left, 62, width, 36}; }
};

inline const Column Columns[] = {
    {1, 40, "legend-f1", "btn-startstop", QColor(0, 255, 0)},
    {42, 26, "legend-f5", "btn-seconds", QColor(0, 255, 255)},
    {69, 26, "legend-f6", "btn-questions", QColor(0, 255, 255)},
    {96, 26, "legend-f7", "btn-kind", QColor(0, 255, 255)},
    {123, 26, "legend-f8", "btn-cue", QColor(0, 255, 255)},
    {150, 26, "legend-f9", "btn-version", QColor(255, 255, 0)},
    {177, 26, "legend-f10", "btn-exit", QColor(255, 255, 0)},
};
constexpr int ColumnCount = int(std::size(Columns));

struct Placed
{
    QString picture;
    QRect place;
    // A button picture: its bottom-left colour is transparent and the tile shows through.
    bool keyed = false;
    QString window = QStringLiteral("main");
};

// A button's picture sits centred, at the bottom of the button's 1-pixel edge.
inline Placed ButtonPicture(const Column& column)
{
    const QString picture = QString::fromUtf8(column.button);
    const QSize size = PictureArt(picture, 1).size();
    const QRect button = column.buttonPlace();
    const int left = button.x() + 1 + (button.width() - 2 - size.width()) / 2;
    return {picture, QRect(QPoint(left, button.bottom() - size.height()), size), true};
}

// The main window's pictures that nothing covers (the tiles lie under the buttons).
inline QList<Placed> MainPictures()
{
    QList<Placed> all = {{QStringLiteral("board"), {8, 2, 29, 20}},
                         {QStringLiteral("hand"), {7, 25, 30, 20}}};
    for (const Column& column : Columns) {
        all.append({QString::fromUtf8(column.legend), column.legendPlace()});
        all.append(ButtonPicture(column));
    }
    return all;
}

inline const Placed AboutIcon = {
    QStringLiteral("icon"), {5, 5, 32, 32}, false, QStringLiteral("about")};

} // namespace layout
