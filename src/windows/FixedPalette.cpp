#include "FixedPalette.h"

#include <utility>

#include <QColor>
#include <QPalette>

QPalette FixedPalette(const QColor& background)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor silver(192, 192, 192);
    // Every role the widgets draw with, set for all colour groups at once: a role left unset
    // would be filled in from the desktop's palette.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, background},
        {QPalette::WindowText, black},
        {QPalette::Base, white},
        {QPalette::AlternateBase, silver},
        {QPalette::Text, black},
        {QPalette::PlaceholderText, QColor(96, 96, 96)},
        {QPalette::BrightText, white},
        {QPalette::Button, silver},
        {QPalette::ButtonText, black},
        {QPalette::Light, white},
        {QPalette::Midlight, QColor(223, 223, 223)},
        {QPalette::Mid, QColor(160, 160, 160)},
        {QPalette::Dark, QColor(128, 128, 128)},
        {QPalette::Shadow, black},
        {QPalette::Highlight, QColor(0, 0, 128)},
        {QPalette::HighlightedText, white},
        {QPalette::Link, QColor(0, 0, 255)},
        {QPalette::LinkVisited, QColor(128, 0, 128)},
        {QPalette::ToolTipBase, QColor(255, 255, 225)},
        {QPalette::ToolTipText, black},
    };
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour);
    return palette;
}
