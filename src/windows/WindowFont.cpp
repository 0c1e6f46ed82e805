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
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
