#include "SoundServers.h"

#include <chrono>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestClock.h"

using namespace std::chrono_literals;

namespace {

sockaddr_un unixAddress(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    return address;
}

bool socketAnswers(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A loopback port that nothing listens on just now.
int freeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

} // namespace

bool PrivateServer::start(const QString& tcpCookie)
{
    if (!tcpCookie.isEmpty() && tcpCookie != tcpCookie_) {
        tcpCookie_ = tcpCookie;
        tcpPort_ = freeTcpPort();
    }
    QStringList arguments{
        QStringLiteral("pulseaudio"),
        QStringLiteral("--daemonize=no"),
        QStringLiteral("-n"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--system=false"),
    };
    // Loaded before the socket that start() waits for, so it is there when that answers.
    if (!tcpCookie_.isEmpty())
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-tcp listen=127.0.0.1 port=%1 "
                                    "auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=%2")
                         .arg(tcpPort_)
                         .arg(tcpCookie_);
    arguments << QStringLiteral("-L")
              << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()
              << QStringLiteral("-L")
              << QStringLiteral("module-null-sink sink_name=cue rate=44100 channels=2 format=s16le")
              << QStringLiteral("-L") << QStringLiteral("module-always-sink");
    const QString home = folder_ + QStringLiteral("/server");
    QDir().mkpath(home);
    const QStringList environment{QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME"),
                                  QStringLiteral("XDG_CACHE_HOME"),
                                  QStringLiteral("XDG_STATE_HOME")};
    const int log = open(QFile::encodeName(folder_ + QStringLiteral("/pulseaudio.log")).constData(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool started = process_.start(arguments, environment, log, log);
    if (log >= 0)
        close(log);
    if (!started)
        return false;
    for (const Clock::time_point until = Clock::now() + 10s; Clock::now() < until;) {
        if (socketAnswers(socket()))
            return true;
        if (!process_.running())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void PrivateServer::stop()
{
    process_.stop();
}

QString PrivateServer::tcpAddress() const
{
    return QStringLiteral("tcp:127.0.0.1:%1").arg(tcpPort_);
}

FakeServer::FakeServer(const QString& path, Mode mode) : path_(path), mode_(mode)
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    unlink(address.sun_path);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    thread_ = std::thread([this] {
        for (;;) {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            ++accepted_;
            if (mode_ == HangsUp)
                close(fd);
            else
                held_.push_back(fd);
        }
    });
}

FakeServer::~FakeServer()
{
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    for (int fd : held_)
        close(fd);
    unlink(QFile::encodeName(path_).constData());
}
