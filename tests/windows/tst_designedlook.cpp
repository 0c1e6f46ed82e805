#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTest>

#include "AboutWindow.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "TestTimer.h"
#include "TitleBar.h"

// The windows are drawn alike whatever style, palette and fonts the desktop gives the
// application: each window is grabbed under the desktop of each row and compared, pixel for
// pixel, with the same window on a desktop that sets nothing.
class TestDesignedLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowsLookTheSame_data();
    void windowsLookTheSame();
    void styleChangedWhileShownChangesNothing_data();
    void styleChangedWhileShownChangesNothing();
    void everyWidgetDrawsWithOneStyle_data();
    void everyWidgetDrawsWithOneStyle();
    void errorBoxKeepsTheDesktopsStyle();

private:
    // The desktop of the given row, set on the application as a platform theme sets it.
    void setDesktop(int desktop);
    // The main window, and the about window opened from it when about is true.
    QWidget* build(bool about);
    QImage shoot(bool about);

    QString platformStyle;
    QPalette platformPalette;
    QFont platformFont;
    FakeCueSound sound;
    MainWindow* form = nullptr;
};

namespace {

// A dark palette, as a desktop's dark setting gives it.
QPalette DarkPalette()
{
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return dark;
}

// A desktop font no window uses: serif, larger, slanted, underlined, spaced and with a style
// name that would override weight and slant.
QFont DesktopFont()
{
    QFont font(QStringLiteral("DejaVu Serif"), 13);
    font.setItalic(true);
    font.setUnderline(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 130);
    font.setStyleName(QStringLiteral("Light"));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The widget classes a platform theme gives fonts of their own.
const char* const FontClasses[] = {"QLabel", "QPushButton", "QGroupBox", "QLineEdit"};

struct Desktop
{
    const char* name;
    // Null for the platform's own.
    const char* style;
    bool darkPalette;
    bool desktopFont;
    bool classFonts;
};

const Desktop Desktops[] = {
    {"nothing set", nullptr, false, false, false},
    {"Fusion", "Fusion", false, false, false},
    {"Windows", "Windows", false, false, false},
    // Plasma's style, where it is installed.
    {"Breeze", "Breeze", false, false, false},
    {"dark palette", nullptr, true, false, false},
    {"desktop font", nullptr, false, true, false},
    {"fonts for widget classes", nullptr, false, false, true},
    {"Fusion, dark, desktop fonts", "Fusion", true, true, true},
};

QString Differences(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return QStringLiteral("size %1×%2, not %3×%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    int count = 0;
    QRect where;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y)) {
                ++count;
                where |= QRect(x, y, 1, 1);
            }
    return QStringLiteral("%1 pixels differ, within x %2–%3, y %4–%5")
        .arg(count)
        .arg(where.left())
        .arg(where.right())
        .arg(where.top())
        .arg(where.bottom());
}

} // namespace

void TestDesignedLook::initTestCase()
{
    platformStyle = QApplication::style()->name();
    platformPalette = QApplication::palette();
    platformFont = QApplication::font();
    // A caret that does not blink is there whenever a picture is taken.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void TestDesignedLook::cleanup()
{
    delete form;
    form = nullptr;
    QApplication::setStyle(platformStyle);
    QApplication::setPalette(platformPalette);
    QApplication::setFont(platformFont);
    for (const char* className : FontClasses)
        QApplication::setFont(platformFont, className);
}

void TestDesignedLook::setDesktop(int index)
{
    const Desktop& desktop = Desktops[index];
    if (desktop.style) {
        if (!QStyleFactory::keys().contains(QString::fromUtf8(desktop.style), Qt::CaseInsensitive))
            QSKIP("the style is not installed here");
        QApplication::setStyle(QString::fromUtf8(desktop.style));
    }
    if (desktop.darkPalette)
        QApplication::setPalette(DarkPalette());
    if (desktop.desktopFont)
        QApplication::setFont(DesktopFont());
    if (desktop.classFonts)
        for (const char* className : FontClasses)
            QApplication::setFont(DesktopFont(), className);
}

QWidget* TestDesignedLook::build(bool about)
{
    form = new MainWindow(sound);
    form->show();
    if (!QTest::qWaitForWindowActive(form))
        return nullptr;
    if (!about)
        return form;
    form->openAbout();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("Form2"))
            return QTest::qWaitForWindowActive(top) ? top : nullptr;
    return nullptr;
}

QImage TestDesignedLook::shoot(bool about)
{
    QWidget* window = build(about);
    return window ? window->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

void TestDesignedLook::windowsLookTheSame_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<bool>("about");
    for (int desktop = 1; desktop < int(std::size(Desktops)); ++desktop)
        for (const bool about : {false, true})
            QTest::addRow("%s, %s", Desktops[desktop].name, about ? "about" : "main")
                << desktop << about;
}

void TestDesignedLook::windowsLookTheSame()
{
    QFETCH(int, desktop);
    QFETCH(bool, about);
    const QImage plain = shoot(about);
    QVERIFY(!plain.isNull());
    cleanup();
    setDesktop(desktop);
    const QImage got = shoot(about);
    QVERIFY(!got.isNull());
    QVERIFY2(got == plain, qPrintable(Differences(got, plain)));
}

// A platform theme switches the application's style when the desktop's setting changes; the
// windows already shown stay as they are.
void TestDesignedLook::styleChangedWhileShownChangesNothing_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("about");
    for (const char* style : {"Fusion", "Windows", "Breeze"})
        for (const bool about : {false, true})
            QTest::addRow("%s, %s", style, about ? "about" : "main")
                << QString::fromUtf8(style) << about;
}

void TestDesignedLook::styleChangedWhileShownChangesNothing()
{
    QFETCH(QString, style);
    QFETCH(bool, about);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QSKIP("the style is not installed here");
    QWidget* window = build(about);
    QVERIFY(window);
    const QImage before = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QApplication::setStyle(style);
    const QImage after = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY2(after == before, qPrintable(Differences(after, before)));
}

// Every widget of both windows draws with the one style, also those the windows get after they
// are made (a title bar of their own) and under another application style.
void TestDesignedLook::everyWidgetDrawsWithOneStyle_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<bool>("ownTitleBar");
    QTest::newRow("main") << false << false;
    QTest::newRow("about") << true << false;
    QTest::newRow("main, own title bar") << false << true;
    QTest::newRow("about, own title bar") << true << true;
}

void TestDesignedLook::everyWidgetDrawsWithOneStyle()
{
    QFETCH(bool, about);
    QFETCH(bool, ownTitleBar);
    QApplication::setStyle(QStringLiteral("Fusion"));
    form = new MainWindow(sound);
    AboutWindow aboutWindow(form);
    QWidget* window = about ? static_cast<QWidget*>(&aboutWindow) : form;
    if (ownTitleBar)
        TitleBar::install(*window,
                          about ? TitleBar::Buttons::None : TitleBar::Buttons::MinimiseAndClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QList<QWidget*> widgets = window->findChildren<QWidget*>() << window;
    QCOMPARE(window->style()->name(), QStringLiteral("windows"));
    for (const QWidget* widget : widgets)
        QVERIFY2(widget->style() == window->style(),
                 qPrintable(widget->objectName() + QLatin1Char(' ') + widget->style()->name()));
    QVERIFY(window->style() != QApplication::style());
}

// The timer's error box is the desktop's own, as it is the toolkit's and not a window of the
// program's design.
void TestDesignedLook::errorBoxKeepsTheDesktopsStyle()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    auto* timer = new TestTimer;
    timer->refusesEvery = true;
    form = new MainWindow(sound, timer);
    timer->setParent(form);
    auto* box = form->findChild<QWidget*>(QStringLiteral("TimerError"));
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->style(), QApplication::style());
}

QTEST_MAIN(TestDesignedLook)
#include "tst_designedlook.moc"
