#include <QTest>

#include "Desktop.h"

Q_DECLARE_METATYPE(Platform)
Q_DECLARE_METATYPE(WindowManager)

// Which platform and which compositor or window manager a desktop is, from what it says about
// itself.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void recognise_data();
    void recognise();
    void mutterVersion_data();
    void mutterVersion();
};

namespace {

const QStringList Core = {QStringLiteral("wl_compositor"), QStringLiteral("wl_shm"),
                          QStringLiteral("xdg_wm_base")};
// What each compositor offers besides, as far as telling them apart goes.
const QStringList Mutter =
    Core + QStringList{QStringLiteral("gtk_shell1"), QStringLiteral("zwp_text_input_manager_v3")};
const QStringList Sway =
    Core + QStringList{QStringLiteral("zxdg_decoration_manager_v1"),
                       QStringLiteral("org_kde_kwin_server_decoration_manager"),
                       QStringLiteral("zwlr_layer_shell_v1"),
                       QStringLiteral("zwlr_screencopy_manager_v1")};
const QStringList KWin =
    Core + QStringList{QStringLiteral("zxdg_decoration_manager_v1"),
                       QStringLiteral("org_kde_kwin_server_decoration_manager"),
                       QStringLiteral("org_kde_kwin_server_decoration_palette_manager"),
                       QStringLiteral("org_kde_kwin_appmenu_manager"),
                       QStringLiteral("zwlr_layer_shell_v1")};
const QStringList Weston = Core + QStringList{QStringLiteral("weston_desktop_shell")};

} // namespace

void TestDesktop::recognise_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<QString>("currentDesktop");
    QTest::addColumn<Platform>("expectedPlatform");
    QTest::addColumn<WindowManager>("expectedWindowManager");
    QTest::addColumn<bool>("drawsTitleBars");

    const QString none;
    const QStringList noGlobals;
    const auto wayland = Platform::Wayland;
    const auto x11 = Platform::X11;
    QTest::newRow("mutter") << "wayland" << Mutter << none << "GNOME" << wayland
                            << WindowManager::Mutter << false;
    QTest::newRow("mutter, no session named")
        << "wayland" << Mutter << none << none << wayland << WindowManager::Mutter << false;
    QTest::newRow("mutter, ubuntu's session name")
        << "wayland" << Core << none << "ubuntu:GNOME" << wayland << WindowManager::Mutter << false;
    QTest::newRow("sway") << "wayland" << Sway << none << none << wayland << WindowManager::Wlroots
                          << true;
    QTest::newRow("sway through wayland-egl")
        << "wayland-egl" << Sway << none << none << wayland << WindowManager::Wlroots << true;
    // KWin offers wlroots' layer shell too; its own globals tell it apart.
    QTest::newRow("kwin") << "wayland" << KWin << none << none << wayland << WindowManager::KWin
                          << true;
    // A Plasma session runs KWin, whichever globals it offers.
    QTest::newRow("plasma session")
        << "wayland" << Sway << none << "KDE" << wayland << WindowManager::KWin << true;
    QTest::newRow("another compositor")
        << "wayland" << Weston << none << none << wayland << WindowManager::Other << false;
    // No connection of its own, or a socket that was Qt's: nothing known, not even the session.
    QTest::newRow("compositor not asked")
        << "wayland" << noGlobals << none << "KDE" << wayland << WindowManager::Unknown << false;
    QTest::newRow("kwin x11") << "xcb" << noGlobals << "KWin"
                              << "KDE" << x11 << WindowManager::KWin << false;
    QTest::newRow("gnome shell x11") << "xcb" << noGlobals << "GNOME Shell"
                                     << "GNOME" << x11 << WindowManager::Mutter << false;
    QTest::newRow("mutter alone x11")
        << "xcb" << noGlobals << "Mutter (Muffin)" << none << x11 << WindowManager::Mutter << false;
    QTest::newRow("openbox") << "xcb" << noGlobals << "Openbox" << none << x11
                             << WindowManager::Other << false;
    // On X11 only the window manager's own name counts: a Plasma session may run another one.
    QTest::newRow("openbox in a plasma session") << "xcb" << noGlobals << "Openbox"
                                                 << "KDE" << x11 << WindowManager::Other << false;
    QTest::newRow("no window manager")
        << "xcb" << noGlobals << none << none << x11 << WindowManager::Unknown << false;
    QTest::newRow("offscreen") << "offscreen" << noGlobals << none << "KDE" << Platform::Other
                               << WindowManager::Unknown << false;
}

void TestDesktop::recognise()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, globals);
    QFETCH(QString, windowManager);
    QFETCH(QString, currentDesktop);
    QFETCH(Platform, expectedPlatform);
    QFETCH(WindowManager, expectedWindowManager);
    QFETCH(bool, drawsTitleBars);
    const Desktop desktop =
        RecogniseDesktop({platform, globals, windowManager, currentDesktop, {}});
    QCOMPARE(desktop.platform, expectedPlatform);
    QCOMPARE(desktop.windowManager, expectedWindowManager);
    QCOMPARE(desktop.drawsTitleBars, drawsTitleBars);
}

// mutter's version on X11 is read as its major number, and only from mutter.
void TestDesktop::mutterVersion_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("major");
    QTest::newRow("GNOME Shell 43") << "GNOME Shell"
                                    << "43.8" << 43;
    QTest::newRow("GNOME Shell 48") << "GNOME Shell"
                                    << "48.7" << 48;
    QTest::newRow("mutter alone") << "Mutter (Muffin)"
                                  << "44.0" << 44;
    QTest::newRow("mutter without a version") << "GNOME Shell" << QString() << 0;
    QTest::newRow("a version that is no number") << "GNOME Shell"
                                                 << "devel" << 0;
    QTest::newRow("not mutter") << "Openbox"
                                << "43.8" << 0;
}

void TestDesktop::mutterVersion()
{
    QFETCH(QString, windowManager);
    QFETCH(QString, version);
    QFETCH(int, major);
    QCOMPARE(RecogniseDesktop({QStringLiteral("xcb"), {}, windowManager, {}, version})
                 .mutterMajorVersion,
             major);
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
