#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QString>

#include "CueSound.h"

class LoadedSound;
class QPluginLoader;
class QThread;

// The program's sound, loaded from the sound module the first time a cue or the bell is asked
// for: a start that never plays one never loads the sound server's libraries.
//
// The module is loaded on a thread of its own, so the calls still return at once; a cue or bell
// asked for meanwhile is handed to the module once it is in, with the moment it was asked for, and
// the module drops it if that is too long ago. A module that is missing or cannot load leaves the
// program silent, with one warning. Lives on the GUI thread and needs its event loop.
class CueSoundLoader : public QObject, public CueSound
{
    Q_OBJECT

public:
    // wav gives the recorded cue; it is called once the module is loaded.
    CueSoundLoader(const QString& modulePath, std::function<QByteArray()> wav,
                   QObject* parent = nullptr);
    ~CueSoundLoader() override;

    void startCue() override;
    void ringBell() override;

    // Whether the module is loaded and its sound made.
    bool loaded() const { return sound_ != nullptr; }

private:
    using Clock = std::chrono::steady_clock;

    void startLoading();
    void finishLoading();

    QString modulePath_;
    std::function<QByteArray()> wav_;
    std::unique_ptr<QPluginLoader> module_;
    std::unique_ptr<QThread> loading_;
    std::unique_ptr<LoadedSound> sound_;
    bool failed_ = false;
    // Left by the loading thread. Handed over under a lock of our own, which ThreadSanitizer
    // sees, as well as by QThread::wait(), which it does not.
    std::mutex handOver_;
    std::unique_ptr<LoadedSound> loaded_;
    QString why_;
    // When each sound was last asked for while the module was loading.
    std::optional<Clock::time_point> cueAsked_;
    std::optional<Clock::time_point> bellAsked_;
};
