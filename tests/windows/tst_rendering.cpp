#include <QApplication>
#include <QImage>
#include <QTest>

#include "FakeCueSound.h"
#include "MainWindow.h"

// Grabs the real window at the scale the test runs with (QT_SCALE_FACTOR 1 or 2) and checks
// the pixels that matter.
class TestRendering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowSizeAndBackground();
    void picturesAreCrisp_data();
    void picturesAreCrisp();
    void tilesShowThroughTheButtons();
    void legendsAreNavyOnWhite();

private:
    QColor at(int x, int y) const { return shot.pixelColor(int(x * scale), int(y * scale)); }

    FakeCueSound sound;
    MainWindow* form = nullptr;
    QImage shot;
    double scale = 1;
};

void TestRendering::initTestCase()
{
    form = new MainWindow(sound);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    scale = form->devicePixelRatioF();
    shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QByteArray dir = qgetenv("PORUMIN_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/porumin-%1x.png").arg(scale));
}

void TestRendering::cleanupTestCase()
{
    delete form;
}

void TestRendering::windowSizeAndBackground()
{
    QCOMPARE(shot.size(), QSize(205, 100) * scale);
    QCOMPARE(at(130, 30), QColor(205, 205, 255));
    // The empty question label takes the window's background; the answer box its own.
    QCOMPARE(at(45, 5), QColor(205, 205, 255));
    QCOMPARE(at(70, 35), QColor(255, 255, 205));
}

// Pictures are drawn pixel for pixel from their 1× or 2× versions: no blur, no smoothing.
void TestRendering::picturesAreCrisp_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("place");
    QTest::newRow("board") << QStringLiteral("board") << QRect(8, 2, 29, 20);
    QTest::newRow("hand") << QStringLiteral("hand") << QRect(7, 25, 30, 20);
    QTest::newRow("legend F1") << QStringLiteral("legend-f1") << QRect(1, 50, 40, 12);
    QTest::newRow("legend F10") << QStringLiteral("legend-f10") << QRect(177, 50, 26, 12);
}

void TestRendering::picturesAreCrisp()
{
    QFETCH(QString, picture);
    QFETCH(QRect, place);
    const QString file = QStringLiteral(":/pictures/") + picture +
                         (scale > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
    QImage source(file);
    QVERIFY(!source.isNull());
    source = source.convertToFormat(QImage::Format_ARGB32);
    int checked = 0;
    for (int y = 0; y < int(place.height() * scale); ++y) {
        for (int x = 0; x < int(place.width() * scale); ++x) {
            const QColor want = source.pixelColor(x, y);
            if (want.alpha() != 255)
                continue;
            const QColor got =
                shot.pixelColor(int(place.x() * scale) + x, int(place.y() * scale) + y);
            QCOMPARE(got.rgb(), want.rgb());
            ++checked;
        }
    }
    QVERIFY(checked > place.width() * place.height() / 2);
}

// Where a button's picture is keyed out, its tile shows through.
void TestRendering::tilesShowThroughTheButtons()
{
    const struct
    {
        const char* picture;
        QRect button;
        QColor tile;
    } buttons[] = {
        {"btn-startstop", {1, 62, 40, 36}, QColor(0, 255, 0)},
        {"btn-seconds", {42, 62, 26, 36}, QColor(0, 255, 255)},
        {"btn-exit", {177, 62, 26, 36}, QColor(255, 255, 0)},
    };
    for (const auto& b : buttons) {
        QImage source(QStringLiteral(":/pictures/") + QString::fromUtf8(b.picture) +
                      (scale > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png")));
        const QRgb key = source.pixel(0, source.height() - 1);
        const QSize size = source.size() / scale;
        // The picture sits centred, at the bottom of the 1-pixel edge.
        const int left = b.button.x() + 1 + (b.button.width() - 2 - size.width()) / 2;
        const int top = b.button.bottom() - size.height();
        int keyed = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                if (source.pixel(x, y) == key) {
                    QCOMPARE(shot.pixelColor(int(left * scale) + x, int(top * scale) + y), b.tile);
                    ++keyed;
                }
        QVERIFY2(keyed > 0, b.picture);
        QCOMPARE(at(b.button.x() + 1, b.button.y() + 1), b.tile);
    }
}

void TestRendering::legendsAreNavyOnWhite()
{
    int navy = 0;
    for (int y = 50; y < 62; ++y)
        for (int x = 1; x < 41; ++x)
            navy += at(x, y) == QColor(0, 0, 128);
    QVERIFY(navy > 5);
    QCOMPARE(at(2, 51), QColor(255, 255, 255));
}

QTEST_MAIN(TestRendering)
#include "tst_rendering.moc"
