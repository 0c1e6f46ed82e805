#pragma once

#include <algorithm>
#include <cmath>
#include <map>

#include <QColor>
#include <QImage>
#include <QRect>

// Contrast as WCAG 2 measures it: relative luminance of sRGB colours and their ratio, from 1 (the
// same) to 21 (black on white). Readable text needs 4.5, a visible edge or highlight 3.
inline double Luminance(const QColor& colour)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

inline double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area show: the background behind a line of text.
inline QColor CommonestColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// What text drawn over a background leaves in an area: how many pixels differ from the
// background, and the strongest contrast any of them has against it. Anti-aliased text has
// pixels of every strength; its full-coverage pixels carry the text colour itself.
struct Ink
{
    int pixels = 0;
    double strongest = 1.0;
    QColor colour;
};

inline Ink InkOver(const QImage& image, const QRect& area, const QColor& background)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xff000000);
            if (pixel == background)
                continue;
            ++ink.pixels;
            if (const double contrast = Contrast(pixel, background); contrast > ink.strongest) {
                ink.strongest = contrast;
                ink.colour = pixel;
            }
        }
    }
    return ink;
}
