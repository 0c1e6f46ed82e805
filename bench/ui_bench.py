#!/usr/bin/python3
"""The benchmarks of ポルミン's window, measured from outside the program; prints one table.

    /usr/bin/python3 bench/ui_bench.py [--runs N] [--only startup,idle,items,cues,drill]
                                       [--build DIR] [--keep-raw FILE]

Run by bench/run.sh (after the "bench" CMake preset has built the program, the floor program,
xwatch and drill_bench). Every program runs in a private session of the end-to-end harness
(tests/e2e/harness/session.py: Xvfb, a session D-Bus, AT-SPI, and for the cue figures a private
PulseAudio with recorded null sinks, which tests/e2e/harness/sound.py starts, records and reads).
What each figure means is in bench/README.md.

Not a test: it never fails on a missed target; it prints PASS or MISS and exits 0 (2 when a
measurement itself could not be made).
"""

import argparse
import contextlib
import datetime
import json
import math
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "harness"))
from session import E2ESession  # noqa: E402  (the harness, reused as it is)
from sound import (SINK, FileClock, NotePlacer, add_faithful_sink, click_clock,  # noqa: E402
                   read_mono, rms_envelope)

# The main window's layout (MainWindow): the question label and the answer box, in window pixels.
QUESTION_REGION = (45, 0, 136, 20)   # x0, y0, x1, y1: Label2 at (49, 2), up to the score frame
ANSWER_REGION = (47, 25, 126, 45)    # Edit1 at (47, 25), 79×20
PAUSE = 0.4          # between launches on one X server (Xvfb stalls a connection made right
                     # after another client disconnects)
SETTLE = 3.0         # memory is read this long after the window is mapped
IDLE = float(os.environ.get("BENCH_IDLE_SECONDS", "30"))   # the idle period
ITEMS = 50
ITEM_MS = 1000
CUE_SLOTS = [0] + list(range(3, 3 + ITEMS))  # "(3秒前)" and each item start a cue
WAVE = os.path.join(ROOT, "resources", "sound", "MYSOUND.wav")
KEEP_AUDIO = None
PROGRAM_ENV = {}     # --program-env, for the program under test only
PROGRAM_PATH = [None]


def log(msg):
    print("[bench] " + msg, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------- xwatch


class Watch:
    """One xwatch process in a session: starts a program and collects what xwatch reports."""

    def __init__(self, session, xwatch, program, options, env_extra=None, name="xwatch",
                 on_map=None):
        self.records = []
        self.mono0 = None
        self.window = None
        self.mapped = threading.Event()
        self.done = threading.Event()
        self._on_map = on_map
        if program[0] == PROGRAM_PATH[0]:
            env_extra = dict(PROGRAM_ENV, **(env_extra or {}))
        log_file = os.path.join(session.tmp, "%s.program.log" % name)
        self.proc = session.spawn([xwatch, *options, "--out", log_file, "--", *program],
                                  name=name, env_extra=env_extra, stdout=subprocess.PIPE,
                                  text=True)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        try:
            for line in self.proc.stdout:
                rec = parse_record(line)
                if rec is None:
                    continue
                self.records.append(rec)
                if rec["kind"] == "exec":
                    self.mono0 = rec["mono"]
                elif rec["kind"] == "map":
                    self.window = rec["win"]
                    if self._on_map:
                        try:
                            self._on_map(self)
                        except Exception as exc:  # reported with the results
                            self.records.append({"kind": "error", "what": repr(exc)})
                    self.mapped.set()
        finally:
            self.mapped.set()
            self.done.set()

    def wait(self, timeout):
        self.done.wait(timeout)
        return self

    def first(self, kind):
        return next((r for r in self.records if r["kind"] == kind), None)

    def all(self, kind):
        return [r for r in self.records if r["kind"] == kind]

    def mono(self, t_ms):
        return self.mono0 + t_ms / 1e3


def parse_record(line):
    parts = line.split()
    if not parts:
        return None
    rec = {"kind": parts[0]}
    if parts[0] == "pid":
        rec["pid"] = int(parts[1])
        return rec
    try:
        rec["t"] = float(parts[1])
    except (IndexError, ValueError):
        return None
    rest = parts[2:]
    nums = []
    for p in rest:
        if "=" in p:
            k, v = p.split("=", 1)
            rec[k] = float(v) if k == "mono" else int(v)
        else:
            nums.append(int(p))
    if parts[0] in ("map", "paint", "damage") and len(nums) >= 4:
        rec["x"], rec["y"], rec["w"], rec["h"] = nums[:4]
    return rec


def quiet_session(**kw):
    """A harness session whose programs run as on a desktop without a screen reader: the harness
    turns Qt's accessibility on for its AT-SPI reads; these figures are taken without it."""
    s = E2ESession(**kw)
    s.start()
    s.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    return s


# ----------------------------------------------------------------------------- statistics


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return (statistics.median(values), min(values), max(values), len(values))


def fit_slope(xs, ys):
    n = len(xs)
    if n < 2:
        return 0.0
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0.0


def inside(rec, region):
    x0, y0, x1, y1 = region
    return rec["x"] < x1 and rec["x"] + rec["w"] > x0 and rec["y"] < y1 and rec["y"] + rec["h"] > y0


def clusters(times, gap_ms=30.0):
    """Start times of bursts: damage rectangles of one repaint arrive within a few ms."""
    out = []
    for t in sorted(times):
        if not out or t - out[-1][-1] > gap_ms:
            out.append([t])
        else:
            out[-1].append(t)
    return [c[0] for c in out]


# ----------------------------------------------------------------------------- start-up, memory


# The start-up launches of one round, in this order: the program, the floor in Qt's default font,
# the floor in the program's fonts.
STARTUP_LAUNCHES = (("porumin", []), ("floor", []), ("font_floor", ["--window-fonts"]))


def bench_startup(paths, runs, quick_runs):
    """Interleaved launches, one at a time, on one X server: exec → map and → first paint, for
    the program and both floors in turn. The first `runs` rounds also read the memory SETTLE
    seconds after the map; `quick_runs` more rounds end each program at its first paint, for
    steadier start-up medians."""
    res = {key: [] for key, _ in STARTUP_LAUNCHES}
    s = quiet_session()
    try:
        for i in range(runs + quick_runs):
            with_memory = i < runs
            for key, args in STARTUP_LAUNCHES:
                time.sleep(PAUSE)
                opts = (["--settle", str(SETTLE)] if with_memory else []) + \
                    ["--quit", "--timeout", "20"]
                program = paths["floor" if key == "font_floor" else key]
                w = Watch(s, paths["xwatch"], [program, *args], opts,
                          name="startup-%s-%d" % (key, i)).wait(SETTLE + 30)
                m, p, mem = w.first("map"), w.first("paint"), w.first("mem")
                if not (m and p and (mem or not with_memory)):
                    raise RuntimeError("%s run %d: no window/paint/memory: %r" % (key, i, w.records))
                r = {"map": m["t"], "paint": p["t"], "cpu_map": m["cpu_ns"] / 1e6,
                     "cpu_paint": p["cpu_ns"] / 1e6, "geometry": (m["w"], m["h"])}
                if mem:
                    r.update(rss=mem["rss_kb"] / 1024, anon=mem["anon_kb"] / 1024,
                             pss=mem["pss_kb"] / 1024)
                res[key].append(r)
    finally:
        s.close()
    return res


# ----------------------------------------------------------------------------- idle


def idle_figures(w):
    cpus = w.all("cpu")
    if len(cpus) < 2:
        return None
    t0, t1 = cpus[0]["t"], cpus[1]["t"]
    dmg = [d for d in w.all("damage") if t0 <= d["t"] <= t1]
    outside = [d for d in dmg if not inside(d, ANSWER_REGION)]
    return {"cpu": (cpus[1]["ns"] - cpus[0]["ns"]) / 1e6, "seconds": (t1 - t0) / 1e3,
            "repaints": len(clusters([d["t"] for d in dmg])),
            "repaints_outside_answer": len(clusters([d["t"] for d in outside]))}


def bench_idle(paths, runs):
    """All idle instances at once (CPU time is per process, so they do not disturb each other's
    figure): unfocused ones share one X server; focused ones each have their own, since only one
    window per server can hold the keyboard."""
    opts = ["--settle", str(SETTLE), "--idle", str(IDLE), "--log-damage", "--quit"]
    res = {"unfocused": {"porumin": [], "floor": []}, "focused": {"porumin": [], "floor": []}}
    with contextlib.ExitStack() as stack:
        shared = quiet_session()
        stack.callback(shared.close)
        watches = []
        for i in range(runs):
            for key in ("porumin", "floor"):
                watches.append(("unfocused", key, Watch(shared, paths["xwatch"], [paths[key]], opts,
                                                        name="idle-%s-%d" % (key, i))))
                time.sleep(PAUSE)
                s = quiet_session()
                stack.callback(s.close)

                def focus(w, s=s):
                    s.focus(str(w.window))
                watches.append(("focused", key, Watch(s, paths["xwatch"], [paths[key]], opts,
                                                      name="idle-focused-%s-%d" % (key, i),
                                                      on_map=focus)))
        for mode, key, w in watches:
            w.wait(SETTLE + IDLE + 60)
            f = idle_figures(w)
            if f is None:
                raise RuntimeError("idle %s %s: incomplete: %r" % (mode, key, w.records[-5:]))
            res[mode][key].append(f)
    return res


# ----------------------------------------------------------------------------- item timing


def schedule_figures(times_ms):
    """Deviation of each observed update from the ideal one-second schedule that starts with
    the first one. Returns slot → deviation (ms)."""
    if not times_ms:
        return {}
    t0 = times_ms[0]
    dev = {}
    for t in times_ms:
        slot = round((t - t0) / ITEM_MS)
        if slot in dev:
            dev["duplicates"] = dev.get("duplicates", 0) + 1
            continue
        dev[slot] = t - t0 - slot * ITEM_MS
    return dev


def run_figures(w, f1_mono):
    """Item figures of one drill run watched by xwatch (label region damage)."""
    f1_ms = (f1_mono - w.mono0) * 1e3
    times = clusters([d["t"] for d in w.all("damage")
                      if d["t"] > f1_ms and inside(d, QUESTION_REGION)])
    dev = schedule_figures(times)
    items = {k: v for k, v in dev.items() if isinstance(k, int) and 3 <= k < 3 + ITEMS}
    countdown = [dev.get(k) for k in (1, 2)]
    xs = sorted(items)
    slope = fit_slope(xs, [items[x] for x in xs])
    return {
        "t0_ms": times[0] if times else None,
        "times": times,
        "dev": dev,
        "f1_to_first": times[0] - f1_ms if times else None,
        "items_seen": len(items),
        "max_item_dev": max((abs(v) for v in items.values()), default=None),
        "countdown_max_dev": max((abs(v) for v in countdown if v is not None), default=None),
        "countdown_steps": [dev[k + 1] - dev[k] + ITEM_MS for k in (0, 1, 2)
                            if k in dev and k + 1 in dev],
        "slope": slope,
        "drift": slope * (ITEMS - 1),
        "end_seen": (3 + ITEMS) in dev,
        "extra": [k for k in dev if isinstance(k, int) and not 0 <= k <= 3 + ITEMS],
    }


def start_drill(s, w, cue=False):
    """F5 ×4 (1秒), F6 ×4 (50問), [F8 (ON1)], then F1 at a random point of the running
    one-second tick; returns the monotonic time of F1."""
    s.key(*(["F5"] * 4 + ["F6"] * 4))
    if cue:
        s.key("F8")
    time.sleep(0.3 + random.random())
    s.key("F1")
    return time.monotonic()


def bench_items(paths, runs):
    """Concurrent 50-item runs at one second per item, each in its own X server, and the floor
    program's label-writing one-second tick as the reference."""
    duration = 4 + 3 + ITEMS + 2
    res = {"porumin": [], "floor": []}
    with contextlib.ExitStack() as stack:
        runs_p, runs_f = [], []
        for i in range(runs):
            s = quiet_session()
            stack.callback(s.close)
            w = Watch(s, paths["xwatch"], [paths["porumin"]],
                      ["--watch", str(duration + 10), "--log-damage", "--quit"],
                      name="items-%d" % i)
            w.mapped.wait(20)
            s.focus(str(w.window))
            time.sleep(0.5)
            runs_p.append((s, w, start_drill(s, w)))
            s2 = quiet_session()
            stack.callback(s2.close)
            w2 = Watch(s2, paths["xwatch"], [paths["floor"], "--tick-label"],
                       ["--watch", str(ITEMS + 6), "--log-damage", "--quit"],
                       name="items-floor-%d" % i)
            w2.mapped.wait(20)
            runs_f.append((s2, w2, time.monotonic() + 0.2))
        deadline = time.monotonic() + duration + 5
        while time.monotonic() < deadline and not all(w.done.is_set() for _, w, _ in runs_p):
            time.sleep(0.5)
        for s, w, f1 in runs_p:
            r = run_figures(w, f1)
            if r["t0_ms"] is None:
                raise RuntimeError("items: no question updates seen: %r" % w.records[-5:])
            res["porumin"].append(r)
        for s, w, start in runs_f:
            w.wait(ITEMS + 20)
            start_ms = (start - w.mono0) * 1e3
            times = clusters([d["t"] for d in w.all("damage")
                              if d["t"] > start_ms and inside(d, QUESTION_REGION)])[:3 + ITEMS]
            dev = schedule_figures(times)
            ticks = {k: v for k, v in dev.items() if isinstance(k, int)}
            xs = sorted(ticks)
            slope = fit_slope(xs, [ticks[x] for x in xs])
            res["floor"].append({"max_dev": max(abs(v) for v in ticks.values()),
                                 "slope": slope, "drift": slope * (ITEMS - 1), "n": len(ticks)})
    return res


# ----------------------------------------------------------------------------- cues


def analyse_cues(path, rec_zero, w, run, ref_rate, ref):
    """Onset and wholeness of each cue in the recording.

    Each cue is found near its item by level, then placed to the sample by fitting the file's
    bell note (audioop.findfit) into the recording; that gives where the cue's first sample
    lies. The onset is where the recording starts to follow the file from there (later than
    that start when the cue's beginning is missing)."""
    rate, data = read_mono(path)
    if rate != ref_rate:
        raise RuntimeError("recording at %d Hz, cue at %d Hz" % (rate, ref_rate))
    placer = NotePlacer(ref, rate, note=(0.14, 0.05))   # 50 ms of the bell note
    ref_n = placer.length
    win_ms = 5
    ref_env = rms_envelope(ref, rate, 0, ref_n * 1000 // rate // win_ms, win_ms)
    ref_env_peak = max(ref_env)
    ref_energy = [e * e for e in ref_env]
    total_energy = sum(ref_energy)
    cues = []
    item_devs = [v for k, v in run["dev"].items() if isinstance(k, int) and k >= 3]
    typical = statistics.median(item_devs) if item_devs else 0.0
    for slot in CUE_SLOTS:
        # An item that repeats the word before it does not repaint; its moment is then taken
        # from the schedule.
        dev = run["dev"].get(slot, typical)
        shown = w.mono(run["t0_ms"] + slot * ITEM_MS + dev)
        at = int((shown - rec_zero) * rate)
        # The cue is started just before its text is set, so it cannot sound long before it.
        fit = placer.place(data, at - rate // 10, at + rate // 2)
        if fit is None:
            cues.append({"slot": slot, "latency": None, "whole": False, "why": "no sound"})
            continue
        start, missing = fit["start"], fit["missing"]
        cues.append({"slot": slot, "seen": slot in run["dev"], "start": start,
                     "fit_residual": fit["fit_residual"], "factor": fit["factor"],
                     "missing_head_ms": missing * 1000.0 / rate,
                     "latency": (start + missing - at) * 1000.0 / rate,
                     "start_latency": (start - at) * 1000.0 / rate})
    # Whole: the beginning is there, and from the cue's start to the next one (or its full
    # length) the recorded envelope follows the file's within 3 dB wherever the file is louder
    # than 1/100 of its peak; what the next cue cuts off holds less than 0.1 % of the energy.
    for i, c in enumerate(cues):
        if c.get("latency") is None:
            continue
        nxt = next((d["start"] for d in cues[i + 1:] if d.get("start") is not None), None)
        span = ref_n if nxt is None else min(ref_n, nxt - c["start"])
        windows = max(1, span * 1000 // rate // win_ms - 1)
        rec_env = rms_envelope(data, rate, c["start"], windows, win_ms)
        worst = 0.0
        first_ok = int(c["missing_head_ms"] // win_ms) + 1
        for r_e, x_e in list(zip(ref_env[:windows], rec_env))[first_ok:]:
            if r_e >= ref_env_peak / 100:
                worst = max(worst, abs(20 * math.log10((x_e + 1) / (r_e + 1))))
        lost = sum(ref_energy[windows:]) / total_energy if total_energy else 0
        c["worst_db"] = worst
        c["cut_ms"] = None if span >= ref_n else span * 1000.0 / rate
        c["lost"] = lost
        why = []
        if c["missing_head_ms"] > 0.1:
            why.append("its first %.1f ms missing" % c["missing_head_ms"])
        if c["fit_residual"] > 0.1:
            why.append("does not match the file (residual %.2f)" % c["fit_residual"])
        if worst > 3.0:
            why.append("envelope off by %.1f dB" % worst)
        if lost >= 0.001:
            why.append("cut at %.0f ms, %.2f %% of its energy lost" % (c["cut_ms"], lost * 100))
        c["whole"] = not why
        if why:
            c["why"] = "; ".join(why)
    return cues


def bench_cues(paths, runs):
    """Concurrent 50-item runs with the recorded cue (ON1), each with its own X server and
    PulseAudio, on a null sink that does not rewind ("faithful") and on the harness's own sink;
    the sink is recorded from before F1 to the end of the run."""
    ref_rate, ref = read_mono(WAVE)
    duration = 4 + 3 + ITEMS + 2
    res = {"faithful": [], "harness": []}
    with contextlib.ExitStack() as stack:
        started = []
        for i in range(runs):
            for kind in ("faithful", "harness"):
                s = E2ESession(sound=True)
                s.start()
                stack.callback(s.close)
                s.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
                sink = add_faithful_sink(s) if kind == "faithful" else SINK
                w = Watch(s, paths["xwatch"], [paths["porumin"]],
                          ["--watch", str(duration + 10), "--log-damage", "--quit"],
                          name="cues-%s-%d" % (kind, i))
                w.mapped.wait(20)
                s.focus(str(w.window))
                time.sleep(0.3)
                s.key("F8")               # ON1; its preview plays now, before the recording
                time.sleep(1.5)
                path = os.path.join(s.tmp, "cues-%s-%d.wav" % (kind, i))
                rec = s.start_recording(path, sink)
                clock = FileClock(path)
                clicks = [float(line.split()[1]) for line in
                          s.run([paths["pulseclick"], "5", "150"]).stdout.splitlines()
                          if line.startswith("click ")]
                time.sleep(0.2)
                f1 = start_drill(s, w)
                started.append((kind, s, w, rec, clock, f1, path, clicks))
        deadline = time.monotonic() + duration + 5
        while time.monotonic() < deadline and not all(x[2].done.is_set() for x in started):
            time.sleep(0.5)
        for kind, s, w, rec, clock, f1, path, clicks in started:
            rec.stop()
            by_size = clock.stop()
            zero = click_clock(path, clicks, by_size)
            run = run_figures(w, f1)
            if run["t0_ms"] is None:
                raise RuntimeError("cues: no question updates seen")
            cues = analyse_cues(path, zero, w, run, ref_rate, ref)
            res[kind].append({"run": run, "cues": cues, "zero_vs_live_ms": (zero - rec.live) * 1e3,
                              "size_clock_ms": (by_size - zero) * 1e3})
            if KEEP_AUDIO:
                os.makedirs(KEEP_AUDIO, exist_ok=True)
                shutil.copy(path, KEEP_AUDIO)
    return res


# ----------------------------------------------------------------------------- drill core


def bench_drill(paths):
    out = subprocess.run([paths["drill_bench"], "--benchmark_format=json",
                          "--benchmark_repetitions=7", "--benchmark_min_time=0.05"],
                         capture_output=True, text=True, check=True).stdout
    data = json.loads(out)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        unit = {"ns": 1, "us": 1e3, "ms": 1e6}[b.get("time_unit", "ns")]
        rows.setdefault(b["run_name"], []).append(b["real_time"] * unit)
    return rows


# ----------------------------------------------------------------------------- table


def fmt(x, digits=1):
    if x is None:
        return "—"
    return ("%%.%df" % digits) % x


def cell(values, digits=1):
    s = summary(values)
    if s is None:
        return "—"
    return "%s [%s–%s]" % (fmt(s[0], digits), fmt(s[1], digits), fmt(s[2], digits))


class Table:
    def __init__(self):
        self.rows = []

    def section(self, title):
        self.rows.append(("section", title))

    def row(self, name, prog, floor="", ratio="", target="", result=""):
        self.rows.append(("row", name, prog, floor, ratio, target, result))

    def print(self, head):
        cols = ["figure", "ポルミン  median [min–max]", "floor  median [min–max]",
                "ratio  median [min–max]", "target", "result"]
        body = [r[1:] for r in self.rows if r[0] == "row"]
        widths = [max(_w(c) for c in col) for col in zip(cols, *body)]
        line = "  ".join("-" * w for w in widths)
        print(head)
        print(line)
        print("  ".join(_pad(c, w) for c, w in zip(cols, widths)))
        print(line)
        for r in self.rows:
            if r[0] == "section":
                print(r[1])
            else:
                print("  ".join(_pad(c, w) for c, w in zip(r[1:], widths)).rstrip())
        print(line)


def _w(s):
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in s)


def _pad(s, w):
    return s + " " * (w - _w(s))


def verdict(ok):
    return "PASS" if ok else "MISS"


# The start-up and memory figures, each against a floor: (figure, its name, digits, target).
# A target of None makes the row information only.
STARTUP_FIGURES = (("map", "exec → window mapped (ms)", 1),
                   ("paint", "exec → first paint (ms)", 1),
                   ("cpu_map", "CPU used by the map (ms)", 1),
                   ("cpu_paint", "CPU used by the first paint (ms)", 1))
MEMORY_FIGURES = (("rss", "resident, VmRSS (MiB)", 2),
                  ("anon", "anonymous, RssAnon (MiB)", 2),
                  ("pss", "proportional, Pss (MiB)", 2))
# Targets against each floor; the font set-up (the font floor against the floor) has none.
TARGETS = {
    "floor": {"map": 1.2, "paint": 1.25, "rss": 1.2, "anon": 1.5},
    "font_floor": {"map": 1.05, "cpu_map": 1.05, "rss": 1.02, "anon": 1.05},
}


def compare_rows(t, mine, theirs, figures, targets):
    for key, name, digits in figures:
        ratios = [a[key] / b[key] for a, b in zip(mine, theirs)]
        target = targets.get(key)
        t.row("  " + name, cell([r[key] for r in mine], digits),
              cell([r[key] for r in theirs], digits), cell(ratios, 3),
              "≤ %.2f×" % target if target else "",
              verdict(summary(ratios)[0] <= target) if target else "info")


def startup_rows(t, st):
    """The program against the floor in Qt's default font, against the floor in the program's
    fonts, and what those fonts cost the floor; every ratio from launches of one round."""
    p, f, ff = st["porumin"], st["floor"], st.get("font_floor")
    rounds = "%d rounds, one launch at a time, interleaved" % len(p)
    sides = [("floor", f, p, "")]
    if ff:
        sides.append(("font_floor", ff, p, ", against the floor in the program's fonts"))
    for floor, theirs, mine, against in sides:
        t.section("start-up (%s)%s" % (rounds, against))
        compare_rows(t, mine, theirs, STARTUP_FIGURES, TARGETS[floor])
        t.section("memory %.0f s after the map%s" % (SETTLE, against))
        compare_rows(t, [r for r in mine if "rss" in r], [r for r in theirs if "rss" in r],
                     MEMORY_FIGURES, TARGETS[floor])
    if ff:
        t.section("the program's fonts: the floor in them (left) against the floor in Qt's "
                  "default font")
        compare_rows(t, ff, f, STARTUP_FIGURES, {})
        compare_rows(t, [r for r in ff if "rss" in r], [r for r in f if "rss" in r],
                     MEMORY_FIGURES, {})


def build_table(results, runs):
    t = Table()
    st = results.get("startup")
    if st:
        startup_rows(t, st)
    idle = results.get("idle")
    if idle:
        t.section("idle, %.0f s from %.0f s after the map" % (IDLE, SETTLE))
        u = idle["unfocused"]
        cpu = [r["cpu"] for r in u["porumin"]]
        t.row("  CPU, window not focused (ms)", cell(cpu, 2),
              cell([r["cpu"] for r in u["floor"]], 2),
              cell([a["cpu"] / b["cpu"] for a, b in zip(u["porumin"], u["floor"])], 2),
              "≤ 5 ms", verdict(summary(cpu)[0] <= 5.0))
        rp = [r["repaints"] for r in u["porumin"]]
        t.row("  repaints, window not focused", cell(rp, 0),
              cell([r["repaints"] for r in u["floor"]], 0), "", "0", verdict(max(rp) == 0))
        fo = idle["focused"]
        t.row("  CPU, focused: caret blinks (ms)", cell([r["cpu"] for r in fo["porumin"]], 2),
              cell([r["cpu"] for r in fo["floor"]], 2),
              cell([a["cpu"] / b["cpu"] for a, b in zip(fo["porumin"], fo["floor"])], 2), "",
              "info")
        t.row("  repaints, focused", cell([r["repaints"] for r in fo["porumin"]], 0),
              cell([r["repaints"] for r in fo["floor"]], 0), "", "", "info")
        outside = [r["repaints_outside_answer"] for r in fo["porumin"]]
        t.row("  repaints, focused, not the caret", cell(outside, 0),
              cell([r["repaints_outside_answer"] for r in fo["floor"]], 0), "", "0",
              verdict(max(outside) == 0))
    it = results.get("items")
    if it:
        p, f = it["porumin"], it["floor"]
        t.section("item timing, %d items at 1 s (X damage of the question line)" % ITEMS)
        worst = [r["max_item_dev"] for r in p]
        t.row("  largest |deviation| of an item (ms)", cell(worst, 2),
              cell([r["max_dev"] for r in f], 2), "", "≤ 5 ms", verdict(max(worst) <= 5.0))
        drift = [r["drift"] for r in p]
        t.row("  drift over the run: slope × 49 (ms)", cell(drift, 2),
              cell([r["drift"] for r in f], 2), "", "|·| ≤ 1 ms",
              verdict(max(abs(d) for d in drift) <= 1.0))
        t.row("  items seen (of %d; a repeated word does not repaint)" % ITEMS,
              cell([r["items_seen"] for r in p], 0), "", "", "", "info")
        steps = [s for r in p for s in r["countdown_steps"]]
        t.row("  countdown steps 3→2→1→item (ms)", cell(steps, 2), "", "", "", "info")
        t.row("  largest |deviation| in the countdown (ms)",
              cell([r["countdown_max_dev"] for r in p], 2), "", "", "≤ 5 ms",
              verdict(max(r["countdown_max_dev"] for r in p) <= 5.0))
        t.row("  F1 → \"(3秒前)\" (ms; up to 1000 by design)",
              cell([r["f1_to_first"] for r in p], 0), "", "", "≤ 1000",
              verdict(max(r["f1_to_first"] for r in p) <= 1000 + 15))
    cue_res = results.get("cues")
    if cue_res:
        cues = cue_res["faithful"]
        t.section("cue ON1 over a %d-item run at 1 s (recorded null sink that does not rewind)"
                  % ITEMS)
        lat = lambda r: [c["latency"] for c in r["cues"] if c.get("latency") is not None]
        worst = [max(lat(r), key=abs, default=None) for r in cues]
        n = len(CUE_SLOTS)
        heard = [len(lat(r)) for r in cues]
        ok = min(heard) == n and max(abs(x) for x in worst) <= 40
        t.row("  cue onset after its item, worst of a run (ms)", cell(worst, 1), "", "",
              "≤ 40 ms", verdict(ok))
        t.row("  cue onset after its item, every cue (ms)",
              cell([x for r in cues for x in lat(r)], 1), "", "", "", "info")
        t.row("  cues heard (of %d)" % n, cell(heard, 0), "", "", "all", verdict(min(heard) == n))
        whole = [sum(1 for c in r["cues"] if c.get("whole")) for r in cues]
        t.row("  cues that play whole (of %d)" % n, cell(whole, 0), "", "", "all",
              verdict(min(whole) == n))
        t.row("  item timing with the cue on: largest |deviation| (ms)",
              cell([r["run"]["max_item_dev"] for r in cues], 2), "", "", "", "info")
        t.row("  recording clock: file growth − clicks (ms)",
              cell([r["size_clock_ms"] for r in cues], 2), "", "", "", "info")
        hc = cue_res["harness"]
        t.section("cue ON1, the same on the harness's sink (it rewinds, and its recording then "
                  "misses the first ms of a sound)")
        t.row("  cue onset after its item, worst of a run (ms)",
              cell([max(lat(r), key=abs, default=None) for r in hc], 1), "", "", "", "info")
        t.row("  cues recorded whole (of %d)" % n,
              cell([sum(1 for c in r["cues"] if c.get("whole")) for r in hc], 0), "", "", "",
              "info")
        heads = [c["missing_head_ms"] for r in hc for c in r["cues"]
                 if (c.get("missing_head_ms") or 0) > 0.1]
        t.row("  … the others: first ms missing", cell(heads, 1) if heads else "—", "", "", "",
              "info")
    dr = results.get("drill")
    if dr:
        t.section("drill core (Google Benchmark, 7 repetitions; ns per operation)")
        for name, vals in dr.items():
            t.row("  " + name, cell(vals, 1), "", "", "", "info")
    return t


# ----------------------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--quick-runs", type=int, default=16,
                    help="launch pairs for start-up only, besides the runs + 2 that also read "
                    "the memory (default 16)")
    ap.add_argument("--only", default="startup,idle,items,cues,drill")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--keep-raw", help="write the raw figures as JSON here")
    ap.add_argument("--keep-audio", help="copy the cue recordings into this folder")
    ap.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the program (repeatable)")
    ap.add_argument("--program", help="measure this build of the program instead (e.g. a "
                    "candidate fix); the floor and tools still come from --build")
    args = ap.parse_args()
    if args.runs < 7:
        log("note: fewer than 7 runs; medians are less reliable")
    paths = {"porumin": os.path.join(args.build, "src", "windows", "porumin"),
             "floor": os.path.join(args.build, "bench", "floor"),
             "xwatch": os.path.join(args.build, "bench", "xwatch"),
             "drill_bench": os.path.join(args.build, "bench", "drill_bench"),
             "pulseclick": os.path.join(args.build, "bench", "pulseclick")}
    if args.program:
        paths["porumin"] = os.path.abspath(args.program)
    PROGRAM_ENV.update(v.split("=", 1) for v in args.program_env)
    PROGRAM_PATH[0] = paths["porumin"]
    for k, p in paths.items():
        if not os.access(p, os.X_OK):
            sys.exit("bench: %s is missing; build the \"bench\" preset first" % p)
    global KEEP_AUDIO
    KEEP_AUDIO = args.keep_audio
    only = set(args.only.split(","))
    results = {}
    started = time.monotonic()
    steps = [("startup", lambda: bench_startup(paths, args.runs + 2, args.quick_runs)),
             ("idle", lambda: bench_idle(paths, args.runs)),
             ("items", lambda: bench_items(paths, args.runs)),
             ("cues", lambda: bench_cues(paths, args.runs)),
             ("drill", lambda: bench_drill(paths))]
    failed = []
    for name, fn in steps:
        if name not in only:
            continue
        t = time.monotonic()
        log("%s …" % name)
        try:
            results[name] = fn()
        except Exception as exc:
            failed.append(name)
            log("%s could not be measured: %s" % (name, exc))
        log("%s took %.0f s" % (name, time.monotonic() - t))
    if args.keep_raw:
        with open(args.keep_raw, "w") as f:
            json.dump(results, f, indent=1, default=str)
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"],
                        capture_output=True, text=True).stdout.strip()
    head = "ポルミン benchmarks — %s — nproc %d, load %s, kernel %s, Qt %s — %.0f s" % (
        now, os.cpu_count(), "%.2f" % os.getloadavg()[0], platform.release(), qt or "?",
        time.monotonic() - started)
    build_table(results, args.runs).print(head)
    if failed:
        print("not measured: " + ", ".join(failed))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
