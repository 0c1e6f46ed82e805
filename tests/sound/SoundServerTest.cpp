// Which PulseAudio server the sound connects to, found without making anything: libpulse left to
// look by itself makes the user's runtime folder for PulseAudio when it is missing.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "SoundServer.h"

namespace {

// The legacy runtime folder's name, as libpulse forms it; empty when the machine has no id.
QString machineId()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine().trimmed());
}

} // namespace

class SoundServerTest : public QObject
{
    Q_OBJECT

private slots:
    void findsOnlyWhatIsThere_data();
    void findsOnlyWhatIsThere();
};

void SoundServerTest::findsOnlyWhatIsThere_data()
{
    QTest::addColumn<QString>("pulseServer");
    QTest::addColumn<bool>("runtimePath");
    QTest::addColumn<bool>("runtimeDir");
    QTest::addColumn<bool>("configHome");
    // A socket (a file stands in for it) that exists, relative to the test's folder; empty: none.
    QTest::addColumn<QString>("socket");
    // The address expected, relative to the test's folder after "unix:"; empty: none found.
    QTest::addColumn<QString>("found");

    const QString legacy = QStringLiteral("home/.config/pulse/%1-runtime/native").arg(machineId());
    QTest::newRow("PULSE_SERVER, taken as it is")
        << QStringLiteral("tcp:localhost:4713") << false << true << false << QString()
        << QStringLiteral("tcp:localhost:4713");
    QTest::newRow("the runtime folder's socket")
        << QString() << false << true << false << QStringLiteral("run/pulse/native")
        << QStringLiteral("run/pulse/native");
    QTest::newRow("a runtime folder without PulseAudio")
        << QString() << false << true << false << QString() << QString();
    QTest::newRow("PULSE_RUNTIME_PATH before XDG_RUNTIME_DIR")
        << QString() << true << true << false << QStringLiteral("pulse/native")
        << QStringLiteral("pulse/native");
    QTest::newRow("PULSE_RUNTIME_PATH without its socket")
        << QString() << true << true << false << QStringLiteral("run/pulse/native") << QString();
    QTest::newRow("no XDG_RUNTIME_DIR: the legacy folder's socket")
        << QString() << false << false << false << legacy << legacy;
    QTest::newRow("no XDG_RUNTIME_DIR, no legacy folder")
        << QString() << false << false << false << QString() << QString();
    QTest::newRow("no XDG_RUNTIME_DIR: the legacy folder in XDG_CONFIG_HOME")
        << QString() << false << false << true
        << QStringLiteral("config/pulse/%1-runtime/native").arg(machineId())
        << QStringLiteral("config/pulse/%1-runtime/native").arg(machineId());
}

// The server named, or a socket already there; else none. Either way nothing is made.
void SoundServerTest::findsOnlyWhatIsThere()
{
    QFETCH(QString, pulseServer);
    QFETCH(bool, runtimePath);
    QFETCH(bool, runtimeDir);
    QFETCH(bool, configHome);
    QFETCH(QString, socket);
    QFETCH(QString, found);
    if (socket.contains(QStringLiteral("/-runtime")))
        QSKIP("this machine has no /etc/machine-id");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QDir root(folder.path());
    QVERIFY(root.mkdir(QStringLiteral("home")));
    QVERIFY(root.mkdir(QStringLiteral("run")));
    const auto set = [&](const char* name, bool on, const QString& value) {
        if (on)
            qputenv(name, QFile::encodeName(value));
        else
            qunsetenv(name);
    };
    set("PULSE_SERVER", !pulseServer.isEmpty(), pulseServer);
    set("PULSE_RUNTIME_PATH", runtimePath, root.filePath(QStringLiteral("pulse")));
    set("XDG_RUNTIME_DIR", runtimeDir, root.filePath(QStringLiteral("run")));
    set("XDG_CONFIG_HOME", configHome, root.filePath(QStringLiteral("config")));
    set("HOME", true, root.filePath(QStringLiteral("home")));
    if (!socket.isEmpty()) {
        QVERIFY(root.mkpath(QFileInfo(socket).path()));
        QFile stand(root.filePath(socket));
        QVERIFY(stand.open(QIODevice::WriteOnly));
    }
    QSet<QString> before;
    for (QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        before << it.next();

    const std::optional<QByteArray> server = soundServer();

    QByteArray expected;
    if (!pulseServer.isEmpty())
        expected = found.toUtf8();
    else if (!found.isEmpty())
        expected = "unix:" + QFile::encodeName(root.filePath(found));
    else if (QFileInfo::exists(QStringLiteral("/var/run/pulse/native")))
        expected = "unix:/var/run/pulse/native";
    QCOMPARE(server.value_or(QByteArray()), expected);
    QSet<QString> after;
    for (QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        after << it.next();
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(SoundServerTest)
#include "SoundServerTest.moc"
