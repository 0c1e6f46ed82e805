/*
 * Checks, on a real MainWindow, what the program tells a screen reader: which texts are announced,
 * how its controls are exposed, and that announcing changes neither picture nor focus. Keys sent
 * to Edit1 and calls to form->tick() drive the drill, while a signal spy on the window's Announcer
 * records the texts. The tests compare that record with the words the drill shows. Each test
 * function and data row gets a new window from init().
 */
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVector>

#include "Announcer.h"
#include "Drill.h"
#include "DrillTimer.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "SpokenForms.h"

namespace {

// Role, name and description of each control, keyed by object name.
struct Exposed
{
    QAccessible::Role role;
    QString name;
    QString description;
    // QCOMPARE needs this. It covers every member, so a field added above is compared at once, but
    // toString() must be extended by hand to print it.
    bool operator==(const Exposed&) const = default;
};

// For QCOMPARE's message on a mismatch.
char* toString(const Exposed& e)
{
    // Name and description go in through one arg() call, so a %3 inside a name stays text. The
    // result is allocated with new[] and QCOMPARE frees it.
    return QTest::toString(QStringLiteral("role %1, name \"%2\", description \"%3\"")
                               .arg(static_cast<int>(e.role))
                               .arg(e.name, e.description));
}

} // namespace

class TestAnnouncer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliversWhatTheDrillAnnounces();
    void controlsKeepTheirNamesAndRoles_data();
    void controlsKeepTheirNamesAndRoles();
    void leavesTheLookAndTheFocusAlone();

private:
    QWidget* child(const char* name) const
    {
        return form->findChild<QWidget*>(QString::fromUtf8(name));
    }
    Exposed exposed(const char* name) const
    {
        // Qt caches and owns the interface, so it is not deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child(name));
        return {iface->role(), iface->text(QAccessible::Name),
                iface->text(QAccessible::Description)};
    }
    // The window's own accessible children, in order: what a screen reader walks.
    QVector<Exposed> windowChildren() const
    {
        QVector<Exposed> children;
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form);
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* c = window->child(i);
            children.append(
                {c->role(), c->text(QAccessible::Name), c->text(QAccessible::Description)});
        }
        return children;
    }

    QStringList texts() const
    {
        QStringList texts;
        for (const QList<QVariant>& call : *spy)
            texts.append(call.at(0).toString());
        return texts;
    }

    FakeCueSound sound;
    MainWindow* form = nullptr;
    std::unique_ptr<QSignalSpy> spy;
};

void TestAnnouncer::init()
{
    // The window takes the timer in its constructor, so the timer is made first and parented
    // afterwards; deleting form then deletes it too.
    auto* timer = new DrillTimer;
    form = new MainWindow(sound, timer);
    timer->setParent(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto* announcer = form->findChild<Announcer*>();
    QVERIFY(announcer);
    // Attached last, once the window is active, so the counts in the tests start at zero.
    spy = std::make_unique<QSignalSpy>(announcer, &Announcer::announced);
}

void TestAnnouncer::cleanup()
{
    // The spy goes while the announcer it listens to, a child of form, still exists.
    spy.reset();
    delete form;
    form = nullptr;
}

// The selectors, the countdown, each item and the score reach the screen reader as said, in
// order, and nothing else does: not start-up, not the start key.
void TestAnnouncer::deliversWhatTheDrillAnnounces()
{
    QTest::keyClick(child("Edit1"), Qt::Key_F5);
    QTest::keyClick(child("Edit1"), Qt::Key_F7);
    // F1 adds no text: the two compared below come from F5 and F7.
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    QCOMPARE(texts(), (QStringList{QStringLiteral("さんびょう"), QStringLiteral("えいすう")}));
    QStringList items;
    // Four ticks in all: three countdown steps, then the first item. Only the first step is
    // announced, so the expected list has one countdown text.
    form->tick();
    for (int i = 0; i < 3; ++i)
        form->tick();
    for (int i = 0; i < 10; ++i) {
        // Read before the tick, which replaces the word with the next item's. Nothing is typed, so
        // no item scores and the tenth tick announces れいてん.
        items.append(QString::fromStdString(drill::SpokenItem(form->drill().State().CurrentWord)));
        form->tick();
    }
    QStringList expected = {QStringLiteral("さんびょう"), QStringLiteral("えいすう"),
                            QStringLiteral("さんびょうまえ")};
    expected += items;
    expected.append(QStringLiteral("れいてん"));
    QCOMPARE(texts(), expected);
}

// The controls a screen reader already knows keep their names, roles and places in the tree.
void TestAnnouncer::controlsKeepTheirNamesAndRoles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");
    // Values as they stand after one F5 press, which the test sends in every row; SpeedButton2
    // therefore reads 3秒, not the initial 2秒.
    const struct
    {
        const char* object;
        QAccessible::Role role;
        const char* name;
        const char* description;
    } rows[] = {
        {"Label2", QAccessible::StaticText, "", "問題"},
        {"Edit1", QAccessible::EditableText, "入力", ""},
        {"GroupBox1", QAccessible::Grouping, "得点", ""},
        {"Label4", QAccessible::StaticText, "得点", "得点"},
        {"SpeedButton1", QAccessible::Button, "スタート", ""},
        {"SpeedButton2", QAccessible::Button, "3秒", ""},
        {"SpeedButton5", QAccessible::Button, "OFF", ""},
        {"SpeedButton6", QAccessible::Button, "バージョン", ""},
        {"SpeedButton7", QAccessible::Button, "終了", ""},
    };
    for (const auto& row : rows)
        QTest::newRow(row.object) << QString::fromUtf8(row.object) << static_cast<int>(row.role)
                                  << QString::fromUtf8(row.name)
                                  << QString::fromUtf8(row.description);
}

void TestAnnouncer::controlsKeepTheirNamesAndRoles()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);
    const QVector<Exposed> before = windowChildren();
    QTest::keyClick(child("Edit1"), Qt::Key_F5);
    // Makes sure an announcement was really made before the tree is read again.
    QCOMPARE(spy->size(), 1);
    // A named array keeps the bytes alive while exposed() uses the pointer.
    const QByteArray object = name.toUtf8();
    const Exposed expected{static_cast<QAccessible::Role>(role), accessibleName, description};
    QCOMPARE(exposed(object.constData()), expected);
    // Only the caption the key changed differs; every child keeps its role and place.
    const QVector<Exposed> after = windowChildren();
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].role, before[i].role);
        QCOMPARE(after[i].description, before[i].description);
    }
}

// Announcing draws nothing and moves no focus.
void TestAnnouncer::leavesTheLookAndTheFocusAlone()
{
    // Brings the first item up, so that picture and focus are compared in the middle of a run.
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    for (int i = 0; i < 4; ++i)
        form->tick();
    const QImage shown = form->grab().toImage();
    const int before = spy->size();
    // Announce again what is on screen: only the announcement can differ.
    for (int i = 0; i < 3; ++i) {
        // Three presses take this selector round to the caption it started with, so after 3 × 3 =
        // 9 presses the picture can match again.
        QTest::keyClick(child("Edit1"), Qt::Key_F8);
        QTest::keyClick(child("Edit1"), Qt::Key_F8);
        QTest::keyClick(child("Edit1"), Qt::Key_F8);
    }
    QCOMPARE(spy->size(), before + 9);
    QCOMPARE(form->grab().toImage(), shown);
    QCOMPARE(QApplication::focusWidget(), child("Edit1"));
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(form))
            continue;
        // Nothing hidden takes the focus.
        QVERIFY2(widget->focusPolicy() == Qt::NoFocus, qPrintable(widget->objectName()));
    }
}

QTEST_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
