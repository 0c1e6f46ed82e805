#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "AboutWindow.h"
#include "Desktop.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "TitleBar.h"
#include "TitleBarChoice.h"

Q_DECLARE_METATYPE(TitleBarKind)

// Where the windows draw their own title bar, and what it does to them.
class TestTitleBar : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void controlsMoveBelowTheBar_data();
    void controlsMoveBelowTheBar();
    void aboutWindowShowsItsWholeCaptionAndNoButtons();
    void buttonsMinimiseAndClose();
    void aboutWindowKeepsItsFocusAndKeys();
    void showsWhetherItsWindowIsActive();
};

namespace {

const QStringList Mutter = {QStringLiteral("wl_compositor"), QStringLiteral("xdg_wm_base"),
                            QStringLiteral("zwp_text_input_manager_v3")};
const QStringList Sway = {QStringLiteral("wl_compositor"), QStringLiteral("xdg_wm_base"),
                          QStringLiteral("zxdg_decoration_manager_v1"),
                          QStringLiteral("org_kde_kwin_server_decoration_manager")};
const QStringList KWin = {QStringLiteral("wl_compositor"),
                          QStringLiteral("xdg_wm_base"),
                          QStringLiteral("zxdg_decoration_manager_v1"),
                          QStringLiteral("org_kde_kwin_server_decoration_manager"),
                          QStringLiteral("org_kde_kwin_server_decoration_palette_manager"),
                          QStringLiteral("org_kde_kwin_appmenu_manager")};

QStringList ButtonNames(const QWidget& window)
{
    QStringList names;
    for (const auto* button : window.findChildren<QAbstractButton*>())
        names.append(button->accessibleName().isEmpty() ? button->text()
                                                        : button->accessibleName());
    return names;
}

} // namespace

void TestTitleBar::choice_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<QString>("currentDesktop");
    QTest::addColumn<QString>("mutterVersion");
    QTest::addColumn<TitleBarKind>("kind");
    QTest::addColumn<bool>("own");

    const auto main = TitleBarKind::MinimiseAndClose;
    const auto about = TitleBarKind::CaptionOnly;
    const QString none;
    // No server-side decorations: Qt's own title bar would show every button.
    QTest::newRow("mutter wayland main")
        << "wayland" << Mutter << none << none << none << main << true;
    QTest::newRow("mutter wayland about")
        << "wayland" << Mutter << none << none << none << about << true;
    // The compositor draws title bars that follow the window's hints.
    QTest::newRow("sway main") << "wayland" << Sway << none << none << none << main << false;
    QTest::newRow("sway about") << "wayland" << Sway << none << none << none << about << false;
    // KWin's title bar suits the main window, not the narrow about window.
    QTest::newRow("kwin wayland main")
        << "wayland" << KWin << none << none << none << main << false;
    QTest::newRow("kwin wayland about")
        << "wayland" << KWin << none << none << none << about << true;
    // A Plasma session on Wayland runs KWin, whichever globals it offers.
    QTest::newRow("plasma session about")
        << "wayland" << Sway << none << "KDE" << none << about << true;
    QTest::newRow("plasma session main")
        << "wayland" << Sway << none << "KDE" << none << main << false;
    QTest::newRow("kwin x11 main")
        << "xcb" << QStringList() << "KWin" << none << none << main << false;
    QTest::newRow("kwin x11 about")
        << "xcb" << QStringList() << "KWin" << none << none << about << true;
    // mutter 48 on X11 draws a minimise button and elides the caption; 43 follows the hints.
    // A mutter that gives no version is taken to be a new one.
    QTest::newRow("mutter 48 x11 about") << "xcb" << QStringList() << "GNOME Shell"
                                         << "GNOME"
                                         << "48.7" << about << true;
    QTest::newRow("mutter 48 x11 main") << "xcb" << QStringList() << "GNOME Shell"
                                        << "GNOME"
                                        << "48.7" << main << false;
    QTest::newRow("mutter 44 x11 about") << "xcb" << QStringList() << "GNOME Shell"
                                         << "GNOME"
                                         << "44.0" << about << true;
    QTest::newRow("mutter alone x11 about")
        << "xcb" << QStringList() << "Mutter" << none << "48.2" << about << true;
    QTest::newRow("mutter without version about") << "xcb" << QStringList() << "GNOME Shell"
                                                  << "GNOME" << none << about << true;
    QTest::newRow("mutter 43 x11 about") << "xcb" << QStringList() << "GNOME Shell"
                                         << "GNOME"
                                         << "43.8" << about << false;
    QTest::newRow("mutter 43 x11 main") << "xcb" << QStringList() << "GNOME Shell"
                                        << "GNOME"
                                        << "43.8" << main << false;
    // A version without mutter's name is no mutter's.
    QTest::newRow("openbox with a version")
        << "xcb" << QStringList() << "Openbox" << none << "48.7" << about << false;
    // Window managers that honour the hints, or none at all: as before.
    QTest::newRow("openbox about")
        << "xcb" << QStringList() << "Openbox" << none << none << about << false;
    QTest::newRow("no window manager")
        << "xcb" << QStringList() << none << none << none << about << false;
    QTest::newRow("compositor not asked")
        << "wayland" << QStringList() << none << none << none << main << false;
    QTest::newRow("offscreen") << "offscreen" << QStringList() << none << none << none << about
                               << false;
}

void TestTitleBar::choice()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, globals);
    QFETCH(QString, windowManager);
    QFETCH(QString, currentDesktop);
    QFETCH(QString, mutterVersion);
    QFETCH(TitleBarKind, kind);
    QFETCH(bool, own);
    QCOMPARE(OwnTitleBarNeeded(RecogniseDesktop({platform, globals, windowManager, currentDesktop,
                                                 mutterVersion}),
                               kind),
             own);
}

void TestTitleBar::controlsMoveBelowTheBar_data()
{
    QTest::addColumn<bool>("about");
    QTest::newRow("main window") << false;
    QTest::newRow("about window") << true;
}

void TestTitleBar::controlsMoveBelowTheBar()
{
    QFETCH(bool, about);
    FakeCueSound sound;
    MainWindow form(sound);
    AboutWindow aboutWindow(&form);
    QWidget& window = about ? static_cast<QWidget&>(aboutWindow) : form;
    const QSize size = window.size();
    QHash<QString, QRect> before;
    for (const QWidget* child : window.findChildren<QWidget*>())
        before.insert(child->objectName(), child->geometry());

    TitleBar::install(window,
                      about ? TitleBar::Buttons::None : TitleBar::Buttons::MinimiseAndClose);

    QVERIFY2(window.windowFlags() & Qt::FramelessWindowHint,
             qPrintable(QString::number(int(window.windowFlags()), 16)));
    QCOMPARE(window.size(), size + QSize(0, TitleBar::Height));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        if (!before.contains(child->objectName()))
            continue;
        const QRect was = before.value(child->objectName());
        const bool topLevelChild = child->parentWidget() == &window;
        QCOMPARE(child->geometry(), topLevelChild ? was.translated(0, TitleBar::Height) : was);
    }
    const auto* bar = window.findChild<TitleBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(0, 0, size.width(), TitleBar::Height));
    QVERIFY(!bar->accessibleName().isEmpty());
}

void TestTitleBar::aboutWindowShowsItsWholeCaptionAndNoButtons()
{
    FakeCueSound sound;
    MainWindow form(sound);
    AboutWindow about(&form);
    TitleBar::install(about, TitleBar::Buttons::None);
    const auto* caption = about.findChild<QLabel*>(QStringLiteral("Caption"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("ポルミン - バージョン情報"));
    QVERIFY2(caption->sizeHint().width() <= caption->width(),
             qPrintable(QStringLiteral("needs %1 px, has %2")
                            .arg(caption->sizeHint().width())
                            .arg(caption->width())));
    QCOMPARE(ButtonNames(about), QStringList{QStringLiteral("&OK")});
}

void TestTitleBar::buttonsMinimiseAndClose()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("ポルミン"));
    window.setFixedSize(205, 100);
    TitleBar::install(window, TitleBar::Buttons::MinimiseAndClose);
    QCOMPARE(ButtonNames(window),
             (QStringList{QStringLiteral("閉じる"), QStringLiteral("最小化")}));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const auto* button : window.findChildren<QAbstractButton*>())
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);

    window.findChild<QAbstractButton*>(QStringLiteral("MinimiseButton"))->click();
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    window.setWindowState(Qt::WindowNoState);
    window.findChild<QAbstractButton*>(QStringLiteral("CloseButton"))->click();
    QVERIFY(!window.isVisible());
}

void TestTitleBar::aboutWindowKeepsItsFocusAndKeys()
{
    FakeCueSound sound;
    MainWindow form(sound);
    AboutWindow about(&form);
    TitleBar::install(about, TitleBar::Buttons::None);
    form.setAboutWindow(&about);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.openAbout();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QCOMPARE(QApplication::focusWidget(), about.findChild<QPushButton*>(QStringLiteral("BitBtn1")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!about.isVisible());
}

void TestTitleBar::showsWhetherItsWindowIsActive()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("ポルミン"));
    window.setFixedSize(205, 100);
    auto* bar = TitleBar::install(window, TitleBar::Buttons::MinimiseAndClose);
    QWidget other;
    other.setFixedSize(50, 50);
    // The gradient's left end, within a step of it.
    const auto leftIs = [bar](const QColor& want) {
        const QColor got = bar->grab().toImage().pixelColor(1, 1);
        return qAbs(got.red() - want.red()) <= 2 && qAbs(got.green() - want.green()) <= 2 &&
               qAbs(got.blue() - want.blue()) <= 2;
    };

    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(leftIs(QColor(0, 0, 128)));
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(leftIs(QColor(128, 128, 128)));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(leftIs(QColor(0, 0, 128)));
}

QTEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
