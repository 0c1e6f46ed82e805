#include <cmath>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "AboutWindow.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "PictureArt.h"
#include "WindowLayout.h"

// Moves the running windows between screens of different scales, side by side on the offscreen
// platform (screens-of-three-scales.json), and checks that each picture is then drawn from the
// art for the new scale, not stretched from the old. Each screen's scale is its logical DPI over
// 96, which Qt turns into a factor for the screen and its windows alike. The offscreen platform's
// own "dpr" sets the screen's ratio only and leaves its windows at 1: widgets took their screen's
// ratio under Qt 6.4, but take their window's under Qt 6.8.
class TestRescale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void picturesFollowTheScreen_data();
    void picturesFollowTheScreen();
    void sameScaleReloadsNothing();

private:
    void moveTo(QWidget* window, const QString& screen);

    FakeCueSound sound;
    MainWindow* form = nullptr;
    AboutWindow* about = nullptr;
};

namespace {

QScreen* Screen(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// The opaque pixels of the art for this scale that the window does not show as drawn.
QStringList Differences(const QImage& shot, const layout::Placed& placed, double scale)
{
    const QImage art = PictureArt(placed.picture, scale);
    if (art.isNull())
        return {placed.picture + QStringLiteral(": no art")};
    // Each edge at the device pixel nearest to it, as the window system draws widgets.
    const auto device = [scale](int logical) { return int(std::floor(logical * scale + 0.5)); };
    const QPoint origin(device(placed.place.x()), device(placed.place.y()));
    const QRect shown(origin, QPoint(device(placed.place.x() + placed.place.width()) - 1,
                                     device(placed.place.y() + placed.place.height()) - 1));
    const QRgb key = art.pixel(0, art.height() - 1);
    QStringList wrong;
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x) {
            const QRgb want = art.pixel(x, y);
            const QPoint where = origin + QPoint(x, y);
            if (qAlpha(want) != 255 || (placed.keyed && want == key) || !shown.contains(where))
                continue;
            if (shot.pixel(where) != want)
                wrong.append(QStringLiteral("%1 (%2, %3)").arg(placed.picture).arg(x).arg(y));
        }
    }
    return wrong;
}

} // namespace

void TestRescale::initTestCase()
{
    QVERIFY2(Screen(QStringLiteral("far right")), "run with screens-of-three-scales.json");
    form = new MainWindow(sound);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    about = new AboutWindow(form);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(form->devicePixelRatioF(), 1.0);
}

void TestRescale::cleanupTestCase()
{
    delete about;
    delete form;
}

void TestRescale::moveTo(QWidget* window, const QString& screen)
{
    const QSize size = window->size();
    window->move(Screen(screen)->geometry().topLeft() + QPoint(40, 40));
    QTRY_COMPARE(window->screen()->name(), screen);
    // Qt 6.8 first keeps the window's device size on the new screen, then gives it back its own.
    QTRY_COMPARE(window->size(), size);
}

void TestRescale::picturesFollowTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<double>("scale");
    QTest::newRow("to 200 %") << QStringLiteral("middle") << 2.0;
    QTest::newRow("to 150 %") << QStringLiteral("right") << 1.5;
    QTest::newRow("back to 100 %") << QStringLiteral("left") << 1.0;
    QTest::newRow("straight to 200 % from 100 %") << QStringLiteral("far right") << 2.0;
}

void TestRescale::picturesFollowTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(double, scale);
    moveTo(form, screen);
    moveTo(about, screen);
    QCOMPARE(form->devicePixelRatioF(), scale);

    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shot.size(), QSize(205, 100) * scale);
    QStringList wrong;
    for (const layout::Placed& placed : layout::MainPictures())
        wrong += Differences(shot, placed, scale);
    const QImage aboutShot = about->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    wrong += Differences(aboutShot, layout::AboutIcon, scale);
    QVERIFY2(wrong.isEmpty(), qPrintable(QString::number(wrong.size()) +
                                         QStringLiteral(" pixels differ from the art: ") +
                                         wrong.mid(0, 6).join(QStringLiteral(", "))));

    // The tiles lie under the buttons, so their pictures are compared whole.
    for (int i = 1; i <= 7; ++i) {
        const auto* tile = form->findChild<QLabel*>(QStringLiteral("Image%1").arg(i));
        QVERIFY(tile);
        QCOMPARE(tile->pixmap().devicePixelRatio(), scale);
        QCOMPARE(tile->pixmap().size(), QSize(tile->width(), tile->height()) * scale);
    }
    // The window icons and the OK tick carry as many pixels as the screen shows of them.
    for (const QWidget* window : {static_cast<QWidget*>(form), static_cast<QWidget*>(about)}) {
        const QList<QSize> sizes = window->windowIcon().availableSizes();
        QVERIFY2(sizes.contains(PictureArt(QStringLiteral("icon"), scale).size()),
                 qPrintable(window->objectName()));
    }
    const auto* ok = about->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    QVERIFY(ok);
    QCOMPARE(ok->icon().availableSizes(), QList<QSize>{QSize(18, 18) * scale});
}

// Between two screens of one scale the pictures stay as they are: nothing is loaded again.
void TestRescale::sameScaleReloadsNothing()
{
    moveTo(form, QStringLiteral("middle"));
    QCOMPARE(form->devicePixelRatioF(), 2.0);
    const auto* board = form->findChild<QLabel*>(QStringLiteral("Image15"));
    QVERIFY(board);
    const qint64 loaded = board->pixmap().cacheKey();
    moveTo(form, QStringLiteral("far right"));
    QTest::qWait(50);
    QCOMPARE(board->pixmap().cacheKey(), loaded);
}

QTEST_MAIN(TestRescale)
#include "tst_rescale.moc"
