#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "AboutWindow.h"
#include "Drill.h"
#include "FakeCueSound.h"
#include "FlatPictureButton.h"
#include "MainWindow.h"
#include "TestTimer.h"

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlTable_data();
    void controlTable();
    void startsIdleWithTheInitialCaptions();
    void colours();
    void onlyTheAnswerBoxTakesFocus();
    void accessibleNames();
    void functionKeys_data();
    void functionKeys();
    void onePressOneAction();
    void heldKeyRepeats();
    void otherKeysDoNothing();
    void aboutWindowLeavesTheRunTicking();
    void aboutWindowMadeOnFirstOpen();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();
    void wholeRunOnTheClock_data();
    void wholeRunOnTheClock();
    void refusedTimerShowsTheErrorBox();
    void openCompositionDoesNotReachTheNextItem();

private:
    template <class T = QWidget> T* child(const char* name) const
    {
        return form->findChild<T*>(QString::fromUtf8(name));
    }
    QString caption(int button) const
    {
        return child<FlatPictureButton>(("SpeedButton" + std::to_string(button)).c_str())->text();
    }
    // A fresh window whose timer either runs for real or waits for tick().
    void makeWindow(TestTimer::Firing firing);
    // Ticks the drill by hand, as the timer would.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            form->tick();
    }

    FakeCueSound sound;
    TestTimer* timer = nullptr;
    MainWindow* form = nullptr;
    AboutWindow* about = nullptr;
};

void TestMainWindow::init()
{
    makeWindow(TestTimer::Firing::ByHand);
}

void TestMainWindow::cleanup()
{
    delete about;
    delete form;
    about = nullptr;
    form = nullptr;
}

void TestMainWindow::makeWindow(TestTimer::Firing firing)
{
    cleanup();
    sound = {};
    timer = new TestTimer(firing);
    form = new MainWindow(sound, timer);
    timer->setParent(form);
    about = new AboutWindow(form);
    form->setAboutWindow(about);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
}

// Every control stands at its place and size, in client pixels.
void TestMainWindow::controlTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    const struct
    {
        const char* name;
        QRect geometry;
    } rows[] = {
        {"Image15", {8, 2, 29, 20}},         {"Image16", {7, 25, 30, 20}},
        {"Edit1", {47, 25, 79, 20}},         {"GroupBox1", {136, 2, 67, 45}},
        {"Image8", {1, 50, 40, 12}},         {"Image9", {42, 50, 26, 12}},
        {"Image10", {69, 50, 26, 12}},       {"Image11", {96, 50, 26, 12}},
        {"Image12", {123, 50, 26, 12}},      {"Image13", {150, 50, 26, 12}},
        {"Image14", {177, 50, 26, 12}},      {"Image1", {1, 62, 40, 36}},
        {"Image2", {42, 62, 26, 36}},        {"Image7", {177, 62, 26, 36}},
        {"SpeedButton1", {1, 62, 40, 36}},   {"SpeedButton2", {42, 62, 26, 36}},
        {"SpeedButton3", {69, 62, 26, 36}},  {"SpeedButton4", {96, 62, 26, 36}},
        {"SpeedButton5", {123, 62, 26, 36}}, {"SpeedButton6", {150, 62, 26, 36}},
        {"SpeedButton7", {177, 62, 26, 36}},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.name) << row.geometry;
}

void TestMainWindow::controlTable()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QWidget* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(form->size(), QSize(205, 100));
    QCOMPARE(form->windowTitle(), QStringLiteral("ポルミン"));
    QCOMPARE(child<QLabel>("Label2")->pos(), QPoint(49, 2));
    QCOMPARE(child<QLabel>("Label4")->pos(), QPoint(8, 24));
}

void TestMainWindow::startsIdleWithTheInitialCaptions()
{
    makeWindow(TestTimer::Firing::ForReal);
    const QStringList expected = {QStringLiteral("スタート"),
                                  QStringLiteral("2秒"),
                                  QStringLiteral("10問"),
                                  QStringLiteral("英"),
                                  QStringLiteral("OFF"),
                                  QString(),
                                  QString()};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(caption(i + 1), expected[i]);
    QCOMPARE(child<QLabel>("Label2")->text(), QString());
    QCOMPARE(child<QLabel>("Label4")->text(), QString());
    QCOMPARE(child<QGroupBox>("GroupBox1")->title(), QStringLiteral("得点"));
    QCOMPARE(QApplication::focusWidget(), child("Edit1"));
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
}

void TestMainWindow::colours()
{
    QCOMPARE(form->palette().color(QPalette::Window), QColor(205, 205, 255));
    QCOMPARE(child("Edit1")->palette().color(QPalette::Base), QColor(255, 255, 205));
    auto* question = child<QLabel>("Label2");
    QCOMPARE(question->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QCOMPARE(question->font().pixelSize(), 16);
    QVERIFY(question->font().bold());
    auto* score = child<QLabel>("Label4");
    QCOMPARE(score->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    QCOMPARE(score->font().pixelSize(), 15);
    QVERIFY(score->font().bold());
    QCOMPARE(child("GroupBox1")->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    QCOMPARE(child("SpeedButton1")->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    QCOMPARE(child("SpeedButton2")->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    QCOMPARE(form->font().pixelSize(), 12);
}

// The answer box is the only tab stop, so it holds the keyboard whenever the window is active.
void TestMainWindow::onlyTheAnswerBoxTakesFocus()
{
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget->objectName() == QStringLiteral("Edit1"))
            QVERIFY(widget->focusPolicy() & Qt::TabFocus);
        else
            QVERIFY2(!(widget->focusPolicy() & Qt::TabFocus), qPrintable(widget->objectName()));
    }
    QTest::mouseClick(child("SpeedButton2"), Qt::LeftButton);
    QCOMPARE(caption(2), QStringLiteral("3秒"));
    QCOMPARE(QApplication::focusWidget(), child("Edit1"));
}

// Screen readers get a useful name for every control.
void TestMainWindow::accessibleNames()
{
    auto name = [this](const char* object) {
        return QAccessible::queryAccessibleInterface(child(object))->text(QAccessible::Name);
    };
    QCOMPARE(name("SpeedButton1"), QStringLiteral("スタート"));
    QCOMPARE(name("SpeedButton4"), QStringLiteral("英"));
    QCOMPARE(name("SpeedButton6"), QStringLiteral("バージョン"));
    QCOMPARE(name("SpeedButton7"), QStringLiteral("終了"));
    QCOMPARE(name("Edit1"), QStringLiteral("入力"));
    form->startOrStop();
    tick();
    QCOMPARE(name("Label2"), QStringLiteral("(3秒前)"));
    QCOMPARE(name("SpeedButton1"), QStringLiteral("ストップ"));
}

// F1 and F5 … F8 act as their buttons, whichever control holds the focus and whatever
// modifier is held.
void TestMainWindow::functionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fromWindow");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("caption");
    const struct
    {
        Qt::Key key;
        int button;
        const char* caption;
    } keys[] = {{Qt::Key_F5, 2, "3秒"},
                {Qt::Key_F6, 3, "20問"},
                {Qt::Key_F7, 4, "英数"},
                {Qt::Key_F8, 5, "ON1"}};
    const struct
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
    } mods[] = {{"plain", Qt::NoModifier},
                {"shift", Qt::ShiftModifier},
                {"ctrl", Qt::ControlModifier},
                {"alt", Qt::AltModifier}};
    for (bool fromWindow : {false, true})
        for (const auto& k : keys)
            for (const auto& m : mods)
                QTest::addRow("%s %s F%d", fromWindow ? "window" : "answer box", m.name,
                              k.key - Qt::Key_F1 + 1)
                    << int(k.key) << int(m.modifiers) << fromWindow << k.button
                    << QString::fromUtf8(k.caption);
}

void TestMainWindow::functionKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, fromWindow);
    QFETCH(int, button);
    QFETCH(QString, caption);
    QWidget* target = child("Edit1");
    if (fromWindow) {
        target->clearFocus();
        target = form;
    }
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(this->caption(button), caption);

    QTest::keyClick(child("Edit1"), Qt::Key_F1, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(form->drill().State().Phase, drill::PhaseStartRequested);
}

// A key-down and its key-up are one press: one action.
void TestMainWindow::onePressOneAction()
{
    for (QWidget* target : {child("Edit1"), static_cast<QWidget*>(form)}) {
        const int before = form->drill().State().SecondsPerQuestion;
        QTest::keyPress(target, Qt::Key_F5);
        QTest::keyRelease(target, Qt::Key_F5);
        QCOMPARE(form->drill().State().SecondsPerQuestion, before % 5 + 1);
    }
    QTest::keyPress(child("Edit1"), Qt::Key_F1);
    QTest::keyRelease(child("Edit1"), Qt::Key_F1);
    QCOMPARE(form->drill().State().Phase, drill::PhaseStartRequested);
}

// Auto-repeat of a held key repeats the action; the caption change does not stop the key.
void TestMainWindow::heldKeyRepeats()
{
    for (int i = 0; i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(child("Edit1"), &press);
    }
    QCOMPARE(caption(3), QStringLiteral("40問"));
}

void TestMainWindow::otherKeysDoNothing()
{
    for (Qt::Key key :
         {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F11, Qt::Key_F12, Qt::Key_Escape})
        QTest::keyClick(child("Edit1"), key);
    QTest::keyClicks(child("Edit1"), QStringLiteral("ab"));
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("ab"));
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(caption(i), (QStringList{QStringLiteral("スタート"), QStringLiteral("2秒"),
                                          QStringLiteral("10問"), QStringLiteral("英"),
                                          QStringLiteral("OFF")}[i - 1]));
    QVERIFY(!about->isVisible());
}

// F9 opens the about window while a run goes on; the run keeps ticking, new items leave the
// keyboard with the about window, and a click on a main-window button works at once.
void TestMainWindow::aboutWindowLeavesTheRunTicking()
{
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    tick(4);
    QTest::keyClick(child("Edit1"), Qt::Key_F9);
    QVERIFY(about->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(child("Edit1"), Qt::Key_F9);
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown += qobject_cast<AboutWindow*>(window) && window->isVisible();
    QCOMPARE(shown, 1);

    const int phase = form->drill().State().Phase;
    tick();
    QCOMPARE(form->drill().State().Phase, phase + 1);
    QVERIFY(QApplication::activeWindow() == about);
    QVERIFY(!child("Edit1")->hasFocus());
    QCOMPARE(form->focusWidget(), child("Edit1"));

    QTest::mouseClick(child("SpeedButton3"), Qt::LeftButton);
    QCOMPARE(caption(3), QStringLiteral("20問"));
}

// Without an about window handed in, F9 makes one on first use and shows that same one again.
void TestMainWindow::aboutWindowMadeOnFirstOpen()
{
    FakeCueSound quiet;
    MainWindow lone(quiet);
    lone.show();
    QVERIFY(QTest::qWaitForWindowActive(&lone));
    // The about window is a top-level window of its own, not a child of the main window.
    const auto made = [this] {
        QList<AboutWindow*> found;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* aboutWindow = qobject_cast<AboutWindow*>(window); aboutWindow != about)
                found.append(aboutWindow);
        }
        found.removeAll(nullptr);
        return found;
    };
    QCOMPARE(made().size(), 0);
    auto* edit = lone.findChild<QWidget*>(QStringLiteral("Edit1"));
    QTest::keyClick(edit, Qt::Key_F9);
    QCOMPARE(made().size(), 1);
    AboutWindow* first = made().front();
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    first->hide();
    QTest::keyClick(edit, Qt::Key_F9);
    QCOMPARE(made().size(), 1);
    QCOMPARE(made().front(), first);
    QVERIFY(first->isVisible());
}

// F10, the exit button and the close box end the program at once, also during a run.
void TestMainWindow::exitEndsTheProgram_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("F10") << 0;
    QTest::newRow("exit button") << 1;
    QTest::newRow("close box") << 2;
}

void TestMainWindow::exitEndsTheProgram()
{
    QFETCH(int, how);
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    tick(5);
    QTimer::singleShot(0, form, [&] {
        if (how == 0)
            QTest::keyClick(child("Edit1"), Qt::Key_F10);
        else if (how == 1)
            QTest::mouseClick(child("SpeedButton7"), Qt::LeftButton);
        else
            form->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(3000);
    QCOMPARE(QApplication::exec(), 0);
}

// A short run on the timer's clock from F1 to the score, seven right and three wrong: the
// countdown moves on each second and every item stays up for exactly the seconds chosen, not a
// millisecond less.
void TestMainWindow::wholeRunOnTheClock_data()
{
    QTest::addColumn<int>("f5Presses");
    QTest::addColumn<int>("seconds");
    QTest::newRow("1秒") << 4 << 1;
    QTest::newRow("2秒") << 0 << 2;
    QTest::newRow("5秒") << 3 << 5;
}

void TestMainWindow::wholeRunOnTheClock()
{
    QFETCH(int, f5Presses);
    QFETCH(int, seconds);
    for (int i = 0; i < f5Presses; ++i)
        QTest::keyClick(child("Edit1"), Qt::Key_F5);
    QCOMPARE(caption(2), QStringLiteral("%1秒").arg(seconds));
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    auto* question = child<QLabel>("Label2");
    for (const char* countdown : {"(3秒前)", "(2秒前)", "(1秒前)"}) {
        const QString before = question->text();
        QCOMPARE(timer->advance(999), 0);
        QCOMPARE(question->text(), before);
        QCOMPARE(timer->advance(1), 1);
        QCOMPARE(question->text(), QString::fromUtf8(countdown));
        QCOMPARE(caption(1), QStringLiteral("ストップ"));
    }
    QCOMPARE(timer->advance(1000), 1);
    const int itemMs = seconds * 1000;
    for (int answered = 0; answered < 10; ++answered) {
        QCOMPARE(form->drill().State().Phase, answered + 2);
        QCOMPARE(timer->interval(), itemMs);
        QCOMPARE(QApplication::focusWidget(), child("Edit1"));
        const QString shown = question->text();
        QCOMPARE(shown, QString::fromStdString(form->drill().State().CurrentWord));
        const QString typed = answered < 7 ? shown : shown + QStringLiteral("x");
        QTest::keyClicks(child("Edit1"), typed);
        QCOMPARE(timer->advance(itemMs - 1), 0);
        QCOMPARE(child<QLineEdit>("Edit1")->text(), typed);
        QCOMPARE(form->drill().State().Phase, answered + 2);
        QCOMPARE(timer->advance(1), 1);
    }
    QCOMPARE(form->drill().State().Phase, drill::PhaseIdle);
    QCOMPARE(child<QLabel>("Label4")->text(), QStringLiteral("70点"));
    QCOMPARE(question->text(), QString());
    QCOMPARE(caption(1), QStringLiteral("スタート"));
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QString());
    QCOMPARE(timer->interval(), 1000);
}

// If the timer cannot be had, an error box says so; the run waits where it stands.
void TestMainWindow::refusedTimerShowsTheErrorBox()
{
    timer->refused = 2000;
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    tick(4);
    auto* box = form->findChild<QMessageBox*>(QStringLiteral("TimerError"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("タイマーを取得できません."));
    QCOMPARE(box->windowTitle(), QStringLiteral("ポルミン"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(form->drill().State().Phase, drill::PhaseCountdown1);
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("(1秒前)"));
    box->close();
}

// A composition still open when an item's time runs out is graded wrong, and the commit the
// input method sends afterwards does not land in the next item's box.
void TestMainWindow::openCompositionDoesNotReachTheNextItem()
{
    QTest::keyClick(child("Edit1"), Qt::Key_F1);
    tick(4);
    const std::string first = form->drill().State().CurrentWord;
    QInputMethodEvent preedit(QString::fromStdString(first), {});
    QApplication::sendEvent(child("Edit1"), &preedit);
    tick();
    QCOMPARE(form->drill().State().MissCount, 1);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(first));
    QApplication::sendEvent(child("Edit1"), &commit);
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QString());
    QTest::keyClicks(child("Edit1"), QString::fromStdString(form->drill().State().CurrentWord));
    tick();
    QCOMPARE(form->drill().State().CorrectCount, 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
