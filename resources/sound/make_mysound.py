#!/usr/bin/python3
"""Writes MYSOUND.wav, the cue that ポルミン plays: a two-note chime.

A short high pluck starts at once; 0.13 s later a stronger bell-like tone
(a few slightly inharmonic partials, each with its own exponential decay)
takes over and rings away over the rest of the second.

    /usr/bin/python3 make_mysound.py          # write MYSOUND.wav beside this script
    /usr/bin/python3 make_mysound.py --check  # read it back and print its measurements

Standard library only, and no randomness: every run writes the same bytes.
"""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 44100
CHANNELS = 2
FRAMES = 45856                     # 183,424 data bytes, just over a second
PEAK = 5460                        # loudest sample, about a sixth of full scale
FULL_SCALE = 32767
OUTPUT = Path(__file__).with_name("MYSOUND.wav")

# (start in s, fundamental in Hz, loudness, attack in s, [(partial ratio, weight, decay time in s)])
NOTES = [
    # the pluck: E6, bright and brief
    (0.000, 1318.51, 0.45, 0.0015, [(1.0, 1.00, 0.070), (2.0, 0.30, 0.030)]),
    # the bell: C6 with bell-like partials, the higher ones dying sooner
    (0.130, 1046.50, 1.00, 0.0020, [(1.0, 1.00, 0.190), (2.0, 0.45, 0.110),
                                    (3.01, 0.22, 0.070), (4.2, 0.12, 0.045)]),
]
FADE_OUT = 0.020                   # a last short fade so the file ends on silence


def note_sample(t, fundamental, attack, partials):
    """One note's value at t seconds after it starts (t >= 0)."""
    value = 0.0
    for ratio, weight, decay in partials:
        value += weight * math.exp(-t / decay) * math.sin(2 * math.pi * fundamental * ratio * t)
    return value * min(1.0, t / attack)


def render():
    """The chime as a list of integer samples (one channel)."""
    duration = FRAMES / RATE
    mix = []
    for n in range(FRAMES):
        t = n / RATE
        value = 0.0
        for start, fundamental, loudness, attack, partials in NOTES:
            if t >= start:
                value += loudness * note_sample(t - start, fundamental, attack, partials)
        value *= min(1.0, (duration - t) / FADE_OUT)
        mix.append(value)
    gain = PEAK / max(abs(v) for v in mix)
    return [round(v * gain) for v in mix]


def write(path):
    samples = render()
    frames = b"".join(struct.pack("<hh", s, s) for s in samples)   # same on both channels
    with wave.open(str(path), "wb") as out:
        out.setnchannels(CHANNELS)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def check(path):
    """Prints the file's layout and the sound's loudness over time."""
    data = path.read_bytes()
    riff, riff_size, wave_id, fmt_id, fmt_size = struct.unpack_from("<4sI4s4sI", data, 0)
    audio_format, channels, rate, byte_rate, block_align, bits = struct.unpack_from("<HHIIHH", data, 20)
    data_id, data_size = struct.unpack_from("<4sI", data, 36)
    print(f"file size     {len(data)} bytes")
    print(f"header        {riff.decode()} {riff_size} {wave_id.decode()} {fmt_id.decode()} {fmt_size}"
          f" / {data_id.decode()} {data_size}")
    print(f"format        PCM={audio_format == 1} channels={channels} rate={rate}"
          f" byte_rate={byte_rate} block_align={block_align} bits={bits}")
    left = struct.unpack_from(f"<{data_size // 2}h", data, 44)[0::2]
    print(f"frames        {len(left)} ({len(left) / rate:.3f} s)")

    peak = max(abs(s) for s in left)
    at = max(range(len(left)), key=lambda n: abs(left[n]))
    print(f"peak          {peak} ({peak / FULL_SCALE:.1%} of full scale) at {at / rate * 1000:.1f} ms")
    first = next(n for n, s in enumerate(left) if abs(s) > FULL_SCALE // 100)
    print(f"audible from  {first / rate * 1000:.2f} ms (first sample above 1 % of full scale)")

    # Loudness in 1 ms blocks; an onset is a block at least twice as loud as 5 ms before.
    block = rate // 1000
    envelope = [max(abs(s) for s in left[i:i + block]) for i in range(0, len(left) - block + 1, block)]
    onsets, last = [], -100
    for k, level in enumerate(envelope):
        before = envelope[k - 5] if k >= 5 else 0
        if level > peak // 10 and level > 2 * before:
            if k - last > 20:
                onsets.append(k)
            last = k
    print("onsets        " + ", ".join(f"{k} ms (block peak {envelope[k]})" for k in onsets))
    tail = left[-(rate // 20):]
    tail_peak = max(abs(s) for s in tail)
    print(f"last 50 ms    peak {tail_peak} ({tail_peak / FULL_SCALE:.2%} of full scale)")


if __name__ == "__main__":
    if "--check" in sys.argv[1:]:
        check(OUTPUT)
    else:
        write(OUTPUT)
        print(f"wrote {OUTPUT}")
