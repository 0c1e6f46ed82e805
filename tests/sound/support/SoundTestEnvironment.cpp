#include "SoundTestEnvironment.h"

#include <QDir>
#include <QFile>

bool SoundTestEnvironment::setUp()
{
    if (!root_.isValid())
        return false;
    for (const char* name : {"home", "runtime", "pulse", "recorder"})
        if (!QDir().mkdir(folder(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder("runtime")));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(folder("pulse")));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_COOKIE",
                             "PULSE_CLIENTCONFIG", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    return true;
}

bool SoundTestEnvironment::startServer(const QString& tcpCookie)
{
    if (!server_)
        server_.emplace(root_.path());
    if (!server_->running() || (!tcpCookie.isEmpty() && tcpCookie != server_->tcpCookie())) {
        server_->stop();
        if (!server_->start(tcpCookie))
            return false;
    }
    qputenv("PULSE_SERVER", QFile::encodeName(server_->address()));
    return true;
}
