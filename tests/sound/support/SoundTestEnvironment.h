#pragma once

#include <optional>

#include <QString>
#include <QTemporaryDir>

#include "SoundServers.h"

// A sound setup of the test process's own, in a temporary folder: fresh home, runtime and
// PulseAudio folders, and nothing of the real session's sound setup (no display whose root window
// could name another server; no server, cookie or settings named in the environment). The private
// server starts on first use and ends with this object.
class SoundTestEnvironment
{
public:
    // Sets the environment up; false when a folder cannot be made.
    bool setUp();

    // A path in the temporary folder.
    QString folder(const char* name) const { return root_.filePath(QString::fromUtf8(name)); }
    // The home folder the code under test sees.
    QString home() const { return folder("home"); }
    // One for the recorder's own PulseAudio files.
    QString recorderHome() const { return folder("recorder"); }

    // Starts the private server unless it runs (as it was asked for), and points PULSE_SERVER at
    // its socket.
    bool startServer(const QString& tcpCookie = {});
    PrivateServer& server() { return *server_; }

private:
    QTemporaryDir root_;
    std::optional<PrivateServer> server_;
};
