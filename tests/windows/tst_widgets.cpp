#include <chrono>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "AnswerBox.h"
#include "DrillTimer.h"
#include "FlatPictureButton.h"
#include "Pictures.h"
#include "TestTimer.h"

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void keyedOutMakesTheBottomLeftColourTransparent();
    void buttonDrawsCaptionAbovePicture();
    void buttonIgnoresFocus();
    void picturesForOtherScales_data();
    void picturesForOtherScales();
    void timerSameIntervalKeepsThePeriod();
    void timerNewIntervalRestartsThePeriod();
    void timerRefusedStopsTicks();
    void answerBoxDropsTheCommitOfADiscardedComposition();
    void answerBoxKeepsLaterCompositions();
    void answerBoxCommitsNormallyWithoutDiscard();
    void answerBoxDropsTheResetAnswerOfAnUnseenComposition_data();
    void answerBoxDropsTheResetAnswerOfAnUnseenComposition();
    void answerBoxForgetsItsEditsWhenEmptied_data();
    void answerBoxForgetsItsEditsWhenEmptied();
    void answerBoxTakesOnlyTypedText_data();
    void answerBoxTakesOnlyTypedText();
};

namespace {

void Preedit(QWidget* widget, const QString& text)
{
    QInputMethodEvent event(text, {});
    QApplication::sendEvent(widget, &event);
}

void Commit(QWidget* widget, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// An answer box on a clock the test moves by hand.
class ClockedAnswerBox : public AnswerBox
{
public:
    std::chrono::milliseconds elapsed{0};

protected:
    std::chrono::steady_clock::time_point now() const override
    {
        return std::chrono::steady_clock::time_point(elapsed);
    }
};

// The box alone in a window that holds the keyboard, as the program's box is during a run.
struct FocusedAnswerBox
{
    QWidget window;
    ClockedAnswerBox* box = new ClockedAnswerBox;

    FocusedAnswerBox()
    {
        box->setParent(&window);
        window.show();
        window.activateWindow();
        box->setFocus();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window) && box->hasFocus(); }
};

// A window that counts the keys its line edit passes on, other than Shift, Ctrl and Alt.
class KeyWindow : public QWidget
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Control &&
            event->key() != Qt::Key_Alt)
            ++keys;
        event->accept();
    }
};

// What one way of entering text can change.
struct BoxState
{
    QString text;
    int cursor = 0;
    bool menuShown = false;
    int keysPassedOn = 0;
    bool operator==(const BoxState&) const = default;
};

char* toString(const BoxState& state)
{
    return QTest::toString(QStringLiteral("text %1, cursor %2, menu %3, keys passed on %4")
                               .arg(state.text)
                               .arg(state.cursor)
                               .arg(state.menuShown)
                               .arg(state.keysPassedOn));
}

void SendDrop(QLineEdit* box, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at(2, box->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
}

using Entry = std::function<void(QLineEdit*)>;

// Enters text one way into a box holding "ab" with the cursor at its end, in a window that holds
// the keyboard, with "pasted" on the clipboard.
BoxState Enter(QLineEdit* box, const Entry& entry)
{
    KeyWindow window;
    box->setParent(&window);
    box->setGeometry(0, 0, 120, 24);
    window.resize(120, 24);
    window.show();
    window.activateWindow();
    box->setFocus();
    if (!QTest::qWaitForWindowActive(&window) || !box->hasFocus())
        qFatal("the test window did not take the keyboard");
    box->setText(QStringLiteral("ab"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    if (QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(QStringLiteral("selected"), QClipboard::Selection);

    entry(box);
    QApplication::processEvents();
    BoxState state{box->text(), box->cursorPosition(), QApplication::activePopupWidget() != nullptr,
                   window.keys};
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    box->setParent(nullptr);
    return state;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

// Every pixel of the bottom-left colour becomes transparent; the rest are untouched.
void TestWidgets::keyedOutMakesTheBottomLeftColourTransparent()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    image.setPixel(1, 1, qRgb(0, 0, 255));
    image.setPixel(2, 0, qRgb(255, 0, 254));
    const QImage out = FlatPictureButton::keyedOut(QPixmap::fromImage(image))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(out.pixel(0, 2)), 0);
    QCOMPARE(qAlpha(out.pixel(3, 0)), 0);
    QCOMPARE(out.pixel(1, 1), qRgb(0, 0, 255));
    QCOMPARE(out.pixel(2, 0), qRgb(255, 0, 254));
}

// The caption sits directly above the picture, the pair centred, and nothing else is painted
// while the mouse is elsewhere: what lies beneath shows through.
void TestWidgets::buttonDrawsCaptionAbovePicture()
{
    QWidget parent;
    parent.resize(40, 36);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::green);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    FlatPictureButton button(&parent);
    button.setGeometry(0, 0, 40, 36);
    QPixmap picture(10, 10);
    picture.fill(Qt::blue);
    {
        QPainter p(&picture);
        p.fillRect(0, 9, 1, 1, Qt::magenta);
    }
    button.setPicture(picture);
    const QImage bare = parent.grab().toImage();
    QCOMPARE(bare.pixelColor(20, 18), QColor(Qt::blue));
    QCOMPARE(bare.pixelColor(15, 22), QColor(Qt::green));
    QCOMPARE(bare.pixelColor(20, 4), QColor(Qt::green));
    QCOMPARE(bare.pixelColor(0, 0), QColor(Qt::green));

    button.setText(QStringLiteral("ON1"));
    button.setCaptionColor(Qt::red);
    const QImage captioned = parent.grab().toImage();
    const int captionHeight = QFontInfo(button.font()).pixelSize();
    const int top = 1 + (34 - captionHeight - 10) / 2;
    QCOMPARE(captioned.pixelColor(20, top + captionHeight + 5), QColor(Qt::blue));
    bool red = false;
    for (int y = top; y < top + captionHeight; ++y)
        for (int x = 0; x < 40; ++x)
            red = red || captioned.pixelColor(x, y) == QColor(Qt::red);
    QVERIFY2(red, "the caption is drawn above the picture");
    QCOMPARE(captioned.pixelColor(0, 0), QColor(Qt::green));
}

void TestWidgets::buttonIgnoresFocus()
{
    FlatPictureButton button;
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

// Between and beyond the scales with art of their own, a picture is made for the screen's exact
// pixels: its window size times the ratio, rounded up, so it is drawn one to one. A whole
// multiple of drawn art is that art enlarged pixel for pixel; anything else is shrunk smoothly
// from the next larger drawing, and a button picture loses its keyed background first, so no
// trace of the key colour bleeds into its edges.
void TestWidgets::picturesForOtherScales_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("enlarged"); // the art it repeats pixel for pixel, if any
    QTest::newRow("110 %") << QStringLiteral("legend-f1") << 1.1 << QSize(44, 14) << QString();
    QTest::newRow("133 %") << QStringLiteral("legend-f1") << 1.33 << QSize(54, 16) << QString();
    QTest::newRow("220 %") << QStringLiteral("board") << 2.2 << QSize(66, 44) << QString();
    QTest::newRow("330 %") << QStringLiteral("hand") << 3.3 << QSize(99, 66) << QString();
    // The 175 % set is a pixel wider than 30 × 1.75: doubled, that pixel falls off.
    QTest::newRow("350 %") << QStringLiteral("hand") << 3.5 << QSize(105, 70)
                           << QStringLiteral(":/pictures/hand@1.75x.png");
    QTest::newRow("400 %") << QStringLiteral("board") << 4.0 << QSize(120, 80)
                           << QStringLiteral(":/pictures/board@2x.png");
    QTest::newRow("500 %") << QStringLiteral("legend-f10") << 5.0 << QSize(130, 60)
                           << QStringLiteral(":/pictures/legend-f10@2.5x.png");
    QTest::newRow("key at 110 %") << QStringLiteral("btn-exit") << 1.1 << QSize(27, 38)
                                  << QString();
    QTest::newRow("key at 140 %") << QStringLiteral("btn-kind") << 1.4 << QSize(31, 31)
                                  << QString();
}

void TestWidgets::picturesForOtherScales()
{
    QFETCH(QString, picture);
    QFETCH(double, ratio);
    QFETCH(QSize, size);
    QFETCH(QString, enlarged);
    const bool keyed = picture.startsWith(QStringLiteral("btn-"));
    const QPixmap made =
        LoadPicture(picture, ratio, keyed ? PictureKey::BottomLeft : PictureKey::None);
    QCOMPARE(made.devicePixelRatio(), ratio);
    QCOMPARE(made.size(), size);
    const QImage image = made.toImage().convertToFormat(QImage::Format_ARGB32);
    if (!enlarged.isEmpty()) {
        const QImage art = QImage(enlarged).convertToFormat(QImage::Format_ARGB32);
        const int times = (image.width() + art.width() - 1) / art.width();
        QVERIFY(times > 1);
        QVERIFY(art.width() * times - image.width() < times);
        QVERIFY(art.height() * times - image.height() < times);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), art.pixel(x / times, y / times));
    }
    if (keyed) {
        QCOMPARE(qAlpha(image.pixel(0, image.height() - 1)), 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                QVERIFY2(c.alpha() < 32 || !(c.red() > 160 && c.blue() > 160 && c.green() < 96),
                         qPrintable(QStringLiteral("key colour at (%1, %2)").arg(x).arg(y)));
            }
        }
    }
}

// Setting the interval already in force must not restart the period.
void TestWidgets::timerSameIntervalKeepsThePeriod()
{
    DrillTimer timer;
    QSignalSpy ticks(&timer, &DrillTimer::tick);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(timer.setInterval(600));
    QTest::qWait(300);
    QVERIFY(timer.setInterval(600));
    QVERIFY(ticks.wait(2000));
    QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
}

void TestWidgets::timerNewIntervalRestartsThePeriod()
{
    DrillTimer timer;
    QSignalSpy ticks(&timer, &DrillTimer::tick);
    QVERIFY(timer.setInterval(600));
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(timer.setInterval(400));
    QVERIFY(ticks.wait(2000));
    QVERIFY2(clock.elapsed() >= 350, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(timer.interval(), 400);
}

// A refused timer gives no ticks until another interval is set; the refused one again changes
// nothing.
void TestWidgets::timerRefusedStopsTicks()
{
    TestTimer timer(TestTimer::Firing::ForReal);
    timer.refused = 200;
    QSignalSpy ticks(&timer, &DrillTimer::tick);
    QVERIFY(timer.setInterval(100));
    QVERIFY(!timer.setInterval(200));
    QVERIFY(!timer.isActive());
    QVERIFY(timer.setInterval(200));
    QVERIFY(!ticks.wait(400));
    QVERIFY(timer.setInterval(100));
    QVERIFY(ticks.wait(1000));
}

// Emptying the box during a composition discards it: the commit the input method sends when
// reset does not land in the empty box.
void TestWidgets::answerBoxDropsTheCommitOfADiscardedComposition()
{
    AnswerBox box;
    Preedit(&box, QStringLiteral("ねk"));
    QVERIFY(box.composing());
    QCOMPARE(box.text(), QString());
    box.discard();
    QVERIFY(!box.composing());
    Commit(&box, QStringLiteral("ねk"));
    QCOMPARE(box.text(), QString());
}

// After a discard the next composition is the user's own and commits normally.
void TestWidgets::answerBoxKeepsLaterCompositions()
{
    AnswerBox box;
    Preedit(&box, QStringLiteral("い"));
    box.discard();
    Preedit(&box, QStringLiteral("いぬ"));
    Commit(&box, QStringLiteral("いぬ"));
    QCOMPARE(box.text(), QStringLiteral("いぬ"));
}

void TestWidgets::answerBoxCommitsNormallyWithoutDiscard()
{
    AnswerBox box;
    box.setText(QStringLiteral("abc"));
    box.discard();
    QCOMPARE(box.text(), QString());
    Commit(&box, QStringLiteral("東京"));
    QCOMPARE(box.text(), QStringLiteral("東京"));
}

// With the preedit kept in the input method's own window the box never sees a composition, so
// every emptying resets the input method and a commit that answers at once is the discarded
// composition coming back. Later commits, and any after new typing has shown, are the user's.
void TestWidgets::answerBoxDropsTheResetAnswerOfAnUnseenComposition_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("firstSign");
    QTest::addColumn<int>("commitAfter");
    QTest::addColumn<QString>("shown");

    QTest::newRow("answer at once") << true << QString() << 0 << QString();
    QTest::newRow("slow answer") << true << QString() << 120 << QString();
    QTest::newRow("user's answer") << true << QString() << 400 << QStringLiteral("いぬ");
    QTest::newRow("after a key passed through")
        << true << QStringLiteral("return") << 20 << QStringLiteral("いぬ");
    QTest::newRow("after a new preedit")
        << true << QStringLiteral("preedit") << 20 << QStringLiteral("いぬ");
    QTest::newRow("box without the keyboard") << false << QString() << 0 << QStringLiteral("いぬ");
}

void TestWidgets::answerBoxDropsTheResetAnswerOfAnUnseenComposition()
{
    QFETCH(bool, focused);
    QFETCH(QString, firstSign);
    QFETCH(int, commitAfter);
    QFETCH(QString, shown);

    FocusedAnswerBox fixture;
    QVERIFY(fixture.ready());
    ClockedAnswerBox& box = *fixture.box;
    QLineEdit other(&fixture.window);
    if (!focused) {
        other.show();
        other.setFocus();
        QVERIFY(!box.hasFocus());
    }
    box.setText(QStringLiteral("ねこ"));
    box.discard();
    QCOMPARE(box.text(), QString());
    box.elapsed = std::chrono::milliseconds(commitAfter / 2);
    if (firstSign == QStringLiteral("return"))
        QTest::keyClick(&box, Qt::Key_Return);
    else if (firstSign == QStringLiteral("preedit"))
        Preedit(&box, QStringLiteral("い"));
    box.elapsed = std::chrono::milliseconds(commitAfter);
    Commit(&box, QStringLiteral("いぬ"));
    QCOMPARE(box.text(), shown);
}

// A graded answer cannot come back: emptying the box also empties its undo history, so Ctrl+Z
// does not restore it.
void TestWidgets::answerBoxForgetsItsEditsWhenEmptied_data()
{
    QTest::addColumn<QString>("entered");

    QTest::newRow("typed") << QStringLiteral("typed");
    QTest::newRow("typed and erased") << QStringLiteral("erased");
    QTest::newRow("committed") << QStringLiteral("committed");
    QTest::newRow("composing") << QStringLiteral("composing");
}

void TestWidgets::answerBoxForgetsItsEditsWhenEmptied()
{
    QFETCH(QString, entered);

    FocusedAnswerBox fixture;
    QVERIFY(fixture.ready());
    AnswerBox& box = *fixture.box;
    if (entered == QStringLiteral("typed") || entered == QStringLiteral("erased")) {
        QTest::keyClicks(&box, QStringLiteral("apple"));
        QCOMPARE(box.text(), QStringLiteral("apple"));
        if (entered == QStringLiteral("erased"))
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(&box, Qt::Key_Backspace);
    } else {
        Commit(&box, QStringLiteral("いぬ"));
        if (entered == QStringLiteral("composing"))
            Preedit(&box, QStringLiteral("ね"));
    }
    QVERIFY(box.isUndoAvailable());
    box.discard();
    QCOMPARE(box.text(), QString());

    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.text(), QString());
    QTest::keySequence(&box, QKeySequence::Redo);
    QCOMPARE(box.text(), QString());
}

// Only typed text gets into the box: keys and the input method's commits. Every other way a line
// edit takes text (the paste keys, the middle button's selection paste, a drop, the context
// menu's Paste) changes nothing in it, though each changes a plain line edit here; the function
// keys still reach the window.
void TestWidgets::answerBoxTakesOnlyTypedText_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("typed"); // what the box then holds; null where it refuses

    const auto key = [](Qt::Key key) {
        return Entry([=](QLineEdit* box) { QTest::keyClick(box, key); });
    };
    QTest::newRow("letters") << Entry([](QLineEdit* box) {
        QTest::keyClicks(box, QStringLiteral("cd"));
    }) << QStringLiteral("abcd");
    QTest::newRow("Backspace") << key(Qt::Key_Backspace) << QStringLiteral("a");
    QTest::newRow("input method commit")
        << Entry([](QLineEdit* box) { Commit(box, QStringLiteral("東京")); })
        << QStringLiteral("ab東京");
    QTest::newRow("composition, then its commit") << Entry([](QLineEdit* box) {
        Preedit(box, QStringLiteral("ね"));
        Preedit(box, QStringLiteral("ねこ"));
        Commit(box, QStringLiteral("ねこ"));
    }) << QStringLiteral("abねこ");
    QTest::newRow("function key, passed on to the window")
        << key(Qt::Key_F5) << QStringLiteral("ab");

    // Every paste key of the platform's scheme: Ctrl+V and Shift+Insert everywhere, on X11
    // desktops Ctrl+Shift+Insert and F18 too.
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Paste))
        QTest::addRow("%s", qPrintable(keys.toString()))
            << Entry([keys](QLineEdit* box) { QTest::keySequence(box, keys); }) << QString();
    QTest::newRow("middle button") << Entry([](QLineEdit* box) {
        QTest::mouseClick(box, Qt::MiddleButton, {}, QPoint(2, box->height() / 2));
    }) << QString();
    QTest::newRow("drop") << Entry([](QLineEdit* box) { SendDrop(box, QStringLiteral("dropped")); })
                          << QString();
    QTest::newRow("context menu") << Entry([](QLineEdit* box) {
        const QPoint at(2, box->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
        QApplication::sendEvent(box, &event);
    }) << QString();
}

void TestWidgets::answerBoxTakesOnlyTypedText()
{
    QFETCH(Entry, entry);
    QFETCH(QString, typed);

    QLineEdit plain;
    const BoxState before{QStringLiteral("ab"), 2, false, 0};
    const BoxState inPlain = Enter(&plain, entry);
    AnswerBox answer;
    const BoxState inAnswer = Enter(&answer, entry);
    if (typed.isNull()) {
        QVERIFY2(inPlain.text != before.text || inPlain.cursor != before.cursor ||
                     inPlain.menuShown,
                 "the way in changes nothing in a plain line edit either");
        QCOMPARE(inAnswer, before);
    } else {
        QCOMPARE(inAnswer.text, typed);
        QCOMPARE(inAnswer, inPlain);
    }
    QVERIFY(!answer.acceptDrops());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
