#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QInputMethodQueryEvent>
#include <QTest>

#include "AnswerBox.h"
#include "InputMethodBypass.h"

// The answer box while the input method's daemon is gone and once it is back.
class TestInputMethodBypass : public QObject
{
    Q_OBJECT

private slots:
    void boxDeclinesInputMethodsOnlyWhileGone_data();
    void boxDeclinesInputMethodsOnlyWhileGone();
    void compositionOpenAtTheLossLeavesTheBox();
    void standInKeepsTheFocusWhileQtReconnects();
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
    InputMethodBypass* bypass = new InputMethodBypass(*box, [this] { return box->composing(); });

    Fixture()
    {
        window.resize(200, 40);
        box->setGeometry(0, 0, 120, 20);
    }
};

void SendInputMethod(QWidget* widget, const QString& preedit, const QString& commit)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(widget, &event);
}

} // namespace

void TestInputMethodBypass::boxDeclinesInputMethodsOnlyWhileGone_data()
{
    QTest::addColumn<QList<bool>>("changes");
    QTest::addColumn<bool>("takesInputMethods");
    QTest::newRow("daemon there") << QList<bool>{} << true;
    QTest::newRow("daemon gone") << QList<bool>{true} << false;
    QTest::newRow("gone, then back") << QList<bool>{true, false} << true;
    QTest::newRow("gone told twice, then back") << QList<bool>{true, true, false} << true;
    QTest::newRow("back, gone again") << QList<bool>{true, false, true} << false;
}

// Qt sends keys to the input method only if the focus object says it takes input methods; the
// box says no while the daemon is gone, and still answers everything else as itself.
void TestInputMethodBypass::boxDeclinesInputMethodsOnlyWhileGone()
{
    QFETCH(QList<bool>, changes);
    QFETCH(bool, takesInputMethods);
    Fixture f;
    f.box->setText(QStringLiteral("abc"));
    for (bool gone : changes)
        f.bypass->setInputMethodGone(gone);
    QCOMPARE(f.bypass->inputMethodGone(), !takesInputMethods);

    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImSurroundingText);
    QApplication::sendEvent(f.box, &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), takesInputMethods);
    QCOMPARE(query.value(Qt::ImSurroundingText).toString(), QStringLiteral("abc"));
}

// The composition goes with the daemon: its preedit leaves the box, what was committed stays, and
// the next key lands directly after it.
void TestInputMethodBypass::compositionOpenAtTheLossLeavesTheBox()
{
    Fixture f;
    SendInputMethod(f.box, QString(), QStringLiteral("ねこ"));
    SendInputMethod(f.box, QStringLiteral("いぬ"), QString());
    QVERIFY(f.box->composing());

    f.bypass->setInputMethodGone(true);
    QVERIFY(!f.box->composing());
    QCOMPARE(f.box->text(), QStringLiteral("ねこ"));
    Fixture committedOnly;
    committedOnly.box->setText(QStringLiteral("ねこ"));
    QCOMPARE(f.box->grab().toImage(), committedOnly.box->grab().toImage());

    QTest::keyClick(f.box, Qt::Key_A);
    QCOMPARE(f.box->text(), QStringLiteral("ねこa"));
}

// While Qt makes its new connection its input context is empty, and any change to the box as the
// focus object would reach it: the box gives the focus to a stand-in, also when it is given the
// focus anew, and gets the keys from it; function keys still reach the window.
void TestInputMethodBypass::standInKeepsTheFocusWhileQtReconnects()
{
    Fixture f;
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.box->setFocus();
    QCOMPARE(QGuiApplication::focusObject(), f.box);

    f.bypass->setReconnecting(true);
    QVERIFY(QGuiApplication::focusObject() != f.box);
    f.box->setFocus(Qt::OtherFocusReason);
    QVERIFY(QGuiApplication::focusObject() != f.box);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QCOMPARE(f.box->text(), QStringLiteral("ab"));
    QCOMPARE(f.window.keys, QList<int>{Qt::Key_F5});

    f.bypass->setReconnecting(false);
    QCOMPARE(QGuiApplication::focusObject(), f.box);
    QTest::keyClicks(f.box, QStringLiteral("c"));
    QCOMPARE(f.box->text(), QStringLiteral("abc"));
}

QTEST_MAIN(TestInputMethodBypass)
#include "tst_inputmethodbypass.moc"
