#include "PulseCueSound.h"

#include <QApplication>
#include <QByteArray>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <dlfcn.h>

#include "ProjectInfo.h"

// Only the types and constants come from these headers; the functions are looked up at run time.
#include <canberra.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace {

Q_LOGGING_CATEGORY(lcSound, "porumin.sound", QtWarningMsg)

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kApplicationName = "ポルミン";
constexpr const char* kApplicationId = PORUMIN_APP_ID;

// Small enough that a cue follows its item at once, large enough not to make the server wake
// up much more often than other programs do.
constexpr pa_usec_t kTargetLatencyUs = 25'000;
// A server that refused us is asked again no sooner than this.
constexpr auto kRetryInterval = 3s;
// A cue asked for while the connection was still coming up is dropped when the connection takes
// longer than this: by then it would belong to no item.
constexpr auto kPendingLifetime = 1s;
// How long shutdown waits for the helper thread before leaving it to finish by itself.
constexpr auto kShutdownWait = 500ms;

template <typename F> bool resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

#define PORUMIN_RESOLVE(name) ok = resolve(library, #name, api.name) && ok

// The part of libpulse that the cue uses.
struct PulseApi
{
    decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new = nullptr;
    decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free = nullptr;
    decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start = nullptr;
    decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop = nullptr;
    decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock = nullptr;
    decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock = nullptr;
    decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api = nullptr;
    decltype(&::pa_context_new) pa_context_new = nullptr;
    decltype(&::pa_context_set_state_callback) pa_context_set_state_callback = nullptr;
    decltype(&::pa_context_connect) pa_context_connect = nullptr;
    decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
    decltype(&::pa_context_unref) pa_context_unref = nullptr;
    decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
    decltype(&::pa_context_errno) pa_context_errno = nullptr;
    decltype(&::pa_stream_new) pa_stream_new = nullptr;
    decltype(&::pa_stream_set_state_callback) pa_stream_set_state_callback = nullptr;
    decltype(&::pa_stream_connect_playback) pa_stream_connect_playback = nullptr;
    decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
    decltype(&::pa_stream_flush) pa_stream_flush = nullptr;
    decltype(&::pa_stream_write) pa_stream_write = nullptr;
    decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
    decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
    decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
    decltype(&::pa_usec_to_bytes) pa_usec_to_bytes = nullptr;
    decltype(&::pa_strerror) pa_strerror = nullptr;
};

// The part of libcanberra that the bell uses.
struct CanberraApi
{
    decltype(&::ca_context_create) ca_context_create = nullptr;
    decltype(&::ca_context_destroy) ca_context_destroy = nullptr;
    decltype(&::ca_context_change_props) ca_context_change_props = nullptr;
    decltype(&::ca_context_play) ca_context_play = nullptr;
    decltype(&::ca_strerror) ca_strerror = nullptr;
};

// Loaded once for the whole process and never unloaded: libpulse leaves thread-specific data
// behind whose destructors must stay mapped.
const PulseApi* pulseApi()
{
    static const std::optional<PulseApi> loaded = []() -> std::optional<PulseApi> {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qCWarning(lcSound) << "no sound for the cue: cannot load libpulse:" << dlerror();
            return std::nullopt;
        }
        PulseApi api;
        bool ok = true;
        PORUMIN_RESOLVE(pa_threaded_mainloop_new);
        PORUMIN_RESOLVE(pa_threaded_mainloop_free);
        PORUMIN_RESOLVE(pa_threaded_mainloop_start);
        PORUMIN_RESOLVE(pa_threaded_mainloop_stop);
        PORUMIN_RESOLVE(pa_threaded_mainloop_lock);
        PORUMIN_RESOLVE(pa_threaded_mainloop_unlock);
        PORUMIN_RESOLVE(pa_threaded_mainloop_get_api);
        PORUMIN_RESOLVE(pa_context_new);
        PORUMIN_RESOLVE(pa_context_set_state_callback);
        PORUMIN_RESOLVE(pa_context_connect);
        PORUMIN_RESOLVE(pa_context_disconnect);
        PORUMIN_RESOLVE(pa_context_unref);
        PORUMIN_RESOLVE(pa_context_get_state);
        PORUMIN_RESOLVE(pa_context_errno);
        PORUMIN_RESOLVE(pa_stream_new);
        PORUMIN_RESOLVE(pa_stream_set_state_callback);
        PORUMIN_RESOLVE(pa_stream_connect_playback);
        PORUMIN_RESOLVE(pa_stream_get_state);
        PORUMIN_RESOLVE(pa_stream_flush);
        PORUMIN_RESOLVE(pa_stream_write);
        PORUMIN_RESOLVE(pa_stream_disconnect);
        PORUMIN_RESOLVE(pa_stream_unref);
        PORUMIN_RESOLVE(pa_operation_unref);
        PORUMIN_RESOLVE(pa_usec_to_bytes);
        PORUMIN_RESOLVE(pa_strerror);
        if (!ok) {
            qCWarning(lcSound) << "no sound for the cue: libpulse lacks a needed function";
            return std::nullopt;
        }
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

const CanberraApi* canberraApi()
{
    static const std::optional<CanberraApi> loaded = []() -> std::optional<CanberraApi> {
        void* library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qCDebug(lcSound) << "cannot load libcanberra, ringing the X bell instead:" << dlerror();
            return std::nullopt;
        }
        CanberraApi api;
        bool ok = true;
        PORUMIN_RESOLVE(ca_context_create);
        PORUMIN_RESOLVE(ca_context_destroy);
        PORUMIN_RESOLVE(ca_context_change_props);
        PORUMIN_RESOLVE(ca_context_play);
        PORUMIN_RESOLVE(ca_strerror);
        if (!ok)
            return std::nullopt;
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

#undef PORUMIN_RESOLVE

quint16 u16At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

struct Wave
{
    pa_sample_spec sampleFormat{};
    QByteArray samples;
};

// Walks the RIFF chunks rather than trusting the usual 44-byte layout: editors add LIST and other
// chunks, and WAVE_FORMAT_EXTENSIBLE files carry a longer "fmt " chunk.
std::optional<Wave> parseWave(const QByteArray& file, const char** why)
{
    const qsizetype size = file.size();
    if (size < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        *why = "its sound is not a RIFF/WAVE file";
        return std::nullopt;
    }
    std::optional<Wave> wave;
    bool haveFormat = false;
    qsizetype dataAt = -1;
    qsizetype dataSize = 0;
    for (qsizetype at = 12; at + 8 <= size;) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype chunkSize = u32At(file, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (chunkSize < 16 || body + chunkSize > size) {
                *why = "its sound has a broken \"fmt \" chunk";
                return std::nullopt;
            }
            quint16 format = u16At(file, body);
            const quint16 channels = u16At(file, body + 2);
            const quint32 rate = u32At(file, body + 4);
            const quint16 blockAlign = u16At(file, body + 12);
            const quint16 bits = u16At(file, body + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
            if (format == 0xFFFE && chunkSize >= 40)
                format = u16At(file, body + 24);
            if (format != 1 || bits != 16) {
                *why = "its sound is not 16-bit PCM";
                return std::nullopt;
            }
            if (channels == 0 || channels > PA_CHANNELS_MAX || rate == 0 || rate > PA_RATE_MAX ||
                blockAlign != channels * 2) {
                *why = "its sound has an unplayable channel count or rate";
                return std::nullopt;
            }
            wave.emplace();
            wave->sampleFormat.format = PA_SAMPLE_S16LE;
            wave->sampleFormat.channels = quint8(channels);
            wave->sampleFormat.rate = rate;
            haveFormat = true;
        } else if (id == "data" && dataAt < 0) {
            // A file cut short keeps what it has.
            dataAt = body;
            dataSize = std::min(chunkSize, size - body);
        }
        // Chunks are padded to an even length.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat) {
        *why = "its sound has no \"fmt \" chunk";
        return std::nullopt;
    }
    const qsizetype frame = wave->sampleFormat.channels * 2;
    dataSize -= dataSize % frame;
    if (dataAt < 0 || dataSize == 0) {
        *why = "its sound has no samples";
        return std::nullopt;
    }
    wave->samples = file.mid(dataAt, dataSize);
    return wave;
}

} // namespace

// Three threads meet here. The caller's (the UI) only takes short locks and hands work over. The
// helper thread does whatever may wait: loading the libraries, creating the connection (libpulse
// may read the X server's root window while doing so), and the bell, whose library waits for the
// server's replies. PulseAudio's own mainloop thread runs the callbacks.
//
// Lock order: gate_, the mainloop's lock, work_. The callbacks run with the mainloop's lock held
// and take neither of the others, so what they share with the UI outside the gate is atomic.
class PulseCueSound::Private : public std::enable_shared_from_this<Private>
{
public:
    explicit Private(const QByteArray& wav)
    {
        const char* why = nullptr;
        if (std::optional<Wave> wave = parseWave(wav, &why)) {
            sampleFormat_ = wave->sampleFormat;
            samples_ = wave->samples;
        } else {
            qCWarning(lcSound).noquote() << "the cue stays silent:" << why;
        }
    }

    // Prepares the connection and, with sound, plays the cue.
    void request(bool sound);
    void ringBell();
    void shutdown();

private:
    enum class Job
    {
        Connect,
        Bell
    };
    void post(Job job);
    void run();
    void connect();
    void disconnect();
    void openStream();
    void play();
    void reportOutage(const char* why);
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    void ring();
    void closeBell();

    // Fixed at construction.
    pa_sample_spec sampleFormat_{};
    QByteArray samples_;

    // The helper thread and its work, guarded by work_.
    std::mutex work_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::thread thread_;
    bool connectWanted_ = false;
    bool bellWanted_ = false;
    bool quitting_ = false;
    bool done_ = false;

    // The connection as the UI sees it, guarded by gate_. The helper publishes a connection here
    // only once it is set up, and takes it back before tearing it down.
    std::mutex gate_;
    const PulseApi* pa_ = nullptr;
    pa_threaded_mainloop* loop_ = nullptr;
    bool connecting_ = false;
    std::optional<Clock::time_point> lastAttempt_;

    // Guarded by the mainloop's lock, and changed by the helper only while no mainloop runs.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    bool broken_ = false;

    // When a cue was asked for before the stream was ready, in steady-clock ticks; 0 for none.
    std::atomic<Clock::rep> pendingSince_ = 0;
    std::atomic<bool> libraryMissing_ = false;
    // Set when a failure has been reported, cleared on the next success: one warning an outage.
    std::atomic<bool> outageReported_ = false;

    // The helper thread's own.
    ca_context* bell_ = nullptr;
};

void PulseCueSound::Private::request(bool sound)
{
    if (samples_.isEmpty() || libraryMissing_)
        return;
    const Clock::time_point now = Clock::now();
    std::lock_guard gate(gate_);
    // Asks the helper for a new connection, unless one is on its way or the last try was too
    // recent: a missing server is not hammered on every cue.
    const auto reconnect = [&] {
        if (!connecting_ && (!lastAttempt_ || now - *lastAttempt_ >= kRetryInterval)) {
            connecting_ = true;
            lastAttempt_ = now;
            post(Job::Connect);
        }
        if (sound && connecting_)
            pendingSince_ = now.time_since_epoch().count();
    };
    if (!loop_) {
        reconnect();
        return;
    }
    pa_->pa_threaded_mainloop_lock(loop_);
    if (streamReady_) {
        if (sound) {
            pendingSince_ = 0;
            play();
        }
    } else if (!broken_) {
        // Still coming up: the stream plays this cue once it is ready.
        if (sound)
            pendingSince_ = now.time_since_epoch().count();
    } else {
        reconnect();
    }
    pa_->pa_threaded_mainloop_unlock(loop_);
}

void PulseCueSound::Private::ringBell()
{
    post(Job::Bell);
}

void PulseCueSound::Private::post(Job job)
{
    std::lock_guard lock(work_);
    if (quitting_)
        return;
    (job == Job::Connect ? connectWanted_ : bellWanted_) = true;
    if (!thread_.joinable())
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
    wake_.notify_one();
}

void PulseCueSound::Private::run()
{
    std::unique_lock lock(work_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || connectWanted_ || bellWanted_; });
        if (quitting_)
            break;
        const bool connectNow = std::exchange(connectWanted_, false);
        const bool bellNow = std::exchange(bellWanted_, false);
        lock.unlock();
        if (connectNow)
            connect();
        if (bellNow)
            ring();
        lock.lock();
    }
    lock.unlock();
    disconnect();
    closeBell();
    lock.lock();
    done_ = true;
    finished_.notify_all();
}

void PulseCueSound::Private::shutdown()
{
    std::unique_lock lock(work_);
    quitting_ = true;
    if (!thread_.joinable())
        return;
    wake_.notify_one();
    if (finished_.wait_for(lock, kShutdownWait, [this] { return done_; })) {
        lock.unlock();
        thread_.join();
    } else {
        // Stuck waiting on a server that stopped answering: rather than hold up the program's
        // exit, let the thread finish and clean up by itself; it keeps this object alive.
        qCDebug(lcSound) << "leaving the sound thread to finish by itself";
        thread_.detach();
    }
}

void PulseCueSound::Private::connect()
{
    const PulseApi* pa = pulseApi();
    if (!pa) {
        libraryMissing_ = true;
        std::lock_guard gate(gate_);
        connecting_ = false;
        return;
    }
    if (!pa_) {
        // Before any connection exists; the callbacks read it without the gate.
        std::lock_guard gate(gate_);
        pa_ = pa;
    }
    disconnect();

    // The mainloop is not running yet, so nothing else touches these until they are published.
    pa_threaded_mainloop* loop = pa->pa_threaded_mainloop_new();
    pa_context* context =
        loop ? pa->pa_context_new(pa->pa_threaded_mainloop_get_api(loop), kApplicationName)
             : nullptr;
    const auto fail = [&](const char* why) {
        reportOutage(why);
        if (context)
            pa->pa_context_unref(context);
        if (loop)
            pa->pa_threaded_mainloop_free(loop);
        std::lock_guard gate(gate_);
        connecting_ = false;
        pendingSince_ = 0;
    };
    if (!context)
        return fail("cannot create a PulseAudio context");
    pa->pa_context_set_state_callback(context, &Private::contextChanged, this);
    // No autospawn: a desktop without a sound server should stay silent, not grow one.
    if (pa->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(pa->pa_strerror(pa->pa_context_errno(context)));
    context_ = context;
    stream_ = nullptr;
    streamReady_ = false;
    broken_ = false;
    {
        std::lock_guard gate(gate_);
        loop_ = loop;
        connecting_ = false;
    }
    if (pa->pa_threaded_mainloop_start(loop) < 0) {
        pa->pa_threaded_mainloop_lock(loop);
        broken_ = true;
        pa->pa_threaded_mainloop_unlock(loop);
        reportOutage("cannot start the PulseAudio thread");
    }
}

void PulseCueSound::Private::disconnect()
{
    pa_threaded_mainloop* loop = nullptr;
    {
        std::lock_guard gate(gate_);
        loop = std::exchange(loop_, nullptr);
    }
    if (!loop)
        return;
    const PulseApi* pa = pa_;
    pa->pa_threaded_mainloop_stop(loop);
    // Disconnecting reports the new states at once, in this thread: silence the callbacks first.
    if (stream_) {
        pa->pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa->pa_stream_disconnect(stream_);
        pa->pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pa->pa_context_set_state_callback(context_, nullptr, nullptr);
    pa->pa_context_disconnect(context_);
    pa->pa_context_unref(context_);
    context_ = nullptr;
    pa->pa_threaded_mainloop_free(loop);
    streamReady_ = false;
}

void PulseCueSound::Private::contextChanged(pa_context* context, void* self)
{
    auto* d = static_cast<Private*>(self);
    const PulseApi* pa = d->pa_;
    switch (pa->pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        d->openStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        d->streamReady_ = false;
        d->broken_ = true;
        d->pendingSince_ = 0;
        d->reportOutage(pa->pa_strerror(pa->pa_context_errno(context)));
        break;
    default:
        break;
    }
}

void PulseCueSound::Private::openStream()
{
    const PulseApi* pa = pa_;
    stream_ = pa->pa_stream_new(context_, "Cue", &sampleFormat_, nullptr);
    if (!stream_) {
        broken_ = true;
        reportOutage(pa->pa_strerror(pa->pa_context_errno(context_)));
        return;
    }
    pa->pa_stream_set_state_callback(stream_, &Private::streamChanged, this);
    // A short target keeps the cue prompt; the whole sound is still written at once, beyond what
    // the target asks for, and the server keeps it all (maxlength is its own maximum, 4 MiB).
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(pa->pa_usec_to_bytes(kTargetLatencyUs, &sampleFormat_));
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    attr.fragsize = quint32(-1);
    if (pa->pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr) < 0) {
        broken_ = true;
        reportOutage(pa->pa_strerror(pa->pa_context_errno(context_)));
    }
}

void PulseCueSound::Private::streamChanged(pa_stream* stream, void* self)
{
    auto* d = static_cast<Private*>(self);
    const PulseApi* pa = d->pa_;
    switch (pa->pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        d->streamReady_ = true;
        d->outageReported_ = false;
        const Clock::rep since = d->pendingSince_.exchange(0);
        if (since != 0 &&
            Clock::now() - Clock::time_point(Clock::duration(since)) < kPendingLifetime)
            d->play();
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        d->streamReady_ = false;
        d->broken_ = true;
        d->pendingSince_ = 0;
        d->reportOutage(pa->pa_strerror(pa->pa_context_errno(d->context_)));
        break;
    default:
        break;
    }
}

// With the mainloop's lock held. Dropping what is still queued and writing the whole sound anew
// restarts the cue at once; cues never pile up behind each other.
void PulseCueSound::Private::play()
{
    const PulseApi* pa = pa_;
    if (pa_operation* flushing = pa->pa_stream_flush(stream_, nullptr, nullptr))
        pa->pa_operation_unref(flushing);
    if (pa->pa_stream_write(stream_, samples_.constData(), size_t(samples_.size()), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
        qCDebug(lcSound) << "cannot write the cue:"
                         << pa->pa_strerror(pa->pa_context_errno(context_));
}

void PulseCueSound::Private::reportOutage(const char* why)
{
    if (!outageReported_.exchange(true))
        qCWarning(lcSound) << "the cue stays silent: no sound server:" << why;
}

void PulseCueSound::Private::ring()
{
    if (const CanberraApi* ca = canberraApi()) {
        if (!bell_ && ca->ca_context_create(&bell_) == CA_SUCCESS)
            ca->ca_context_change_props(bell_, CA_PROP_APPLICATION_NAME, kApplicationName,
                                        CA_PROP_APPLICATION_ID, kApplicationId,
                                        CA_PROP_APPLICATION_ICON_NAME, kApplicationId, nullptr);
        if (bell_) {
            // Cached in the server, later bells need a single request.
            const int result =
                ca->ca_context_play(bell_, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                                    "Bell", CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
            if (result == CA_SUCCESS)
                return;
            qCDebug(lcSound) << "the desktop's bell failed, ringing the X bell instead:"
                             << ca->ca_strerror(result);
            // A fresh context next time, in case the server comes back.
            closeBell();
        }
    }
    // The X bell belongs to the GUI thread.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void PulseCueSound::Private::closeBell()
{
    if (bell_)
        canberraApi()->ca_context_destroy(bell_);
    bell_ = nullptr;
}

PulseCueSound::PulseCueSound(const QByteArray& wav) : d_(std::make_shared<Private>(wav)) {}

PulseCueSound::~PulseCueSound()
{
    d_->shutdown();
}

void PulseCueSound::Prepare()
{
    d_->request(false);
}

void PulseCueSound::StartWave()
{
    d_->request(true);
}

void PulseCueSound::Bell()
{
    d_->ringBell();
}
