#include "Announcer.h"

#include <QAccessible>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAnnounce, "porumin.announce", QtWarningMsg)

Announcer::Announcer(QWidget& window) : QObject(&window), window_(window) {}

void Announcer::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    qCDebug(lcAnnounce) << "announce" << text;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(&window_, text);
    QAccessible::updateAccessibility(&announcement);
#endif
    emit announced(text);
}
