#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include <QString>

#include "ChildProcess.h"

// A private PulseAudio: one null sink, "cue", which is the default sink, reached by anyone through
// a socket in the given folder. Ended by its pid when stopped or destroyed.
class PrivateServer
{
public:
    explicit PrivateServer(const QString& folder) : folder_(folder) {}
    ~PrivateServer() { stop(); }

    // With a cookie file, the server also listens on a TCP port of the loopback address, where
    // only clients sending that cookie get in; later starts keep it. The server keeps its own
    // files in a home folder of its own.
    bool start(const QString& tcpCookie = {});
    void stop();
    bool running() { return process_.running(); }
    QString tcpCookie() const { return tcpCookie_; }

    QString address() const { return QStringLiteral("unix:") + socket(); }
    QString tcpAddress() const;

private:
    QString socket() const { return folder_ + QStringLiteral("/native"); }

    QString folder_;
    QString tcpCookie_;
    int tcpPort_ = 0;
    ChildProcess process_;
};

// Listens where a server would, and either hangs up at once or never answers.
class FakeServer
{
public:
    enum Mode
    {
        HangsUp,
        NeverAnswers
    };

    FakeServer(const QString& path, Mode mode);
    ~FakeServer();

    QString address() const { return QStringLiteral("unix:") + path_; }
    int accepted() const { return accepted_; }

private:
    QString path_;
    Mode mode_;
    int listener_ = -1;
    std::atomic<int> accepted_ = 0;
    std::vector<int> held_;
    std::thread thread_;
};
