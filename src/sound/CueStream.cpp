#include "CueStream.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/scache.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "MemoryCookie.h"
#include "SoundLog.h"
#include "SoundServer.h"
#include "WavReader.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kApplicationName = "ポルミン";
// The bell's name in the server's sample cache.
constexpr const char* kBellSample = "porumin-bell";

// Small enough that a cue follows its item at once, large enough not to make the server wake
// up much more often than other programs do.
constexpr pa_usec_t kTargetLatencyUs = 25'000;
// A server that refused us is asked again no sooner than this.
constexpr auto kRetryInterval = 3s;
// A cue asked for while the connection was still coming up is dropped when the connection takes
// longer than this: by then it would belong to no item.
constexpr auto kPendingLifetime = 1s;

enum class Sound
{
    None,
    Cue,
    Bell
};

} // namespace

// Three threads meet here. The caller's (the UI) only takes short locks and hands work over. The
// worker does what may wait: creating the connection (libpulse may read the X server's root
// window while doing so) and tearing it down. PulseAudio's own mainloop thread runs the callbacks.
//
// Lock order: gate_, then the mainloop's lock. The callbacks run with the mainloop's lock held and
// take no other, so what they share with the caller outside that lock is atomic.
class CueStream::Private
{
public:
    Private(const std::optional<Pcm16Sound>& cue, const std::optional<Pcm16Sound>& bell)
        : sampleFormat_(formatOf(cue)), samples_(cue ? cue->samples : QByteArray()),
          bellFormat_(formatOf(bell)), bell_(bell ? bell->samples : QByteArray())
    {
        bellProperties_ = pa_proplist_new();
        pa_proplist_sets(bellProperties_, PA_PROP_EVENT_ID, "bell");
        pa_proplist_sets(bellProperties_, PA_PROP_MEDIA_ROLE, "event");
    }
    ~Private() { pa_proplist_free(bellProperties_); }

    // Prepares the connection and plays the sound asked for. True when the worker is to connect.
    bool request(Sound sound);
    // On the worker.
    void connect();
    void disconnect();

private:
    static pa_sample_spec formatOf(const std::optional<Pcm16Sound>& sound);
    void openStream();
    void uploadBell();
    void play();
    void ringBell();
    // The time stamp of a sound asked for before it could play.
    std::atomic<Clock::rep>& pending(Sound sound)
    {
        return sound == Sound::Bell ? bellPendingSince_ : pendingSince_;
    }
    void reportOutage(const char* why);
    // The connection or its stream has ended: nothing plays until the next connection.
    void lost(const char* why);
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void uploadChanged(pa_stream* stream, void* self);

    // Fixed at construction; no samples for a sound that is missing.
    pa_sample_spec sampleFormat_{};
    QByteArray samples_;
    pa_sample_spec bellFormat_{};
    QByteArray bell_;
    pa_proplist* bellProperties_ = nullptr;

    // The connection as the caller sees it, guarded by gate_. The worker publishes a connection
    // here only once it is set up, and takes it back before tearing it down.
    std::mutex gate_;
    pa_threaded_mainloop* loop_ = nullptr;
    bool connecting_ = false;
    std::optional<Clock::time_point> lastAttempt_;

    // Guarded by the mainloop's lock, and changed by the worker only while no mainloop runs.
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    pa_stream* upload_ = nullptr;
    bool bellCached_ = false;
    bool broken_ = false;

    // When a cue was asked for before the stream was ready, in steady-clock ticks; 0 for none.
    std::atomic<Clock::rep> pendingSince_ = 0;
    // The same for the bell, before it was in the server's cache.
    std::atomic<Clock::rep> bellPendingSince_ = 0;
    // Set when a failure has been reported, cleared on the next success: one warning an outage.
    std::atomic<bool> outageReported_ = false;

    // The worker's own.
    MemoryCookie cookie_;
};

pa_sample_spec CueStream::Private::formatOf(const std::optional<Pcm16Sound>& sound)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.channels = sound ? quint8(sound->channels) : 1;
    format.rate = sound ? quint32(sound->rate) : 44'100;
    return format;
}

bool CueStream::Private::request(Sound sound)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard gate(gate_);
    bool connectNow = false;
    // Asks for a new connection unless one is on its way or the last try was too recent: a
    // missing server is not hammered on every cue.
    const auto reconnect = [&] {
        if (!connecting_ && (!lastAttempt_ || now - *lastAttempt_ >= kRetryInterval)) {
            connecting_ = true;
            lastAttempt_ = now;
            connectNow = true;
        }
        if (sound != Sound::None && connecting_)
            pending(sound) = now.time_since_epoch().count();
    };
    if (!loop_) {
        reconnect();
        return connectNow;
    }
    pa_threaded_mainloop_lock(loop_);
    if (broken_) {
        reconnect();
    } else if (sound != Sound::None) {
        if (sound == Sound::Bell ? bellCached_ : streamReady_) {
            pending(sound) = 0;
            sound == Sound::Bell ? ringBell() : play();
        } else {
            // Still coming up: the sound plays once its stream or the cache is ready.
            pending(sound) = now.time_since_epoch().count();
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    return connectNow;
}

void CueStream::Private::connect()
{
    disconnect();

    // The mainloop is not running yet, so nothing else touches these until they are published.
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    context_ =
        loop ? pa_context_new(pa_threaded_mainloop_get_api(loop), kApplicationName) : nullptr;
    const auto fail = [&](const char* why) {
        reportOutage(why);
        if (context_)
            pa_context_unref(std::exchange(context_, nullptr));
        if (loop)
            pa_threaded_mainloop_free(loop);
        std::lock_guard gate(gate_);
        connecting_ = false;
        pendingSince_ = 0;
    };
    if (!context_)
        return fail("cannot create a PulseAudio context");
    // Named, so that libpulse makes no runtime folder while looking for one itself.
    const std::optional<QByteArray> server = soundServer();
    if (!server)
        return fail("none found");
    cookie_.offerTo(context_);
    stream_ = nullptr;
    streamReady_ = false;
    upload_ = nullptr;
    bellCached_ = false;
    broken_ = false;
    pa_context_set_state_callback(context_, &Private::contextChanged, this);
    // No autospawn: a desktop without a sound server should stay silent, not grow one.
    if (pa_context_connect(context_, server->constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(pa_strerror(pa_context_errno(context_)));
    {
        std::lock_guard gate(gate_);
        loop_ = loop;
        connecting_ = false;
    }
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_lock(loop);
        broken_ = true;
        pa_threaded_mainloop_unlock(loop);
        reportOutage("cannot start the PulseAudio thread");
    }
}

void CueStream::Private::disconnect()
{
    pa_threaded_mainloop* loop = nullptr;
    {
        std::lock_guard gate(gate_);
        loop = std::exchange(loop_, nullptr);
    }
    if (!loop)
        return;
    pa_threaded_mainloop_stop(loop);
    // Disconnecting reports the new states at once, in this thread: silence the callbacks first.
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(std::exchange(stream_, nullptr));
    }
    if (upload_) {
        pa_stream_set_state_callback(upload_, nullptr, nullptr);
        if (pa_stream_get_state(upload_) != PA_STREAM_TERMINATED)
            pa_stream_disconnect(upload_);
        pa_stream_unref(std::exchange(upload_, nullptr));
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(std::exchange(context_, nullptr));
    pa_threaded_mainloop_free(loop);
    streamReady_ = false;
    bellCached_ = false;
}

void CueStream::Private::contextChanged(pa_context* context, void* self)
{
    auto* d = static_cast<Private*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (!d->samples_.isEmpty())
            d->openStream();
        if (!d->bell_.isEmpty())
            d->uploadBell();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        d->lost(pa_strerror(pa_context_errno(context)));
        break;
    default:
        break;
    }
}

void CueStream::Private::openStream()
{
    stream_ = pa_stream_new(context_, "Cue", &sampleFormat_, nullptr);
    if (!stream_) {
        broken_ = true;
        reportOutage(pa_strerror(pa_context_errno(context_)));
        return;
    }
    pa_stream_set_state_callback(stream_, &Private::streamChanged, this);
    // A short target keeps the cue prompt; the whole sound is still written at once, beyond what
    // the target asks for, and the server keeps it all (maxlength is its own maximum, 4 MiB).
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(pa_usec_to_bytes(kTargetLatencyUs, &sampleFormat_));
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    attr.fragsize = quint32(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        broken_ = true;
        reportOutage(pa_strerror(pa_context_errno(context_)));
    }
}

// The bell goes into the server's sample cache once a connection; the server then mixes it on
// top of whatever plays, as desktop event sounds are.
void CueStream::Private::uploadBell()
{
    upload_ = pa_stream_new(context_, kBellSample, &bellFormat_, nullptr);
    if (upload_) {
        pa_stream_set_state_callback(upload_, &Private::uploadChanged, this);
        if (pa_stream_connect_upload(upload_, size_t(bell_.size())) == 0)
            return;
    }
    qCDebug(lcSound) << "cannot upload the bell:" << pa_strerror(pa_context_errno(context_));
}

void CueStream::Private::uploadChanged(pa_stream* stream, void* self)
{
    auto* d = static_cast<Private*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (pa_stream_write(stream, d->bell_.constData(), size_t(d->bell_.size()), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0 ||
            pa_stream_finish_upload(stream) < 0)
            qCDebug(lcSound) << "cannot upload the bell:"
                             << pa_strerror(pa_context_errno(d->context_));
        break;
    case PA_STREAM_TERMINATED: {
        // The upload is finished: the sample is in the cache.
        d->bellCached_ = true;
        const Clock::rep since = d->bellPendingSince_.exchange(0);
        if (since != 0 &&
            Clock::now() - Clock::time_point(Clock::duration(since)) < kPendingLifetime)
            d->ringBell();
        break;
    }
    case PA_STREAM_FAILED:
        qCDebug(lcSound) << "cannot upload the bell:" << pa_strerror(pa_context_errno(d->context_));
        d->bellPendingSince_ = 0;
        break;
    default:
        break;
    }
}

// With the mainloop's lock held.
void CueStream::Private::ringBell()
{
    if (pa_operation* playing = pa_context_play_sample_with_proplist(
            context_, kBellSample, nullptr, PA_VOLUME_INVALID, bellProperties_, nullptr, nullptr))
        pa_operation_unref(playing);
}

void CueStream::Private::streamChanged(pa_stream* stream, void* self)
{
    auto* d = static_cast<Private*>(self);
    switch (pa_stream_get_state(stream)) {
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
        d->lost(pa_strerror(pa_context_errno(d->context_)));
        break;
    default:
        break;
    }
}

// With the mainloop's lock held. Dropping what is still queued and writing the whole sound anew
// restarts the cue at once; cues never pile up behind each other.
void CueStream::Private::play()
{
    if (pa_operation* flushing = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(flushing);
    if (pa_stream_write(stream_, samples_.constData(), size_t(samples_.size()), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
        qCDebug(lcSound) << "cannot write the cue:" << pa_strerror(pa_context_errno(context_));
}

void CueStream::Private::lost(const char* why)
{
    streamReady_ = false;
    bellCached_ = false;
    broken_ = true;
    pendingSince_ = 0;
    bellPendingSince_ = 0;
    reportOutage(why);
}

void CueStream::Private::reportOutage(const char* why)
{
    if (!outageReported_.exchange(true))
        qCWarning(lcSound) << "the cue stays silent: no sound server:" << why;
}

CueStream::CueStream(std::optional<Pcm16Sound> cue, std::optional<Pcm16Sound> bell)
    : d_(std::make_shared<Private>(cue, bell)),
      worker_([d = d_] { d->connect(); }, [d = d_] { d->disconnect(); })
{}

CueStream::~CueStream() = default;

void CueStream::prepare()
{
    if (d_->request(Sound::None))
        worker_.wake();
}

void CueStream::play()
{
    if (d_->request(Sound::Cue))
        worker_.wake();
}

void CueStream::ring()
{
    if (d_->request(Sound::Bell))
        worker_.wake();
}
