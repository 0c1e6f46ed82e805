// pulseclick: plays short clicks into the default PulseAudio sink and prints, for each, the
// CLOCK_MONOTONIC time at which PulseAudio itself says its first sample will be heard (the
// moment of the write plus the stream's latency as pa_simple_get_latency() reports it). A
// recording of the sink's monitor can then be placed on the monotonic clock by finding the
// clicks in it: the cue benchmark does this before each run.
//
//   pulseclick [COUNT [INTERVAL_MS]]        default 5 clicks, 150 ms apart
//
// Output, one line a click:  click <seconds, CLOCK_MONOTONIC>
// Between clicks it writes silence, so the stream never runs dry and the latency stays steady.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace {

constexpr int Rate = 44100;
constexpr int Channels = 2;
constexpr int ClickMs = 3;
constexpr int ChunkMs = 2;

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 5;
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 150;

    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, Rate, Channels};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(10'000, &sampleFormat));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "pulseclick", PA_STREAM_PLAYBACK, nullptr, "click",
                                 &sampleFormat, nullptr, &attr, &error);
    if (!s) {
        std::fprintf(stderr, "pulseclick: %s\n", pa_strerror(error));
        return 2;
    }

    std::vector<int16_t> silence(size_t(Rate * ChunkMs / 1000 * Channels), 0);
    std::vector<int16_t> click;
    for (int i = 0; i < Rate * ClickMs / 1000; ++i) {
        const auto v = int16_t(16000 * std::sin(2 * M_PI * 2000.0 * i / Rate));
        click.push_back(v);
        click.push_back(v);
    }
    auto write = [&](const std::vector<int16_t>& data) {
        if (pa_simple_write(s, data.data(), data.size() * sizeof(int16_t), &error) < 0) {
            std::fprintf(stderr, "pulseclick: %s\n", pa_strerror(error));
            std::exit(2);
        }
    };

    // Fill the stream and let it run for a while before the first click.
    const int chunksBetween = intervalMs / ChunkMs;
    for (int i = 0; i < 100 / ChunkMs; ++i)
        write(silence);
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < chunksBetween; ++i)
            write(silence);
        // pa_simple_write returns once the data is queued, so the server is now paced with the
        // writer: what is written next is heard after the latency.
        const double before = Now();
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        const double after = Now();
        write(click);
        std::printf("click %.6f latency_us=%llu\n", (before + after) / 2 + double(latency) * 1e-6,
                    (unsigned long long)latency);
        std::fflush(stdout);
    }
    for (int i = 0; i < 100 / ChunkMs; ++i)
        write(silence);
    pa_simple_drain(s, &error);
    pa_simple_free(s);
    return 0;
}
