"""Sound for the end-to-end tests and the benchmarks: a private PulseAudio with null sinks,
recordings of a sink's monitor, and reading those recordings (16-bit PCM WAV files): where a
sound starts, how it lines up with its source file and with the monotonic clock, and how loud
it is over time.

    import sound
    with E2ESession(sound=True) as s:          # start_pulse(s) runs as part of the session
        rec = s.start_recording(path)           # a Recording of the session's sink
        ...
        heard = rec.read()                      # stops it; a Sound
        start, missing = sound.align(heard, heard.onsets(0.01)[0], sound.Sound(source))

Two ways to read a file: Sound (first channel as floats, for sample-by-sample checks) and
read_mono (both channels mixed, as bytes for audioop, fast enough for minute-long recordings).
Two ways to find a known sound in a recording: align() asks for the exact samples (a null sink
at full volume changes none) and NotePlacer fits one note of it, tolerating a changed level.
"""
import array
import math
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
import warnings
import wave

# session imports this module too; only its names are used here, at call time.
import session as e2e

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # C speed for long recordings (Python 3.11 on Debian 12)

SINK = "e2e_sink"
FAITHFUL_SINK = "bench_sink"
BELL_SOUND = "/usr/share/sounds/freedesktop/stereo/bell.oga"


# ------------------------------------------------------------------------------ PulseAudio


def start_pulse(s):
    """PulseAudio for session s: a null sink SINK as the default, always-sink, and the X bell
    played into the sink as a sample.  Sets s.pulse_server and PULSE_SERVER in s.env."""
    pdir = os.path.join(s.tmp, "pulse")
    os.makedirs(pdir)
    os.chown(pdir, s._uid, s._gid)
    socket = os.path.join(pdir, "native")
    script = os.path.join(pdir, "e2e.pa")
    with open(script, "w") as f:
        f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                "load-module module-null-sink sink_name=%s\n"
                "set-default-sink %s\n"
                "load-module module-always-sink\n" % (socket, SINK, SINK))
    s.pulse_server = "unix:" + socket
    s.env["PULSE_SERVER"] = s.pulse_server
    s.env["PULSE_RUNTIME_PATH"] = pdir
    s.spawn(["pulseaudio", "--daemonize=no", "-n", "-F", script, "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "--realtime=no",
             "--high-priority=no", "--log-target=stderr"], name="pulseaudio")
    e2e.wait_until(lambda: s.run(["pactl", "info"], check=False).returncode == 0,
                   10, "PulseAudio to answer")
    keep_rendering(s, SINK)
    # The X bell becomes a sample played into the null sink.
    bell = os.path.join(pdir, "bell.wav")
    subprocess.run(["sox", BELL_SOUND, bell], check=True)
    os.chown(bell, s._uid, s._gid)
    s.run(["pactl", "upload-sample", bell, "bell"])
    s.run(["pactl", "load-module", "module-x11-bell", "sample=bell",
           "display=" + s.display])


def _recorders(s):
    return [line for line in s.run(["pactl", "list", "short", "source-outputs"]).stdout
            .splitlines() if line.strip()]


def keep_rendering(s, sink, settle=0.0):
    """Keeps a null sink rendering in 10 ms steps for the rest of the session.

    An idle null sink renders in 2-second blocks, so a new recorder would wait up to 2 s for
    its first samples.  A low-latency monitor stream kept open keeps it in 10 ms steps.
    settle: seconds between that stream connecting and the sink's restart."""
    before = len(_recorders(s))
    s.spawn(["parec", "--latency-msec=10", "-d", sink + ".monitor", "--raw"],
            name="parec-keepalive-" + sink, stdout=subprocess.DEVNULL)
    e2e.wait_until(lambda: len(_recorders(s)) > before, 10,
                   "the keep-alive recorder of %s to connect" % sink)
    time.sleep(settle)
    # The sink only picks the new latency up after its current idle block; a suspend and
    # resume restarts its clock right away.
    s.run(["pactl", "suspend-sink", sink, "1"])
    s.run(["pactl", "suspend-sink", sink, "0"])


def add_faithful_sink(s, name=FAITHFUL_SINK):
    """Adds a null sink that never rewinds to session s's PulseAudio and makes it the default;
    returns its name.

    SINK rewinds when a stream that ran dry gets data again (so that it is heard at once); what
    its monitor had already handed to the recorder cannot be taken back, so the recording then
    lacks the first few ms of the new sound, for any client (a plain pacat shows it too).  A
    sink that does not rewind plays what it rendered, and its monitor records exactly that."""
    s.run(["pactl", "load-module", "module-null-sink", "sink_name=" + name, "norewinds=1"])
    s.run(["pactl", "set-default-sink", name])
    keep_rendering(s, name, settle=0.2)
    return name


# ------------------------------------------------------------------------------ recording


class Recording:
    """A parec capture of a null sink's monitor (the session's own by default) into a WAV file."""

    def __init__(self, session, path, sink=None):
        self.path = path
        self.sound = None
        if os.path.exists(path):
            os.unlink(path)
        self.proc = session.spawn(
            ["parec", "--latency-msec=10", "-d", (sink or SINK) + ".monitor",
             "--file-format=wav", "--format=s16le", "--rate=44100", "--channels=2", path],
            name="parec")
        self.started = time.monotonic()
        # Wait for the first samples (past the 44-byte WAV header) so that
        # nothing the caller plays next is lost; file time 0 is then about now.
        e2e.wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 2000,
                       6.0, "parec to deliver its first samples", interval=0.005)
        self.live = time.monotonic()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.path

    def read(self):
        """Stops the recording and reads it: a Sound, also kept as self.sound."""
        self.stop()
        self.sound = Sound(self.path)
        return self.sound

    def at(self, index):
        """The monotonic time of sample index of the file read (sample 0 is about self.live)."""
        return self.live + index / self.sound.rate


class FileClock:
    """Lines up recording time with the monotonic clock by watching the WAV file grow: at any
    moment the file holds at most the samples rendered up to then, so the smallest
    (time − samples/rate) over many looks is when file sample 0 was rendered."""

    def __init__(self, path, rate=44100, frame_bytes=4):
        self.path, self.rate, self.fb = path, rate, frame_bytes
        self.best = None
        self._stop = threading.Event()
        self._t = threading.Thread(target=self._run, daemon=True)
        self._t.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                size = os.stat(self.path).st_size
            except OSError:
                size = 0
            t = time.monotonic()
            if size > 0:
                est = t - size / self.fb / self.rate
                if self.best is None or est < self.best:
                    self.best = est
            time.sleep(0.003)

    def stop(self):
        """The monotonic time of file sample 0 (call once the recording is closed)."""
        self._stop.set()
        self._t.join()
        with wave.open(self.path, "rb") as f:
            frames = f.getnframes()
        header = os.stat(self.path).st_size - frames * self.fb
        return None if self.best is None else self.best + header / self.fb / self.rate


def click_clock(path, clicks, rough):
    """The monotonic time of the recording's sample 0, from clicks whose playing times
    PulseAudio stated (bench/pulseclick prints them) and which the recording shows to the
    sample.  The null sink hands its monitor what it renders up to a block ahead of that
    moment, so the file's own growth (rough, from FileClock) runs several ms early; the clicks
    do not."""
    rate, data = read_mono(path)
    zeros = []
    for c in clicks:
        at = int((c - rough) * rate)
        onset = first_above(data, at - rate // 20, at + rate // 10, 3000)
        if onset is not None:
            zeros.append(c - (onset - 1) / rate)   # the click's sample 1 is its first above 3000
    if len(zeros) < max(1, len(clicks) // 2):
        raise RuntimeError("clicks not found in the recording (%d of %d)" % (len(zeros), len(clicks)))
    return statistics.median(zeros)


# ------------------------------------------------------------------------------ reading


def _pcm16(path):
    """(rate, channels, whole frames as bytes) of a 16-bit PCM WAV file."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError("%s: not 16-bit PCM" % path)
        rate, channels = w.getframerate(), w.getnchannels()
        frames = w.readframes(w.getnframes())
    # parec leaves a partial frame at the end when interrupted.
    return rate, channels, frames[:len(frames) - len(frames) % (2 * channels)]


class Sound:
    """The first channel of a 16-bit PCM WAV file, as samples in -1 … 1."""

    def __init__(self, path):
        self.rate, channels, frames = _pcm16(path)
        data = array.array("h")
        data.frombytes(frames)
        if sys.byteorder == "big":
            data.byteswap()
        self.raw = data[::channels]
        self.samples = [x / 32768.0 for x in self.raw]
        self.path = path

    def __len__(self):
        return len(self.samples)

    @property
    def seconds(self):
        return len(self.samples) / self.rate

    def peak(self):
        return max((abs(x) for x in self.samples), default=0.0)

    def onsets(self, threshold=0.01, gap=0.1):
        """Sample indexes where the level rises above threshold after at least
        gap seconds below it (or from the start of the file)."""
        found = []
        quiet = int(gap * self.rate)
        last_loud = -quiet - 1
        for i, x in enumerate(self.samples):
            if abs(x) > threshold:
                if i - last_loud > quiet:
                    found.append(i)
                last_loud = i
        return found

    def last_above(self, threshold):
        for i in range(len(self.samples) - 1, -1, -1):
            if abs(self.samples[i]) > threshold:
                return i
        return None

    def envelope(self, start, count, window=0.01):
        """RMS of count windows of window seconds from sample start (zero
        past the end)."""
        n = int(round(window * self.rate))
        env = []
        for k in range(count):
            chunk = self.samples[start + k * n:start + (k + 1) * n] if start + k * n >= 0 else []
            env.append(math.sqrt(sum(x * x for x in chunk) / n) if chunk else 0.0)
        return env


def read_mono(path):
    """(rate, mono 16-bit samples as bytes) of a 16-bit PCM WAV file; stereo is mixed 1:1."""
    rate, channels, data = _pcm16(path)
    if channels == 2:
        data = audioop.tomono(data, 2, 0.5, 0.5)
    return rate, data


def rms_envelope(data, rate, start, count, win_ms=5):
    """RMS of consecutive win_ms windows of mono 16-bit data from sample start."""
    win = rate * win_ms // 1000
    out = []
    for i in range(count):
        a = (start + i * win) * 2
        frag = data[a:a + win * 2]
        out.append(audioop.rms(frag, 2) if len(frag) == win * 2 else 0)
    return out


def first_above(data, start, end, threshold):
    """Index of the first sample in [start, end) of mono 16-bit data whose magnitude exceeds
    threshold, or None."""
    start = max(start, 0)
    end = min(end, len(data) // 2)
    block = 441
    for b in range(start, end, block):
        frag = data[b * 2:min(b + block, end) * 2]
        if frag and audioop.max(frag, 2) > threshold:
            for i in range(0, len(frag) // 2):
                v = int.from_bytes(frag[i * 2:i * 2 + 2], "little", signed=True)
                if abs(v) > threshold:
                    return b + i
    return None


def sox_stat(path, effects=()):
    """Run `sox path -n [effects] stat`; return its fields as floats by name."""
    out = subprocess.run(["sox", path, "-n", *effects, "stat"], capture_output=True,
                         text=True, check=True).stderr
    result = {}
    for line in out.splitlines():
        key, _, val = line.partition(":")
        try:
            result[key.strip()] = float(val.split()[0])
        except (ValueError, IndexError):
            pass
    return result


def sound_span(path, threshold="1%"):
    """(onset_s, sound_length_s, total_length_s, max_amplitude) of a WAV file.

    onset is when the level first exceeds threshold; sound_length is from
    there to the last sample above it (sox `silence` trims both ends).
    """
    total = sox_stat(path)
    silence = ["silence", "1", "0.001", threshold]
    after_lead = sox_stat(path, silence)
    core = sox_stat(path, silence + ["reverse"] + silence + ["reverse"])
    onset = total["Length (seconds)"] - after_lead.get("Length (seconds)", 0.0)
    return (onset, core.get("Length (seconds)", 0.0), total["Length (seconds)"],
            total.get("Maximum amplitude", 0.0))


# ------------------------------------------------------------------------------ lining up


def align(rec, onset, ref, level=0.01):
    """(recording index of the reference's sample 0, reference samples missing
    at the start) for the sound heard from onset (both Sounds; onsets at level).
    The recording continues the reference exactly (a null sink at full volume
    changes no sample); where it does not, the sound is taken as starting whole
    at its onset, and the second value is None."""
    ref_onset = ref.onsets(level)[0]
    window = rec.raw[onset:onset + 256]
    for k in range(0, min(len(ref), 2000)):
        if ref.raw[k:k + 256] == window:
            return onset - k, max(0, k - ref_onset)
    return onset - ref_onset, None


def compare_envelopes(rec, rec_start, ref, window=0.01, floor=0.02, skip=0):
    """Windows of the reference where it is above floor × its loudest window
    (leaving out the first skip windows), and how the recording aligned at
    rec_start compares there.

    Returns (windows compared, worst ratio below 1, worst ratio above 1,
    correlation of the two envelopes over the whole reference)."""
    count = int(ref.seconds / window)
    e_ref = ref.envelope(0, count, window)
    e_rec = rec.envelope(rec_start, count, window)
    top = max(e_ref)
    low, high, used = 1.0, 1.0, 0
    for a, b in zip(e_ref[skip:], e_rec[skip:]):
        if a > floor * top:
            used += 1
            r = b / a
            low, high = min(low, r), max(high, r)
    mean_a, mean_b = sum(e_ref) / count, sum(e_rec) / count
    cov = sum((a - mean_a) * (b - mean_b) for a, b in zip(e_ref, e_rec))
    var_a = sum((a - mean_a) ** 2 for a in e_ref)
    var_b = sum((b - mean_b) ** 2 for b in e_rec)
    corr = cov / math.sqrt(var_a * var_b) if var_a and var_b else 0.0
    return used, low, high, corr


class NotePlacer:
    """Places a known sound (ref, mono 16-bit bytes at rate) in recordings, to the sample.

    The first sample above 5 % of its peak locates it roughly; audioop.findfit then places one
    distinctive note of it (note: start and length in seconds), which gives where the sound's
    first sample lies.  Its beginning is missing for as long as the recording differs from the
    file there by more than 2 % of the peak, before 1 ms in which it follows the file."""

    def __init__(self, ref, rate, note):
        self.rate = rate
        self.length = len(ref) // 2
        self.peak = audioop.max(ref, 2)
        self.threshold = max(int(self.peak * 0.05), 50)
        self.onset = first_above(ref, 0, self.length, self.threshold)
        self.note_at, self.note_n = int(note[0] * rate), int(note[1] * rate)
        self.note = ref[self.note_at * 2:(self.note_at + self.note_n) * 2]
        self.ms1 = rate // 1000
        self.head = array.array("h", ref[:50 * self.ms1 * 2])

    def place(self, data, lo, hi):
        """The sound heard first in samples [lo, hi) of mono 16-bit data, or None if nothing
        there is louder than 5 % of its peak: a dict of start (the sample where the sound's
        first sample lies), missing (samples of its beginning not there, up to 50 ms),
        fit_residual (RMS of the fitted note's difference, relative to the note) and factor
        (the note's level in the recording)."""
        coarse = first_above(data, lo, hi, self.threshold)
        if coarse is None:
            return None
        lo = coarse - self.onset - 15 * self.ms1
        hi = coarse - self.onset + 5 * self.ms1
        frag = data[(lo + self.note_at) * 2:(hi + self.note_at + self.note_n) * 2]
        offset, factor = audioop.findfit(frag, self.note)
        start = lo + offset
        got = data[(start + self.note_at) * 2:(start + self.note_at + self.note_n) * 2]
        residual = audioop.rms(audioop.add(got, audioop.mul(self.note, 2, -1), 2), 2) / \
            max(1, audioop.rms(self.note, 2))
        # The leading samples in which the recording does not follow the file (up to 50 ms):
        # the last sample that differs by more than 2 % of the peak before 1 ms of agreement.
        head = array.array("h", data[start * 2:(start + 50 * self.ms1) * 2])
        tol = self.peak // 50
        missing, agree = 0, 0
        for i, (x, r) in enumerate(zip(head, self.head)):
            if abs(x - r) > tol:
                missing, agree = i + 1, 0
            else:
                agree += 1
                if agree >= self.ms1:
                    break
        return {"start": start, "missing": missing, "fit_residual": residual, "factor": factor}
