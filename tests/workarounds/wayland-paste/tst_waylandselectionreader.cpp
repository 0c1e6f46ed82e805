// The Wayland selection reader against a fake compositor: which text type it asks the owner
// for, how the text comes back, what an empty or missing selection gives, and that an owner that
// never answers costs no more than the time allowed, or less when the read is cancelled.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "FakeDataControlCompositor.h"
#include "WaylandSelectionReader.h"

using namespace std::chrono_literals;
using Selection = WaylandSelectionReader::Selection;
using Held = FakeDataControlCompositor::Selection;
using Types = std::vector<std::string>;

Q_DECLARE_METATYPE(Types)
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestWaylandSelectionReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(runtimeDir_.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
    }

    void readsTheBestTextTypeOnly_data()
    {
        QTest::addColumn<Types>("offered");
        QTest::addColumn<std::string>("held");
        QTest::addColumn<std::string>("askedFor");
        QTest::addColumn<std::string>("text");

        QTest::newRow("UTF-8 before plain")
            << Types{"text/plain", "text/plain;charset=utf-8"} << std::string("りんご")
            << std::string("text/plain;charset=utf-8") << std::string("りんご");
        QTest::newRow("X11's UTF-8 name")
            << Types{"TEXT", "UTF8_STRING", "text/html"} << std::string("りんご")
            << std::string("UTF8_STRING") << std::string("りんご");
        QTest::newRow("plain as UTF-8") << Types{"image/png", "text/plain"} << std::string("ねこ")
                                        << std::string("text/plain") << std::string("ねこ");
        QTest::newRow("STRING is Latin-1") << Types{"STRING"} << std::string("caf\xe9")
                                           << std::string("STRING") << std::string("café");
        QTest::newRow("nothing empty") << Types{"text/plain;charset=utf-8"} << std::string()
                                       << std::string("text/plain;charset=utf-8") << std::string();
    }
    void readsTheBestTextTypeOnly()
    {
        QFETCH(Types, offered);
        QFETCH(std::string, held);
        QFETCH(std::string, askedFor);
        QFETCH(std::string, text);
        FakeDataControlCompositor compositor(2, Held{offered, held});
        use(compositor);

        WaylandSelectionReader reader;
        QCOMPARE(reader.read(Selection::Clipboard, 5s), std::optional<std::string>(text));
        QCOMPARE(compositor.asked(), Types{askedFor});
    }

    void emptyWithoutTextToRead_data()
    {
        QTest::addColumn<std::optional<Held>>("clipboard");
        QTest::addColumn<Selection>("selection");

        QTest::newRow("nobody holds it") << std::optional<Held>() << Selection::Clipboard;
        QTest::newRow("no text type")
            << std::optional<Held>(Held{{"image/png"}, "png"}) << Selection::Clipboard;
        QTest::newRow("only the clipboard held")
            << std::optional<Held>(Held{{"text/plain"}, "x"}) << Selection::Primary;
    }
    void emptyWithoutTextToRead()
    {
        QFETCH(std::optional<Held>, clipboard);
        QFETCH(Selection, selection);
        FakeDataControlCompositor compositor(2, clipboard);
        use(compositor);

        WaylandSelectionReader reader;
        QCOMPARE(reader.read(selection, 5s), std::optional<std::string>(std::string()));
        QCOMPARE(compositor.asked(), Types{});
    }

    void readsThePrimarySelection()
    {
        FakeDataControlCompositor compositor(2, Held{{"text/plain"}, "clipboard"},
                                             Held{{"text/plain"}, "primary"});
        use(compositor);

        WaylandSelectionReader reader;
        QCOMPARE(reader.read(Selection::Primary, 5s), std::optional<std::string>("primary"));
        QCOMPARE(reader.read(Selection::Clipboard, 5s), std::optional<std::string>("clipboard"));
    }

    void supportFollowsTheManagerVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("primary");

        QTest::newRow("no manager (mutter)") << 0 << false << false;
        QTest::newRow("version 1") << 1 << true << false;
        QTest::newRow("version 2") << 2 << true << true;
    }
    void supportFollowsTheManagerVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, clipboard);
        QFETCH(bool, primary);
        FakeDataControlCompositor compositor(version, Held{{"text/plain"}, "x"},
                                             Held{{"text/plain"}, "y"});
        use(compositor);

        const WaylandSelectionReader::Support support = WaylandSelectionReader::support();
        QCOMPARE(support.clipboard, clipboard);
        QCOMPARE(support.primary, primary);
        WaylandSelectionReader reader;
        QCOMPARE(reader.read(Selection::Primary, 5s).has_value(), primary);
    }

    void noCompositorNoText()
    {
        qputenv("WAYLAND_DISPLAY", "porumin-test-no-such-socket");
        QCOMPARE(WaylandSelectionReader::support().clipboard, false);
        WaylandSelectionReader reader;
        QCOMPARE(reader.read(Selection::Clipboard, 5s), std::nullopt);
    }

    void stalledOwnerGivesNothingWhenTheTimeIsUp()
    {
        FakeDataControlCompositor compositor(2, Held{{"text/plain"}, "late", true});
        use(compositor);

        WaylandSelectionReader reader;
        QCOMPARE(reader.read(Selection::Clipboard, 200ms), std::nullopt);
        QCOMPARE(compositor.asked(), Types{"text/plain"});
    }

    void cancelEndsTheWaitForAStalledOwner()
    {
        FakeDataControlCompositor compositor(2, Held{{"text/plain"}, "late", true});
        use(compositor);

        WaylandSelectionReader reader;
        std::thread canceller([&reader] {
            std::this_thread::sleep_for(100ms);
            reader.cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::string> text = reader.read(Selection::Clipboard, 60s);
        const auto waited = std::chrono::steady_clock::now() - start;
        canceller.join();
        QCOMPARE(text, std::nullopt);
        // Far below the time allowed: the cancel, not the deadline, ended it.
        QVERIFY(waited < 30s);
    }

private:
    static void use(const FakeDataControlCompositor& compositor)
    {
        QVERIFY(!compositor.socket().empty());
        qputenv("WAYLAND_DISPLAY", QByteArray::fromStdString(compositor.socket()));
    }

    QTemporaryDir runtimeDir_;
};

QTEST_GUILESS_MAIN(TestWaylandSelectionReader)
#include "tst_waylandselectionreader.moc"
