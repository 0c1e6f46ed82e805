#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "AboutWindow.h"
#include "Drill.h"
#include "FakeCueSound.h"
#include "MainWindow.h"

class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndTexts();
    void notModal();
    void keysThatPressOk_data();
    void keysThatPressOk();
    void arrowsMoveFocusToThePanelAndBack();
    void focusIsRememberedWhenOpenedAgain();
    void okShowsTheMainWindowAndHides();
    void linesShowWhole_data();
    void linesShowWhole();
    void clicksLeaveTheFocusOnOk_data();
    void clicksLeaveTheFocusOnOk();
    void standsApartFromTheMainWindow();
    void openingBringsBackAMinimisedWindow();

private:
    template <class T = QWidget> T* child(const char* name) const
    {
        return about->findChild<T*>(QString::fromUtf8(name));
    }
    void open()
    {
        form->openAbout();
        QVERIFY(QTest::qWaitForWindowActive(about));
    }

    FakeCueSound sound;
    MainWindow* form = nullptr;
    AboutWindow* about = nullptr;
};

void TestAboutWindow::init()
{
    form = new MainWindow(sound);
    about = new AboutWindow(form);
    form->setAboutWindow(about);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
}

void TestAboutWindow::cleanup()
{
    delete about;
    delete form;
}

void TestAboutWindow::layoutAndTexts()
{
    QVERIFY(!about->isVisible());
    QCOMPARE(about->size(), QSize(221, 107));
    QCOMPARE(about->windowTitle(), QStringLiteral("ポルミン - バージョン情報"));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(192, 192, 192));
    QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("ポルミン Ver1.0"));
    QCOMPARE(child<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("-ブラインドタッチ養成ソフト-"));
    QCOMPARE(child<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QVERIFY(child<QLabel>("Label3")->text().contains(QStringLiteral("2026")));
    QVERIFY(child<QLabel>("Label5")->text().startsWith(QStringLiteral("mailto:")));
    QCOMPARE(child("Panel1")->geometry(), QRect(3, 48, 214, 30));
    QCOMPARE(child("BitBtn1")->geometry(), QRect(144, 80, 73, 25));
    QCOMPARE(child("Bevel1")->geometry(), QRect(3, 3, 36, 36));
    QCOMPARE(child("Image1")->geometry(), QRect(5, 5, 32, 32));
    QCOMPARE(child<QPushButton>("BitBtn1")->text(), QStringLiteral("&OK"));
    QVERIFY(child<QPushButton>("BitBtn1")->isDefault());
    QVERIFY(!child<QLabel>("Image1")->pixmap().isNull());
}

// The about window is not modal: opened twice it is one window, and the main window's buttons
// keep working while it is open.
void TestAboutWindow::notModal()
{
    open();
    open();
    QVERIFY(!about->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown += qobject_cast<AboutWindow*>(window) && window->isVisible();
    QCOMPARE(shown, 1);
    QTest::mouseClick(form->findChild<QWidget*>(QStringLiteral("SpeedButton2")), Qt::LeftButton);
    QCOMPARE(form->drill().State().SecondsPerQuestion, 3);
}

// Enter, the space bar and O (with or without Alt, not with Ctrl) press OK; Escape does not.
void TestAboutWindow::keysThatPressOk_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("o") << int(Qt::Key_O) << int(Qt::NoModifier) << true;
    QTest::newRow("O") << int(Qt::Key_O) << int(Qt::ShiftModifier) << true;
    QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << true;
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << false;
}

void TestAboutWindow::keysThatPressOk()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);
    open();
    QCOMPARE(QApplication::focusWidget(), child("BitBtn1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(about->isVisible(), !presses);
    // Function keys do nothing here.
    QCOMPARE(form->drill().State().Phase, 255);
}

// The arrow keys move the focus between OK and the panel; on the panel the space bar does
// nothing, Enter still presses OK, and Tab returns to OK.
void TestAboutWindow::arrowsMoveFocusToThePanelAndBack()
{
    open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), child("Panel1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(about->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), child("BitBtn1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), child("Panel1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), child("BitBtn1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!about->isVisible());
}

// Whichever of OK and the panel held the focus gets it back when the window opens again.
void TestAboutWindow::focusIsRememberedWhenOpenedAgain()
{
    open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    QVERIFY(!about->isVisible());
    open();
    QCOMPARE(about->focusWidget(), child("Panel1"));
    QTRY_COMPARE(QApplication::focusWidget(), child("Panel1"));
}

void TestAboutWindow::okShowsTheMainWindowAndHides()
{
    open();
    QTest::mouseClick(child("BitBtn1"), Qt::LeftButton);
    QVERIFY(!about->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(form));
    QCOMPARE(QApplication::focusWidget(), form->findChild<QWidget*>(QStringLiteral("Edit1")));
}

// Every line shows whole at 100 %, in the font the program draws with: the text fits its label
// and the label lies inside its parent, within the panel's frame.
void TestAboutWindow::linesShowWhole_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestAboutWindow::linesShowWhole()
{
    QFETCH(QString, name);
    auto* label = about->findChild<QLabel*>(name);
    QVERIFY(label);
    const QFontMetrics metrics(label->font());
    const QSize text(metrics.horizontalAdvance(label->text()), metrics.height());
    const QRect room = label->contentsRect();
    QVERIFY2(text.width() <= room.width() && text.height() <= room.height(),
             qPrintable(QStringLiteral("%1 %2 × %3 in %4 × %5 (%6)")
                            .arg(label->text())
                            .arg(text.width())
                            .arg(text.height())
                            .arg(room.width())
                            .arg(room.height())
                            .arg(QFontInfo(label->font()).family())));
    const QRect inside = label->parentWidget()->contentsRect();
    const QRect at = label->geometry();
    QVERIFY2(inside.contains(at),
             qPrintable(QStringLiteral("%1 at %2, %3, %4 × %5 outside %6, %7, %8 × %9")
                            .arg(label->text())
                            .arg(at.x())
                            .arg(at.y())
                            .arg(at.width())
                            .arg(at.height())
                            .arg(inside.x())
                            .arg(inside.y())
                            .arg(inside.width())
                            .arg(inside.height())));
}

// A click anywhere in the window leaves the focus on OK, so the space bar still presses it; only
// the arrow keys take the focus to the panel.
void TestAboutWindow::clicksLeaveTheFocusOnOk_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("panel") << QStringLiteral("Panel1");
    QTest::newRow("web line in the panel") << QStringLiteral("Label4");
    QTest::newRow("mail line in the panel") << QStringLiteral("Label5");
    QTest::newRow("name line") << QStringLiteral("Label1");
    QTest::newRow("icon") << QStringLiteral("Image1");
    QTest::newRow("window") << QStringLiteral("Form2");
}

void TestAboutWindow::clicksLeaveTheFocusOnOk()
{
    QFETCH(QString, target);
    open();
    QWidget* widget = target == about->objectName() ? about : about->findChild<QWidget*>(target);
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(QApplication::focusWidget(), child("BitBtn1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!about->isVisible());
}

// The window F9 makes is a window of its own, not one kept above the main window: no parent, no
// transient parent, and not of the dialog type that window managers stack over its parent. It
// goes away with the main window.
void TestAboutWindow::standsApartFromTheMainWindow()
{
    QPointer<QWidget> made;
    {
        FakeCueSound quiet;
        MainWindow lone(quiet);
        lone.show();
        QVERIFY(QTest::qWaitForWindowActive(&lone));
        lone.openAbout();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<AboutWindow*>(window) && window != about)
                made = window;
        }
        QVERIFY(made);
        QVERIFY(QTest::qWaitForWindowActive(made));
        QCOMPARE(made->parentWidget(), nullptr);
        QCOMPARE(made->windowHandle()->transientParent(), nullptr);
        QCOMPARE(made->windowType(), Qt::Window);
        QVERIFY(made->windowFlags() & Qt::WindowTitleHint);
        lone.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&lone));
        QVERIFY(made->isVisible());
    }
    QVERIFY(!made);
}

// A window manager can minimise the about window; F9 then shows it again, not just raises it.
void TestAboutWindow::openingBringsBackAMinimisedWindow()
{
    open();
    about->showMinimized();
    QTRY_VERIFY(about->isMinimized());
    QTest::keyClick(form->findChild<QWidget*>(QStringLiteral("Edit1")), Qt::Key_F9);
    QVERIFY(!about->isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(about));
    QCOMPARE(QApplication::focusWidget(), child("BitBtn1"));
}

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
