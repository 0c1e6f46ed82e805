#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcAnnounce, "porumin.announce", QtWarningMsg)

// The hidden objects that carry a text to the screen reader where Qt has no announcement; each
// class has its accessible role.
class AnnouncementBar : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

class AnnouncementMessage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    QString text;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)

// Works around: no announcement event before Qt 6.8 (Qt 6.4 on Debian 12), and Orca 43 ignoring
// name changes away from the focus.
// Delete when: Qt 6.8 is the oldest Qt supported.
// Proven by: tests/e2e/test_screen_reader.py
namespace {

class AccessibleMessage : public QAccessibleWidget
{
public:
    explicit AccessibleMessage(AnnouncementMessage* message)
        : QAccessibleWidget(message, QAccessible::Notification)
    {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<AnnouncementMessage*>(widget())->text
                                         : QString();
    }
};

QAccessibleInterface* AnnouncementAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("AnnouncementBar"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    if (className == QLatin1String("AnnouncementMessage"))
        return new AccessibleMessage(static_cast<AnnouncementMessage*>(object));
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget& window) : QObject(&window), window_(window)
{
    static const bool installed = [] {
        QAccessible::installFactory(AnnouncementAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Orca speaks a shown notification only when it sits in a status bar; both stay hidden, so
    // nothing is drawn and neither can take the focus.
    auto* bar = new AnnouncementBar(&window_);
    bar->setObjectName(QStringLiteral("Announcements"));
    bar->hide();
    for (QWidget*& message : messages_) {
        message = new AnnouncementMessage(bar);
        message->setObjectName(QStringLiteral("Announcement"));
    }
}

void Announcer::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    qCDebug(lcAnnounce) << "announce" << text;
    QWidget* message = messages_[next_];
    next_ = (next_ + 1) % messages_.size();
    static_cast<AnnouncementMessage*>(message)->text = text;
    QAccessibleEvent shown(message, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    emit announced(text);
}

#else

Announcer::Announcer(QWidget& window) : QObject(&window), window_(window) {}

void Announcer::announce(const QString& text)
{
    if (text.isEmpty())
        return;
    qCDebug(lcAnnounce) << "announce" << text;
    QAccessibleAnnouncementEvent announcement(&window_, text);
    QAccessible::updateAccessibility(&announcement);
    emit announced(text);
}

#endif

#include "Announcer.moc"
