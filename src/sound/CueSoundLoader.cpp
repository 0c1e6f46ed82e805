#include "CueSoundLoader.h"

#include <mutex>
#include <utility>

#include <QByteArray>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QThread>

#include "CueSoundModule.h"

// The sound's own category, as in the module.
Q_LOGGING_CATEGORY(lcSoundModule, "porumin.sound", QtWarningMsg)

CueSoundLoader::CueSoundLoader(const QString& modulePath, std::function<QByteArray()> wav,
                               QObject* parent)
    : QObject(parent), modulePath_(modulePath), wav_(std::move(wav)),
      module_(std::make_unique<QPluginLoader>(modulePath))
{
    // Worker threads of the sound may still run its code after the program is done with it (one
    // stuck on a server that stopped answering is left behind at exit): never unmap it.
    module_->setLoadHints(QLibrary::PreventUnloadHint);
}

CueSoundLoader::~CueSoundLoader()
{
    if (loading_)
        loading_->wait();
    sound_.reset();
}

void CueSoundLoader::startCue()
{
    if (sound_)
        return sound_->startCue(Clock::now());
    if (failed_)
        return;
    cueAsked_ = Clock::now();
    startLoading();
}

void CueSoundLoader::ringBell()
{
    if (sound_)
        return sound_->ringBell(Clock::now());
    if (failed_)
        return;
    bellAsked_ = Clock::now();
    startLoading();
}

void CueSoundLoader::startLoading()
{
    if (loading_)
        return;
    // Reading the module and its libraries from disk, relocating them and decoding the sounds
    // takes milliseconds, more with a cold cache; the GUI thread, which may be timing a run, does
    // not wait for it. Nothing here is touched by the GUI thread until the thread has finished.
    loading_.reset(QThread::create([this, gui = thread()] {
        auto* module =
            module_->load() ? qobject_cast<CueSoundModule*>(module_->instance()) : nullptr;
        std::lock_guard handOver(handOver_);
        if (!module) {
            why_ = module_->isLoaded() ? QStringLiteral("it is not one") : module_->errorString();
            return;
        }
        module_->instance()->moveToThread(gui);
        loaded_ = module->createSound(wav_());
    }));
    connect(loading_.get(), &QThread::finished, this, &CueSoundLoader::finishLoading);
    loading_->start();
}

void CueSoundLoader::finishLoading()
{
    loading_->wait();
    std::lock_guard handOver(handOver_);
    sound_ = std::move(loaded_);
    if (!sound_) {
        failed_ = true;
        cueAsked_.reset();
        bellAsked_.reset();
        qCWarning(lcSoundModule).noquote()
            << "the cue stays silent: cannot load the sound module" << modulePath_ << "-" << why_;
        return;
    }
    if (const auto asked = std::exchange(cueAsked_, {}))
        sound_->startCue(*asked);
    if (const auto asked = std::exchange(bellAsked_, {}))
        sound_->ringBell(*asked);
}
