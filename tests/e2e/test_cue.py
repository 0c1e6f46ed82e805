#!/usr/bin/python3
"""The cue as heard: the session's PulseAudio null sink is recorded while the
program plays.  ON1 previews the recorded cue once and whole; in a run at one
second per item a cue starts with the countdown and with every item, each
restarting the sound; ON2 rings the bell; OFF stays silent for a whole run."""
import os
import subprocess
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import captions
from sound import BELL_SOUND, Sound, align, compare_envelopes

LEVEL = 0.01          # onsets: first sample above 1 % of full scale
TAIL_LEVEL = 0.0005   # where a sound has ended: last sample above this
MAX_LATENCY = 0.100
# The recording may lose up to the null sink's latency (10 ms) at the start of
# a sound: the sink rewinds to mix a new stream in, and its monitor cannot
# take back what the recorder already has.  paplay loses the same 0–9 ms.
MAX_CUT = 0.015


def check_preview(s, ref, out_dir):
    r = s.start_recording(os.path.join(out_dir, "on1-preview.wav"))
    t_key = time.monotonic()
    s.key("F8")
    drive.wait_for(lambda: captions(s)[4] == "ON1", 1.0, "ON1")
    time.sleep(ref.seconds + 0.8)
    rec = r.read()
    onsets = rec.onsets(LEVEL)
    assert len(onsets) == 1, "%d onsets at %s s, want one cue" % (
        len(onsets), [round(o / rec.rate, 3) for o in onsets])
    start, skipped = align(rec, onsets[0], ref, LEVEL)
    if skipped is not None:
        assert skipped / ref.rate <= MAX_CUT, "the first %.1f ms of the cue are missing" % (
            1000 * skipped / ref.rate)
    # Past the start (which the server may cut a little), window by window.
    head = 2 + int((skipped or 0) / (0.005 * ref.rate))
    used, low, high, corr = compare_envelopes(rec, start, ref, window=0.005, skip=head)
    assert 0.85 <= low and high <= 1.15 and corr > 0.99, \
        "envelope against MYSOUND.wav: ratio %.3f … %.3f over %d windows, correlation %.4f" % (
            low, high, used, corr)
    length = (rec.last_above(TAIL_LEVEL) - start) / rec.rate
    ref_length = ref.last_above(TAIL_LEVEL) / ref.rate
    assert abs(length - ref_length) < 0.02, "heard %.3f s, the cue lasts %.3f s" % (
        length, ref_length)
    return ("one cue %.0f ms after pressing F8, %.3f s long (file %.3f s); envelope ratio %.3f … %.3f "
            "over %d 5-ms windows, correlation %.4f; %s" % (
                1000 * (r.at(onsets[0]) - t_key), length, ref.seconds, low, high, used, corr,
                "first %d samples (%.2f ms) missing" % (skipped, 1000 * skipped / ref.rate)
                if skipped is not None else "not bit-exact"))


def type_answer(s):
    def answer(_index, item):
        s.type_text(item, delay=15)
        return item
    return answer


def check_run_cues(s, ref, out_dir):
    assert captions(s)[4] == "ON1"
    r = s.start_recording(os.path.join(out_dir, "on1-run.wav"))
    run = drive.drive_run(s, type_answer(s), seconds=1, count=10)
    time.sleep(ref.seconds + 0.5)
    rec = r.read()
    shown = [("(3秒前)", run.countdown[0][0])] + [
        ("item %d" % (i + 1), t) for i, (t, _, _) in enumerate(run.items)]
    onsets = rec.onsets(LEVEL)
    aligned = [align(rec, o, ref, LEVEL) for o in onsets]
    starts = [r.at(start) for start, _ in aligned]
    assert len(starts) == len(shown), "%d cues for %d texts shown: cues at %s s" % (
        len(starts), len(shown), ", ".join("%.3f" % (t - r.live) for t in starts))
    latencies = [(what, start - t) for (what, t), start in zip(shown, starts)]
    late = [(w, d) for w, d in latencies if abs(d) > MAX_LATENCY]
    report = ", ".join("%s %+.0f" % (w, 1000 * d) for w, d in latencies)
    assert not late, "cue not within %d ms of its text: %s" % (1000 * MAX_LATENCY, report)
    # Restarted, not queued: one second apart, and the sound ends one cue
    # after the last onset (queued cues would end 1.04 s apart, later and later).
    gaps = [b - a for a, b in zip(starts[1:], starts[2:])]
    drive.check_timing(gaps, 1.0, 0.05, "cue onsets")
    end = rec.last_above(TAIL_LEVEL)
    tail = (end - aligned[-1][0]) / rec.rate
    ref_tail = ref.last_above(TAIL_LEVEL) / ref.rate
    assert abs(tail - ref_tail) < 0.03, \
        "sound ends %.3f s after the last onset, one cue lasts %.3f s" % (tail, ref_tail)
    total = (end - aligned[0][0]) / rec.rate
    cuts = [cut for _, cut in aligned]
    worst = max((c for c in cuts if c is not None), default=0)
    assert worst / ref.rate <= MAX_CUT, "a cue lost its first %.1f ms" % (
        1000 * worst / ref.rate)
    return ("latency of each cue after its text appeared (ms): %s\n"
            "onset gaps %s s; sound %.3f s from the first onset, ends %.3f s after the last "
            "(one cue %.3f s); samples missing at each start: %s; score %s" % (
                report, ", ".join("%.3f" % g for g in gaps), total, tail, ref_tail,
                " ".join("?" if c is None else str(c) for c in cuts), run.score))


def check_bell(s, out_dir):
    bell_wav = os.path.join(out_dir, "bell-reference.wav")
    subprocess.run(["sox", BELL_SOUND, "-b", "16", bell_wav], check=True)
    ref = Sound(bell_wav)
    r = s.start_recording(os.path.join(out_dir, "on2-preview.wav"))
    t_key = time.monotonic()
    s.key("F8")
    drive.wait_for(lambda: captions(s)[4] == "ON2", 1.0, "ON2")
    time.sleep(1.2)
    rec = r.read()
    onsets = rec.onsets(LEVEL)
    assert len(onsets) == 1, "%d onsets, want one bell" % len(onsets)
    start, skipped = align(rec, onsets[0], ref, LEVEL)
    length = (rec.last_above(LEVEL) - start) / rec.rate
    ref_length = ref.last_above(LEVEL) / ref.rate
    assert abs(length - ref_length) < 0.02, "heard %.3f s, the bell lasts %.3f s" % (
        length, ref_length)
    head = 2 + int((skipped or 0) / (0.005 * ref.rate))
    used, low, high, corr = compare_envelopes(rec, start, ref, window=0.005, floor=0.1,
                                              skip=head)
    assert 0.85 <= low and high <= 1.15, \
        "envelope against bell.oga: ratio %.3f … %.3f over %d windows" % (low, high, used)
    return ("one bell %.0f ms after pressing F8, %.3f s above 1 %% (bell.oga %.3f s); envelope ratio "
            "%.3f … %.3f over %d 5-ms windows; %s" % (
                1000 * (r.at(start) - t_key), length, ref_length, low, high, used,
                "%d samples missing at the start" % skipped if skipped is not None
                else "not bit-exact"))


def check_off_run(s, out_dir):
    assert captions(s)[1] == "1秒" and captions(s)[4] == "OFF", captions(s)
    r = s.start_recording(os.path.join(out_dir, "off-run.wav"))
    run = drive.drive_run(s, type_answer(s), seconds=1, count=10)
    time.sleep(0.5)
    rec = r.read()
    peak = rec.peak()
    assert peak == 0.0, "peak %.5f over the run with OFF" % peak
    return "%.1f s recorded, all samples zero; score %s" % (rec.seconds, run.score)


def check_choose_off(s, out_dir):
    r = s.start_recording(os.path.join(out_dir, "off-chosen.wav"))
    s.key("F8")
    drive.wait_for(lambda: captions(s)[4] == "OFF", 1.0, "OFF")
    time.sleep(0.8)
    rec = r.read()
    assert rec.peak() == 0.0, "peak %.5f after choosing OFF" % rec.peak()
    return "%.1f s recorded after choosing OFF, all samples zero" % rec.seconds


def check_started(s, inst):
    drive.start_program(s, inst)


def main():
    args = drive.parse_args()
    out_dir = os.path.abspath("e2e-sound")
    os.makedirs(out_dir, exist_ok=True)
    ref = Sound(os.path.join(args.source_dir, "resources", "sound", "MYSOUND.wav"))
    checks = drive.Checks("e2e cue")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(sound=True, verbose=args.verbose) as s:
        checks.run("installed program starts", check_started, s, inst)
        for _ in range(4):
            s.key("F5")
        checks.run("OFF is silent for a whole run", check_off_run, s, out_dir,
                   needs=[check_started])
        checks.run("choosing ON1 plays the cue once, whole", check_preview, s, ref, out_dir,
                   needs=[check_started])
        checks.run("ON1 run: a cue within 100 ms of the countdown and each item, restarting",
                   check_run_cues, s, ref, out_dir, needs=[check_preview])
        checks.run("choosing ON2 rings the bell", check_bell, s, out_dir, needs=[check_preview])
        checks.run("choosing OFF again is silent", check_choose_off, s, out_dir,
                   needs=[check_bell])
        s.key("F10")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
