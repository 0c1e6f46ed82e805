#include "PulseCueSound.h"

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

#include "DesktopBell.h"
#include "MemoryCookie.h"
#include "SoundFile.h"
#include "SoundLog.h"
#include "SoundServer.h"

Q_LOGGING_CATEGORY(lcSound, "porumin.sound", QtWarningMsg)

namespace {

using Clock = LoadedSound::Clock;
using namespace std::chrono_literals;

constexpr const char* kApplicationName = "ポルミン";
// The bell's name in the server's sample cache.
constexpr const char* kBellSample = "porumin-bell";

// Small enough that a cue follows its item at once, large enough not to make the server wake
// up much more often than other programs do.
constexpr pa_usec_t kTargetLatencyUs = 25'000;
// A server that refused us is asked again no sooner than this.
constexpr auto kRetryInterval = 3s;

// The one rule for a sound that had to wait, for the module, the connection, its stream or the
// server's cache: a second after it was asked for, it would belong to no item.
bool stillDue(Clock::time_point asked)
{
    return Clock::now() - asked < 1s;
}

// The mainloop's lock for as long as this lives, when there is a mainloop.
class MainloopLock
{
public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop)
    {
        if (loop_)
            pa_threaded_mainloop_lock(loop_);
    }
    ~MainloopLock()
    {
        if (loop_)
            pa_threaded_mainloop_unlock(loop_);
    }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

pa_sample_spec formatOf(const std::optional<Pcm16Sound>& sound)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.channels = sound ? quint8(sound->channels) : 1;
    format.rate = sound ? quint32(sound->rate) : 44'100;
    return format;
}

} // namespace

// Three threads meet here. The caller's (the UI) only takes short locks and hands work over. The
// worker does what may wait: creating the connection (libpulse may read the X server's root
// window while doing so) and tearing it down. PulseAudio's own mainloop thread runs the callbacks.
//
// Lock order: gate, then the mainloop's lock. The callbacks run with the mainloop's lock held and
// take no other, so what they share with the caller outside that lock is atomic.
struct PulseCueSound::Connection
{
    // One of the two sounds; no samples when it is missing.
    struct Voice
    {
        pa_sample_spec format{};
        QByteArray samples;
        // Guarded by the mainloop's lock: the cue's stream is ready, or the bell is in the cache.
        bool ready = false;
        // When it was asked for before it could play, in steady-clock ticks; 0 for none.
        std::atomic<Clock::rep> waiting = 0;
    };

    Connection(std::optional<Pcm16Sound> cueSound, std::optional<Pcm16Sound> bellSound)
    {
        cue.format = formatOf(cueSound);
        bell.format = formatOf(bellSound);
        if (cueSound)
            cue.samples = std::move(cueSound->samples);
        if (bellSound)
            bell.samples = std::move(bellSound->samples);
        bellProperties = pa_proplist_new();
        pa_proplist_sets(bellProperties, PA_PROP_EVENT_ID, "bell");
        pa_proplist_sets(bellProperties, PA_PROP_MEDIA_ROLE, "event");
    }
    ~Connection() { pa_proplist_free(bellProperties); }

    // With gate and the mainloop's lock held: whether the sound (if any) plays now. If it cannot
    // yet, it waits for the connection, and *connect says whether the worker is to make one.
    bool admit(Voice* voice, Clock::time_point asked, bool* connect);
    // On the worker.
    void connect();
    void disconnect();

    // With the mainloop's lock held.
    void openStream();
    void uploadBell();
    void startCue();
    void ringBell();
    // The connection or its stream has ended: nothing plays until the next connection.
    void lost(const char* why);
    void reportOutage(const char* why);
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void uploadChanged(pa_stream* stream, void* self);

    Voice cue;
    Voice bell;
    pa_proplist* bellProperties = nullptr;

    // The connection as the caller sees it, guarded by gate. The worker publishes a connection
    // here only once it is set up, and takes it back before tearing it down.
    std::mutex gate;
    pa_threaded_mainloop* loop = nullptr;
    bool connecting = false;
    std::optional<Clock::time_point> lastAttempt;

    // Guarded by the mainloop's lock, and changed by the worker only while no mainloop runs.
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_stream* upload = nullptr;
    bool broken = false;

    // Set when a failure has been reported, cleared on the next success: one warning an outage.
    std::atomic<bool> outageReported = false;

    // The worker's own.
    MemoryCookie cookie;
};

bool PulseCueSound::Connection::admit(Voice* voice, Clock::time_point asked, bool* connect)
{
    if (loop && !broken) {
        if (!voice)
            return false;
        if (voice->ready) {
            voice->waiting = 0;
            return stillDue(asked);
        }
        // Still coming up: the sound plays once its stream or the cache is ready.
        voice->waiting = asked.time_since_epoch().count();
        return false;
    }
    // Asks for a new connection unless one is on its way or the last try was too recent: a
    // missing server is not hammered on every cue.
    const Clock::time_point now = Clock::now();
    if (!connecting && (!lastAttempt || now - *lastAttempt >= kRetryInterval)) {
        connecting = true;
        lastAttempt = now;
        *connect = true;
    }
    if (voice && connecting)
        voice->waiting = asked.time_since_epoch().count();
    return false;
}

void PulseCueSound::Connection::connect()
{
    disconnect();

    // The mainloop is not running yet, so nothing else touches these until they are published.
    pa_threaded_mainloop* newLoop = pa_threaded_mainloop_new();
    context =
        newLoop ? pa_context_new(pa_threaded_mainloop_get_api(newLoop), kApplicationName) : nullptr;
    const auto fail = [&](const char* why) {
        reportOutage(why);
        if (context)
            pa_context_unref(std::exchange(context, nullptr));
        if (newLoop)
            pa_threaded_mainloop_free(newLoop);
        std::lock_guard lock(gate);
        connecting = false;
        cue.waiting = 0;
        bell.waiting = 0;
    };
    if (!context)
        return fail("cannot create a PulseAudio context");
    // Named, so that libpulse makes no runtime folder while looking for one itself.
    const std::optional<QByteArray> server = soundServer();
    if (!server)
        return fail("none found");
    cookie.offerTo(context);
    stream = nullptr;
    cue.ready = false;
    upload = nullptr;
    bell.ready = false;
    broken = false;
    pa_context_set_state_callback(context, &Connection::contextChanged, this);
    // No autospawn: a desktop without a sound server should stay silent, not grow one.
    if (pa_context_connect(context, server->constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(pa_strerror(pa_context_errno(context)));
    {
        std::lock_guard lock(gate);
        loop = newLoop;
        connecting = false;
    }
    if (pa_threaded_mainloop_start(newLoop) < 0) {
        {
            const MainloopLock locked(newLoop);
            broken = true;
        }
        reportOutage("cannot start the PulseAudio thread");
    }
}

void PulseCueSound::Connection::disconnect()
{
    pa_threaded_mainloop* oldLoop = nullptr;
    {
        std::lock_guard lock(gate);
        oldLoop = std::exchange(loop, nullptr);
    }
    if (!oldLoop)
        return;
    pa_threaded_mainloop_stop(oldLoop);
    // Disconnecting reports the new states at once, in this thread: silence the callbacks first.
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(std::exchange(stream, nullptr));
    }
    if (upload) {
        pa_stream_set_state_callback(upload, nullptr, nullptr);
        if (pa_stream_get_state(upload) != PA_STREAM_TERMINATED)
            pa_stream_disconnect(upload);
        pa_stream_unref(std::exchange(upload, nullptr));
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(std::exchange(context, nullptr));
    pa_threaded_mainloop_free(oldLoop);
    cue.ready = false;
    bell.ready = false;
}

void PulseCueSound::Connection::contextChanged(pa_context* context, void* self)
{
    auto* c = static_cast<Connection*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (!c->cue.samples.isEmpty())
            c->openStream();
        if (!c->bell.samples.isEmpty())
            c->uploadBell();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        c->lost(pa_strerror(pa_context_errno(context)));
        break;
    default:
        break;
    }
}

void PulseCueSound::Connection::openStream()
{
    stream = pa_stream_new(context, "Cue", &cue.format, nullptr);
    if (!stream) {
        broken = true;
        reportOutage(pa_strerror(pa_context_errno(context)));
        return;
    }
    pa_stream_set_state_callback(stream, &Connection::streamChanged, this);
    // A short target keeps the cue prompt; the whole sound is still written at once, beyond what
    // the target asks for, and the server keeps it all (maxlength is its own maximum, 4 MiB).
    pa_buffer_attr attr;
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(pa_usec_to_bytes(kTargetLatencyUs, &cue.format));
    attr.prebuf = quint32(-1);
    attr.minreq = quint32(-1);
    attr.fragsize = quint32(-1);
    if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        broken = true;
        reportOutage(pa_strerror(pa_context_errno(context)));
    }
}

void PulseCueSound::Connection::streamChanged(pa_stream* stream, void* self)
{
    auto* c = static_cast<Connection*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        c->cue.ready = true;
        c->outageReported = false;
        const Clock::rep asked = c->cue.waiting.exchange(0);
        if (asked != 0 && stillDue(Clock::time_point(Clock::duration(asked))))
            c->startCue();
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        c->lost(pa_strerror(pa_context_errno(c->context)));
        break;
    default:
        break;
    }
}

// The bell goes into the server's sample cache once a connection; the server then mixes it on
// top of whatever plays, as desktop event sounds are.
void PulseCueSound::Connection::uploadBell()
{
    upload = pa_stream_new(context, kBellSample, &bell.format, nullptr);
    if (upload) {
        pa_stream_set_state_callback(upload, &Connection::uploadChanged, this);
        if (pa_stream_connect_upload(upload, size_t(bell.samples.size())) == 0)
            return;
    }
    qCDebug(lcSound) << "cannot upload the bell:" << pa_strerror(pa_context_errno(context));
}

void PulseCueSound::Connection::uploadChanged(pa_stream* stream, void* self)
{
    auto* c = static_cast<Connection*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (pa_stream_write(stream, c->bell.samples.constData(), size_t(c->bell.samples.size()),
                            nullptr, 0, PA_SEEK_RELATIVE) < 0 ||
            pa_stream_finish_upload(stream) < 0)
            qCDebug(lcSound) << "cannot upload the bell:"
                             << pa_strerror(pa_context_errno(c->context));
        break;
    case PA_STREAM_TERMINATED: {
        // The upload is finished: the sample is in the cache.
        c->bell.ready = true;
        const Clock::rep asked = c->bell.waiting.exchange(0);
        if (asked != 0 && stillDue(Clock::time_point(Clock::duration(asked))))
            c->ringBell();
        break;
    }
    case PA_STREAM_FAILED:
        qCDebug(lcSound) << "cannot upload the bell:" << pa_strerror(pa_context_errno(c->context));
        c->bell.waiting = 0;
        break;
    default:
        break;
    }
}

// Dropping what is still queued and writing the whole sound anew restarts the cue at once; cues
// never pile up behind each other.
void PulseCueSound::Connection::startCue()
{
    if (pa_operation* flushing = pa_stream_flush(stream, nullptr, nullptr))
        pa_operation_unref(flushing);
    if (pa_stream_write(stream, cue.samples.constData(), size_t(cue.samples.size()), nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
        qCDebug(lcSound) << "cannot write the cue:" << pa_strerror(pa_context_errno(context));
}

void PulseCueSound::Connection::ringBell()
{
    if (pa_operation* playing = pa_context_play_sample_with_proplist(
            context, kBellSample, nullptr, PA_VOLUME_INVALID, bellProperties, nullptr, nullptr))
        pa_operation_unref(playing);
}

void PulseCueSound::Connection::lost(const char* why)
{
    cue.ready = false;
    bell.ready = false;
    broken = true;
    cue.waiting = 0;
    bell.waiting = 0;
    reportOutage(why);
}

void PulseCueSound::Connection::reportOutage(const char* why)
{
    if (!outageReported.exchange(true))
        qCWarning(lcSound) << "the cue stays silent: no sound server:" << why;
}

namespace {

std::optional<Pcm16Sound> decodeCue(const QByteArray& wav)
{
    const char* why = nullptr;
    std::optional<Pcm16Sound> cue = decodeSound(wav, &why);
    if (!cue)
        qCWarning(lcSound).noquote() << "the cue stays silent: cannot decode it:" << why;
    return cue;
}

} // namespace

PulseCueSound::PulseCueSound(const QByteArray& wav)
    : connection_(std::make_shared<Connection>(decodeCue(wav), readDesktopBell())),
      worker_([c = connection_] { c->connect(); }, [c = connection_] { c->disconnect(); })
{}

PulseCueSound::~PulseCueSound() = default;

void PulseCueSound::prepare()
{
    Connection& c = *connection_;
    if (c.cue.samples.isEmpty() && c.bell.samples.isEmpty())
        return;
    bool connect = false;
    {
        std::lock_guard gate(c.gate);
        const MainloopLock locked(c.loop);
        c.admit(nullptr, Clock::now(), &connect);
    }
    if (connect)
        worker_.wake();
}

void PulseCueSound::startCue(Clock::time_point asked)
{
    Connection& c = *connection_;
    if (c.cue.samples.isEmpty())
        return;
    bool connect = false;
    {
        std::lock_guard gate(c.gate);
        const MainloopLock locked(c.loop);
        if (c.admit(&c.cue, asked, &connect))
            c.startCue();
    }
    if (connect)
        worker_.wake();
}

void PulseCueSound::ringBell(Clock::time_point asked)
{
    Connection& c = *connection_;
    // Without a sound server or a bell sound, the window system still has a bell.
    if (c.bell.samples.isEmpty() || !soundServer()) {
        if (stillDue(asked))
            ringWindowSystemBell();
        return;
    }
    bool connect = false;
    {
        std::lock_guard gate(c.gate);
        const MainloopLock locked(c.loop);
        if (c.admit(&c.bell, asked, &connect))
            c.ringBell();
    }
    if (connect)
        worker_.wake();
}
