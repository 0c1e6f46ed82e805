#include <QKeyEvent>
#include <QTest>

#include "AnswerBox.h"
#include "ReconnectStandIn.h"

// The stand-in that holds the focus while Qt's ibus input context has no valid input context.
class TestReconnectStandIn : public QObject
{
    Q_OBJECT

private slots:
    void standInKeepsTheFocusWhileQtReconnects();
    void boxIsNeverTheFocusObjectWhileStandingIn_data();
    void boxIsNeverTheFocusObjectWhileStandingIn();
};

namespace {

// Records the keys that reach the window.
class Window : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

struct Fixture
{
    Window window;
    AnswerBox* box = new AnswerBox(&window);
    ReconnectStandIn* standIn = new ReconnectStandIn(*box);

    Fixture()
    {
        window.resize(200, 40);
        box->setGeometry(0, 0, 120, 20);
    }

    bool focusBox()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        box->setFocus();
        return QGuiApplication::focusObject() == box;
    }
};

} // namespace

// While Qt makes its new connection its input context is empty, and any change to the box as the
// focus object would reach it: the box gives the focus to a stand-in, also when it is given the
// focus anew, and gets the keys from it; function keys still reach the window.
void TestReconnectStandIn::standInKeepsTheFocusWhileQtReconnects()
{
    Fixture f;
    QVERIFY(f.focusBox());

    f.standIn->setStandingIn(true);
    QVERIFY(QGuiApplication::focusObject() != f.box);
    f.box->setFocus(Qt::OtherFocusReason);
    QVERIFY(QGuiApplication::focusObject() != f.box);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QCOMPARE(f.box->text(), QStringLiteral("ab"));
    QCOMPARE(f.window.keys, QList<int>{Qt::Key_F5});

    f.standIn->setStandingIn(false);
    QCOMPARE(QGuiApplication::focusObject(), f.box);
    QTest::keyClicks(f.box, QStringLiteral("c"));
    QCOMPARE(f.box->text(), QStringLiteral("abc"));
}

void TestReconnectStandIn::boxIsNeverTheFocusObjectWhileStandingIn_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the tick empties the box") << QStringLiteral("discard");
    QTest::newRow("a key typed") << QStringLiteral("key");
    QTest::newRow("a commit") << QStringLiteral("commit");
    QTest::newRow("told twice") << QStringLiteral("again");
}

// Qt tells the input context of a change only when the box is the focus object: whatever changes
// the box while the stand-in is there, the focus object stays the stand-in.
void TestReconnectStandIn::boxIsNeverTheFocusObjectWhileStandingIn()
{
    QFETCH(QString, change);
    Fixture f;
    QVERIFY(f.focusBox());
    f.box->setText(QStringLiteral("ねこ"));
    f.standIn->setStandingIn(true);
    QObject* const standIn = QGuiApplication::focusObject();
    QVERIFY(standIn != f.box);

    QList<QObject*> focusObjects;
    QObject::connect(f.box, &QLineEdit::textChanged, f.box,
                     [&] { focusObjects.append(QGuiApplication::focusObject()); });
    if (change == u"discard") {
        f.box->discard();
    } else if (change == u"key") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    } else if (change == u"commit") {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("いぬ"));
        QApplication::sendEvent(f.box, &commit);
    } else {
        f.standIn->setStandingIn(true);
        f.box->discard();
    }
    QCOMPARE(focusObjects.size(), 1);
    QCOMPARE(focusObjects.first(), standIn);
    QVERIFY(f.standIn->standingIn());
}

QTEST_MAIN(TestReconnectStandIn)
#include "tst_reconnectstandin.moc"
