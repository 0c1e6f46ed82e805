#include "WindowFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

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
    // Made from Qt's defaults, not the application font, with every property marked as set: a
    // widget's font takes what its own leaves unset from the desktop's font for its class, and a
    // desktop font's style name ("Regular"), letter spacing or slant would change the text.
    QFont font(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}
