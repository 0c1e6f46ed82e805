"""Reading the recordings of the e2e tests: 16-bit PCM WAV files, their cue
onsets and their loudness envelopes.  Standard library only."""
import array
import math
import sys
import wave


class Sound:
    """The first channel of a 16-bit PCM WAV file, as samples in -1 … 1."""

    def __init__(self, path):
        with wave.open(path, "rb") as w:
            if w.getsampwidth() != 2:
                raise ValueError("%s: not 16-bit PCM" % path)
            self.rate = w.getframerate()
            channels = w.getnchannels()
            frames = w.readframes(w.getnframes())
        data = array.array("h")
        # parec leaves a partial frame at the end when interrupted.
        usable = len(frames) - len(frames) % (2 * channels)
        data.frombytes(frames[:usable])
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
