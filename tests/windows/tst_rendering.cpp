#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "AboutWindow.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "PictureArt.h"
#include "WindowLayout.h"

// Grabs the real windows at the scale the test runs with (QT_SCALE_FACTOR 1, 1.25, 1.5, 1.75, 2,
// 2.5 or 3) and checks the pixels that matter.
class TestRendering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowSizeAndBackground();
    void picturesAreCrisp_data();
    void picturesAreCrisp();
    void strokesSurvive_data();
    void strokesSurvive();
    void tilesShowThroughTheButtons();
    void tileEdgesAreSolid();
    void legendsAreNavyOnWhite();
    void captionsFollowTheScale();
    void okTickIsDrawnForTheScreen();

private:
    QColor at(int x, int y) const { return shot.pixelColor(int(x * scale), int(y * scale)); }
    // Device pixels run from the rounded device position of one window pixel's edge to the next
    // one's, as the window system draws widgets at fractional scales.
    int device(double logical) const { return int(std::floor(logical * scale + 0.5)); }
    QRect device(const QRect& logical) const
    {
        const int left = device(logical.x());
        const int top = device(logical.y());
        return {left, top, device(logical.x() + logical.width()) - left,
                device(logical.y() + logical.height()) - top};
    }
    const QImage& screenOf(const QString& window) const
    {
        return window == QStringLiteral("about") ? aboutShot : shot;
    }

    FakeCueSound sound;
    MainWindow* form = nullptr;
    AboutWindow* about = nullptr;
    QImage shot;
    QImage aboutShot;
    double scale = 1;
};

namespace {

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

void AddPictureRows()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<QString>("window");
    QList<layout::Placed> all = layout::MainPictures();
    all.append(layout::AboutIcon);
    for (const layout::Placed& p : all)
        QTest::newRow(qPrintable(p.picture)) << p.picture << p.place << p.keyed << p.window;
}

} // namespace

void TestRendering::initTestCase()
{
    form = new MainWindow(sound);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // QT_SCALE_FACTOR arrives as a float: 1.25 stays 1.25, but keep to the hundredth.
    scale = std::round(form->devicePixelRatioF() * 100) / 100;
    shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    about = new AboutWindow(form);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    aboutShot = about->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QByteArray dir = qgetenv("PORUMIN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const QString prefix = QString::fromLocal8Bit(dir);
        shot.save(prefix + QStringLiteral("/porumin-%1x.png").arg(scale));
        aboutShot.save(prefix + QStringLiteral("/about-%1x.png").arg(scale));
    }
}

void TestRendering::cleanupTestCase()
{
    delete about;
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

// Every picture is drawn pixel for pixel from the art drawn for this very scale: no blur, no
// smoothing, no rows or columns dropped or doubled.
void TestRendering::picturesAreCrisp_data()
{
    AddPictureRows();
}

void TestRendering::picturesAreCrisp()
{
    QFETCH(QString, picture);
    QFETCH(QRect, place);
    QFETCH(bool, keyed);
    QFETCH(QString, window);
    const QImage source = PictureArt(picture, scale);
    QVERIFY2(!source.isNull(), "no art drawn for this scale");
    const QImage& screen = screenOf(window);
    const QRect shown = device(place);
    const QRgb key = source.pixel(0, source.height() - 1);
    int checked = 0;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb want = source.pixel(x, y);
            const QPoint where = shown.topLeft() + QPoint(x, y);
            if (qAlpha(want) != 255 || (keyed && want == key) || !shown.contains(where))
                continue;
            const QRgb got = screen.pixel(where);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) of the art is #%3 on screen, not #%4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                                     .arg(want & 0xffffff, 6, 16, QLatin1Char('0'))));
            ++checked;
        }
    }
    // Most of a picture is opaque; of a button picture, a good part.
    QVERIFY(checked > shown.width() * shown.height() / (keyed ? 8 : 2));
}

// Each stroke of the double-size art still shows at every scale above 100 % (at 100 %, each of
// the normal art): every unit square of it that is at least half one ink colour (any but the
// picture's ground, its commonest colour) has that colour, or one within 64 per channel, on
// screen within a window pixel of where the square lands. Fonts put a stem a little differently
// at each size; shrinking larger art by dropping rows and columns loses whole lines and dots.
void TestRendering::strokesSurvive_data()
{
    AddPictureRows();
}

void TestRendering::strokesSurvive()
{
    QFETCH(QString, picture);
    QFETCH(QRect, place);
    QFETCH(bool, keyed);
    QFETCH(QString, window);
    const double drawn = scale == 1 ? 1 : 2;
    const QImage art = PictureArt(picture, drawn);
    QVERIFY(!art.isNull());
    const QImage& screen = screenOf(window);
    const QRect inside = device(place);
    const QRgb key = art.pixel(0, art.height() - 1);
    QMap<QRgb, int> uses;
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            if (const QRgb c = art.pixel(x, y); qAlpha(c) == 255 && !(keyed && c == key))
                ++uses[c];
    QRgb ground = 0;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value() > uses.value(ground))
            ground = it.key();
    const int unit = int(drawn);
    int squares = 0;
    QStringList lost;
    for (int v = 0; v < place.height(); ++v) {
        for (int u = 0; u < place.width(); ++u) {
            // The colours that fill at least half of this unit square.
            QMap<QRgb, int> count;
            for (int j = 0; j < unit; ++j)
                for (int i = 0; i < unit; ++i)
                    if (const QRgb c = art.pixel(u * unit + i, v * unit + j);
                        qAlpha(c) == 255 && !(keyed && c == key) && c != ground)
                        ++count[c];
            for (auto it = count.cbegin(); it != count.cend(); ++it) {
                if (2 * it.value() < unit * unit)
                    continue;
                ++squares;
                // The device pixels that touch the square or a window pixel round it.
                const int left = int(std::floor((place.x() + u - 1) * scale));
                const int top = int(std::floor((place.y() + v - 1) * scale));
                const QRect square = QRect(QPoint(left, top),
                                           QPoint(int(std::ceil((place.x() + u + 2) * scale)) - 1,
                                                  int(std::ceil((place.y() + v + 2) * scale)) - 1))
                                         .intersected(inside);
                bool found = false;
                for (int y = square.top(); y <= square.bottom() && !found; ++y)
                    for (int x = square.left(); x <= square.right() && !found; ++x)
                        found = Near(screen.pixel(x, y), it.key(), 64);
                if (!found)
                    lost.append(QStringLiteral("#%1 at (%2, %3)")
                                    .arg(it.key() & 0xffffff, 6, 16, QLatin1Char('0'))
                                    .arg(u)
                                    .arg(v));
            }
        }
    }
    QVERIFY(squares > 0);
    QVERIFY2(lost.isEmpty(), qPrintable(QString::number(lost.size()) + QStringLiteral(" of ") +
                                        QString::number(squares) + QStringLiteral(" lost: ") +
                                        lost.mid(0, 8).join(QStringLiteral(", "))));
}

// Where a button's picture is keyed out, its tile shows through.
void TestRendering::tilesShowThroughTheButtons()
{
    for (const layout::Column& column : layout::Columns) {
        const layout::Placed placed = layout::ButtonPicture(column);
        const QImage source = PictureArt(placed.picture, scale);
        QVERIFY2(!source.isNull(), column.button);
        const QRgb key = source.pixel(0, source.height() - 1);
        const QRect shown = device(placed.place);
        int keyed = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                if (source.pixel(x, y) == key && shown.contains(shown.topLeft() + QPoint(x, y))) {
                    QCOMPARE(shot.pixelColor(shown.topLeft() + QPoint(x, y)), column.tile);
                    ++keyed;
                }
        QVERIFY2(keyed > 0, column.button);
        const QRect button = column.buttonPlace();
        QCOMPARE(at(button.x() + 1, button.y() + 1), column.tile);
    }
}

// The tiles are solid to their edges: round each one, where no caption or picture is drawn,
// every device pixel is the tile's colour or its neighbour's, never a blend of the two.
void TestRendering::tileEdgesAreSolid()
{
    const QList<QRgb> neighbours = {qRgb(205, 205, 255), qRgb(255, 255, 255)};
    for (int i = 0; i < layout::ColumnCount; ++i) {
        const QRect tile = layout::Columns[i].buttonPlace();
        const QRgb colour = layout::Columns[i].tile.rgb();
        // The legend's last row and the tile's first; the tile's last row and the background
        // below; the columns either side of both side edges, beside the pictures.
        const QRect bands[] = {
            {tile.x() - 1, tile.y() - 1, tile.width() + 2, 2},
            {tile.x() - 1, tile.bottom(), tile.width() + 2, 2},
            {tile.x() - 1, tile.y() + 14, 2, tile.height() - 14},
            {tile.right(), tile.y() + 14, 2, tile.height() - 14},
        };
        int tilePixels = 0;
        for (const QRect& band : bands) {
            const QRect pixels = device(band);
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    const QRgb got = shot.pixel(x, y);
                    tilePixels += got == colour;
                    if (got != colour && !neighbours.contains(got))
                        QFAIL(qPrintable(QStringLiteral("tile %1: #%2 at device (%3, %4)")
                                             .arg(i + 1)
                                             .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                                             .arg(x)
                                             .arg(y)));
                }
            }
        }
        QVERIFY(tilePixels > 0);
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

// The captions are drawn at the screen's resolution: in the line above the picture, their ink is
// as tall as 12-pixel text makes at this scale.
void TestRendering::captionsFollowTheScale()
{
    // The five columns whose buttons carry a caption.
    for (int i = 0; i < 5; ++i) {
        const layout::Column& column = layout::Columns[i];
        const QRect band = device(QRect(column.left + 1, 63, column.width - 2, 12));
        QRect ink;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (!Near(shot.pixel(x, y), column.tile.rgb(), 96))
                    ink |= QRect(x, y, 1, 1);
        QVERIFY2(!ink.isEmpty(), qPrintable(QString::number(i + 1)));
        QVERIFY2(ink.height() >= 7 * scale,
                 qPrintable(QStringLiteral("caption %1 is %2 device pixels high")
                                .arg(i + 1)
                                .arg(ink.height())));
    }
}

// The OK button's tick is drawn for the screen: a solid green core in fully covered pixels,
// about 12 window pixels wide, left of the caption.
void TestRendering::okTickIsDrawnForTheScreen()
{
    auto* ok = about->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    QVERIFY(ok);
    const QRect button = device(ok->geometry());
    QRect ink;
    int solid = 0;
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x < button.left() + button.width() / 2; ++x) {
            const QRgb c = aboutShot.pixel(x, y);
            if (qGreen(c) > qRed(c) + 48 && qGreen(c) > qBlue(c) + 48) {
                ink |= QRect(x, y, 1, 1);
                solid += Near(c, qRgb(0, 128, 0), 8);
            }
        }
    }
    QVERIFY(ink.width() >= 10 * scale);
    QVERIFY(ink.width() <= 18 * scale + 1);
    QVERIFY2(solid >= 12 * scale, qPrintable(QString::number(solid)));
}

QTEST_MAIN(TestRendering)
#include "tst_rendering.moc"
