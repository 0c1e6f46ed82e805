#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "AnnouncementsAsNotifications.h"
#include "Announcer.h"
#include "DrillTimer.h"
#include "FakeCueSound.h"
#include "MainWindow.h"

// The hidden notifications that carry the window's announcements to a screen reader where Qt has
// no announcement event.
class TestAnnouncementsAsNotifications : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void carrierIsANotificationInAStatusBar();
    void controlsKeepTheirPlacesInTheTree();
    void leavesTheLookAndTheFocusAlone();

private:
    QWidget* answerBox() const { return form->findChild<QWidget*>(QStringLiteral("Edit1")); }
    QList<QAccessible::Role> windowChildren() const
    {
        QList<QAccessible::Role> roles;
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form);
        for (int i = 0; i < window->childCount(); ++i)
            roles.append(window->child(i)->role());
        return roles;
    }
    void install()
    {
        new AnnouncementsAsNotifications(*form, form->announcer(), &Announcer::announced);
    }

    FakeCueSound sound;
    MainWindow* form = nullptr;
};

void TestAnnouncementsAsNotifications::init()
{
    auto* timer = new DrillTimer;
    form = new MainWindow(sound, timer);
    timer->setParent(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
}

void TestAnnouncementsAsNotifications::cleanup()
{
    delete form;
    form = nullptr;
}

// Orca 43 speaks a notification that is shown in a status bar; it reads the text as the
// notification's name. Qt 6.8 announces through the window itself and needs neither.
void TestAnnouncementsAsNotifications::carrierIsANotificationInAStatusBar()
{
    install();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form);
    const int children = window->childCount();
    QTest::keyClick(answerBox(), Qt::Key_F8);
    QCOMPARE(window->childCount(), children);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QAccessibleInterface* bar = window->child(window->childCount() - 1);
    QCOMPARE(bar->role(), QAccessible::StatusBar);
    QVERIFY(bar->state().invisible);
    QVERIFY(bar->childCount() > 1);
    const auto names = [bar] {
        QStringList names;
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface* message = bar->child(i);
            if (message->role() != QAccessible::Notification || !message->state().invisible ||
                message->state().focusable)
                return QStringList{QStringLiteral("not a hidden notification")};
            names.append(message->text(QAccessible::Name));
        }
        return names;
    };
    QCOMPARE(names().first(), QStringLiteral("オンいち"));
    // A screen reader that reads a name late, after the next announcements, still finds the
    // text it was told about: the announcements take the notifications in turn.
    QTest::keyClick(answerBox(), Qt::Key_F6);
    QTest::keyClick(answerBox(), Qt::Key_F6);
    QCOMPARE(names().mid(0, 3),
             (QStringList{QStringLiteral("オンいち"), QStringLiteral("にじゅうもん"),
                          QStringLiteral("さんじゅうもん")}));
#else
    QVERIFY(!form->findChild<QWidget*>(QStringLiteral("Announcements")));
#endif
}

// The window's controls keep their places in the accessible tree; the carriers come after them.
void TestAnnouncementsAsNotifications::controlsKeepTheirPlacesInTheTree()
{
    const QList<QAccessible::Role> before = windowChildren();
    install();
    const QList<QAccessible::Role> after = windowChildren();
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(after, before + QList<QAccessible::Role>{QAccessible::StatusBar});
#else
    QCOMPARE(after, before);
#endif
}

// Announcing draws nothing and moves no focus; the hidden carriers take none.
void TestAnnouncementsAsNotifications::leavesTheLookAndTheFocusAlone()
{
    const QImage bare = form->grab().toImage();
    install();
    QCOMPARE(form->grab().toImage(), bare);
    QTest::keyClick(answerBox(), Qt::Key_F1);
    for (int i = 0; i < 4; ++i)
        form->tick();
    const QImage shown = form->grab().toImage();
    QSignalSpy spy(&form->announcer(), &Announcer::announced);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(answerBox(), Qt::Key_F8);
    QCOMPARE(spy.size(), 9);
    QCOMPARE(form->grab().toImage(), shown);
    QCOMPARE(QApplication::focusWidget(), answerBox());
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(form))
            QVERIFY2(widget->focusPolicy() == Qt::NoFocus, qPrintable(widget->objectName()));
    }
}

QTEST_MAIN(TestAnnouncementsAsNotifications)
#include "tst_announcementsasnotifications.moc"
