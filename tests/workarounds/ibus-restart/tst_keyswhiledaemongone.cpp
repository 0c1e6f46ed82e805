#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTest>

#include "AnswerBox.h"
#include "KeysWhileDaemonGone.h"

// The answer box while the input method's daemon is gone and once it is back.
class TestKeysWhileDaemonGone : public QObject
{
    Q_OBJECT

private slots:
    void boxDeclinesInputMethodsOnlyWhileGone_data();
    void boxDeclinesInputMethodsOnlyWhileGone();
    void compositionOpenAtTheLossLeavesTheBox();
};

namespace {

struct Fixture
{
    QWidget window;
    AnswerBox* box = new AnswerBox(&window);
    KeysWhileDaemonGone* keys = new KeysWhileDaemonGone(*box, [this] { return box->composing(); });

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

void TestKeysWhileDaemonGone::boxDeclinesInputMethodsOnlyWhileGone_data()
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
void TestKeysWhileDaemonGone::boxDeclinesInputMethodsOnlyWhileGone()
{
    QFETCH(QList<bool>, changes);
    QFETCH(bool, takesInputMethods);
    Fixture f;
    f.box->setText(QStringLiteral("abc"));
    for (bool gone : changes)
        f.keys->setDaemonGone(gone);
    QCOMPARE(f.keys->daemonGone(), !takesInputMethods);

    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImSurroundingText);
    QApplication::sendEvent(f.box, &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), takesInputMethods);
    QCOMPARE(query.value(Qt::ImSurroundingText).toString(), QStringLiteral("abc"));
}

// The composition goes with the daemon: its preedit leaves the box, what was committed stays, and
// the next key lands directly after it.
void TestKeysWhileDaemonGone::compositionOpenAtTheLossLeavesTheBox()
{
    Fixture f;
    SendInputMethod(f.box, QString(), QStringLiteral("ねこ"));
    SendInputMethod(f.box, QStringLiteral("いぬ"), QString());
    QVERIFY(f.box->composing());

    f.keys->setDaemonGone(true);
    QVERIFY(!f.box->composing());
    QCOMPARE(f.box->text(), QStringLiteral("ねこ"));
    Fixture committedOnly;
    committedOnly.box->setText(QStringLiteral("ねこ"));
    QCOMPARE(f.box->grab().toImage(), committedOnly.box->grab().toImage());

    QTest::keyClick(f.box, Qt::Key_A);
    QCOMPARE(f.box->text(), QStringLiteral("ねこa"));
}

QTEST_MAIN(TestKeysWhileDaemonGone)
#include "tst_keyswhiledaemongone.moc"
