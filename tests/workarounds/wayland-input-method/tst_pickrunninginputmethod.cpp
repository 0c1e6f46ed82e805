#include <QProcessEnvironment>
#include <QTest>
#include <QVersionNumber>

#include "PickRunningInputMethod.h"

// Which input method start-up names, from the environment, the Qt in use, the compositor's
// globals and the names on the session bus.
class TestPickRunningInputMethod : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

namespace {

const QStringList Mutter = {QStringLiteral("wl_compositor"), QStringLiteral("xdg_wm_base"),
                            QStringLiteral("zwp_text_input_manager_v3")};
const QStringList KWin = {QStringLiteral("wl_compositor"), QStringLiteral("xdg_wm_base"),
                          QStringLiteral("zwp_text_input_manager_v2"),
                          QStringLiteral("zwp_text_input_manager_v3")};
const QStringList QtCompositor = {QStringLiteral("wl_compositor"),
                                  QStringLiteral("qt_text_input_method_manager_v1")};
const QStringList Ibus = {QStringLiteral("org.freedesktop.IBus")};
const QStringList Fcitx5 = {QStringLiteral("org.fcitx.Fcitx5")};
const QStringList Gnome = {QStringLiteral("XDG_SESSION_TYPE=wayland"),
                           QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                           QStringLiteral("DISPLAY=:0")};

QStringList With(QStringList environment, const QString& variable)
{
    environment.append(variable);
    return environment;
}

} // namespace

void TestPickRunningInputMethod::choice_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QStringList>("onBus");
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<bool>("asksDesktop");

    const QByteArray none;
    // GNOME on Wayland under Qt 6.4: text-input v3 only, which this Qt lacks.
    QTest::newRow("6.4 mutter ibus")
        << Gnome << "6.4.2" << Mutter << Ibus << QByteArray("ibus") << true;
    QTest::newRow("6.4 mutter fcitx5")
        << Gnome << "6.4.2" << Mutter << Fcitx5 << QByteArray("fcitx") << true;
    QTest::newRow("6.4 mutter both, the shell's ibus")
        << Gnome << "6.4.2" << Mutter << (Ibus + Fcitx5) << QByteArray("ibus") << true;
    QTest::newRow("6.4 mutter none running")
        << Gnome << "6.4.2" << Mutter << QStringList() << none << true;
    QTest::newRow("6.4 platform named wayland")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"),
                       QStringLiteral("WAYLAND_DISPLAY=w")}
        << "6.4.2" << Mutter << Ibus << QByteArray("ibus") << true;
    QTest::newRow("6.4 wayland first, xcb as fallback")
        << With(Gnome, QStringLiteral("QT_QPA_PLATFORM=wayland;xcb")) << "6.4.2" << Mutter << Ibus
        << QByteArray("ibus") << true;
    // Qt speaks the compositor's protocol: it reaches the input method itself.
    QTest::newRow("6.8 mutter") << Gnome << "6.8.2" << Mutter << Ibus << none << true;
    QTest::newRow("6.4 kwin") << Gnome << "6.4.2" << KWin << Fcitx5 << none << true;
    QTest::newRow("6.4 qt's own protocol")
        << Gnome << "6.4.2" << QtCompositor << Ibus << none << true;
    // The user's choice stands, unasked, even an empty one.
    QTest::newRow("user set ibus") << With(Gnome, QStringLiteral("QT_IM_MODULE=ibus")) << "6.4.2"
                                   << Mutter << Fcitx5 << none << false;
    QTest::newRow("user set empty") << With(Gnome, QStringLiteral("QT_IM_MODULE=")) << "6.4.2"
                                    << Mutter << Ibus << none << false;
    QTest::newRow("user set a list") << With(Gnome, QStringLiteral("QT_IM_MODULES=wayland;ibus"))
                                     << "6.4.2" << Mutter << Ibus << none << false;
    // Not on Wayland: the X11 plugin takes no protocol from the compositor.
    QTest::newRow("xcb named") << With(Gnome, QStringLiteral("QT_QPA_PLATFORM=xcb")) << "6.4.2"
                               << Mutter << Ibus << none << false;
    QTest::newRow("xcb first") << With(Gnome, QStringLiteral("QT_QPA_PLATFORM=xcb;wayland"))
                               << "6.4.2" << Mutter << Ibus << none << false;
    QTest::newRow("x11 session") << QStringList{QStringLiteral("XDG_SESSION_TYPE=x11"),
                                                QStringLiteral("DISPLAY=:0")}
                                 << "6.4.2" << Mutter << Ibus << none << false;
    QTest::newRow("no session type")
        << QStringList{QStringLiteral("DISPLAY=:0")} << "6.4.2" << Mutter << Ibus << none << false;
    // Nothing to ask: no compositor answers, or its socket is Qt's alone.
    QTest::newRow("no compositor") << Gnome << "6.4.2" << QStringList() << Ibus << none << true;
    QTest::newRow("socket handed over") << With(Gnome, QStringLiteral("WAYLAND_SOCKET=3"))
                                        << "6.4.2" << Mutter << Ibus << none << false;
}

void TestPickRunningInputMethod::choice()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, qt);
    QFETCH(QStringList, globals);
    QFETCH(QStringList, onBus);
    QFETCH(QByteArray, module);
    QFETCH(bool, asksDesktop);

    QProcessEnvironment env;
    for (const QString& variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    bool asked = false;
    const InputMethodProbes probes{
        [&] {
            asked = true;
            return globals;
        },
        [&](const char* name) {
            asked = true;
            return onBus.contains(QString::fromLatin1(name));
        },
    };
    QCOMPARE(ChooseInputMethod(env, QVersionNumber::fromString(qt), probes), module);
    QCOMPARE(asked, asksDesktop);
}

QTEST_APPLESS_MAIN(TestPickRunningInputMethod)
#include "tst_pickrunninginputmethod.moc"
