#!/usr/bin/python3
"""Instructions from exec to the window's map, counted by callgrind, for the program, the floor and
the floor in the program's fonts; prints them with their ratios.

    /usr/bin/python3 bench/startup_instructions.py [--runs N] [--build DIR] [--program FILE]
                                                   [--keep DIR]

Each program runs under `valgrind --tool=callgrind` in a bench session (Xvfb, session D-Bus and
AT-SPI, accessibility off), and its profile is cut where it first asks the X server to map a
window (`--dump-before=xcb_map_window`): part 1 of the profile is its start-up up to the map.
Instruction counts hardly move with the machine's load, so they show what the program adds over
the floors where start-up times swing. With --keep the profiles stay in DIR; read one with
`callgrind_annotate --inclusive=yes --tree=calling DIR/porumin-0.PID.1`.
"""

import argparse
import glob
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from ui_bench import STARTUP_LAUNCHES, _pad, quiet_session  # noqa: E402

TIMEOUT = 120    # a start-up under callgrind takes a few seconds


def instructions_to_map(session, program, args, out):
    """Runs program under callgrind until its first map request; the instructions before it."""
    proc = session.spawn(["valgrind", "--tool=callgrind", "--dump-before=xcb_map_window",
                          "--callgrind-out-file=%s.%%p" % out, program, *args],
                         name=os.path.basename(out))
    try:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and proc.poll() is None:
            for part in glob.glob(out + ".*.1"):
                with open(part) as f:
                    text = f.read()
                # The dump is whole once its totals are written.
                totals = [line for line in text.splitlines() if line.startswith("totals:")]
                if totals:
                    return int(totals[0].split()[1])
            time.sleep(0.2)
        raise RuntimeError("%s %s: no map under callgrind" % (program, " ".join(args)))
    finally:
        proc.terminate()
        proc.wait(30)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "bench"))
    ap.add_argument("--program", help="this build of the program instead")
    ap.add_argument("--keep", help="keep the profiles in this folder")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("bench: valgrind is missing (bench/packages.txt)")
    paths = {"porumin": args.program or os.path.join(args.build, "src", "windows", "porumin"),
             "floor": os.path.join(args.build, "bench", "floor")}
    paths["font_floor"] = paths["floor"]
    folder = args.keep or tempfile.mkdtemp(prefix="porumin-callgrind-")
    os.makedirs(folder, exist_ok=True)
    # The session's user must write the profiles.
    os.chmod(folder, 0o777)
    counts = {key: [] for key, _ in STARTUP_LAUNCHES}
    s = quiet_session()
    try:
        for i in range(args.runs):
            for key, extra in STARTUP_LAUNCHES:
                out = os.path.join(folder, "%s-%d" % (key, i))
                counts[key].append(instructions_to_map(s, paths[key], extra, out))
    finally:
        s.close()
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    median = {key: statistics.median(values) for key, values in counts.items()}
    print("instructions from exec to the map, median of %d (callgrind)" % args.runs)
    names = {"porumin": "ポルミン", "floor": "floor, Qt's default font",
             "font_floor": "floor, the program's fonts"}
    for key, _ in STARTUP_LAUNCHES:
        print("  %s %6.2f M  [%s]" % (_pad(names[key], 28), median[key] / 1e6,
                                     " ".join("%.2f" % (v / 1e6) for v in counts[key])))
    for mine, theirs in (("porumin", "font_floor"), ("porumin", "floor"), ("font_floor", "floor")):
        print("  %s / %s: %.3f ×  (%+.2f M)" % (
            names[mine], names[theirs], median[mine] / median[theirs],
            (median[mine] - median[theirs]) / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
