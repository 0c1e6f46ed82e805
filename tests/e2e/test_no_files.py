#!/usr/bin/python3
"""The program writes no file: started in a fresh, empty HOME with no XDG_*
variables at all (so no XDG_RUNTIME_DIR either), it picks every setting, runs a
drill, opens the about window and quits, on plain X11 and with ibus and Mozc;
it plays both cues with the session's PulseAudio and with no server to be
found; and it leaves nothing behind in HOME, in its temporary folder (TMPDIR,
where Qt and the libraries would put what they make in /tmp) or in /tmp
itself."""
import os
import sys
import time

# The harness (drive, session, sound and the rest) lives in harness/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
import drive
from drive import ABOUT, ABOUT_TITLE, ANSWER, MAIN, QUESTION
from test_input_method import clear_box

XDG = ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
       "XDG_CACHE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS")

# The cue selector has checks of its own, with and without a sound server to be found.
SETTINGS = [("F5", 5), ("F6", 5), ("F7", 5)]


class FreshRun:
    """The installed program started in a fresh HOME and TMPDIR, owned by the
    session user, with every XDG_* variable removed from its environment."""

    def __init__(self, s, inst, name, ibus=False, unset_more=()):
        unset = (XDG if ibus else XDG + ("QT_IM_MODULE",)) + tuple(unset_more)
        self.s = s
        self.home = self._folder(name + "-home")
        self.tmpdir = self._folder(name + "-tmp")
        self.uid = s._uid
        self.tmp_before = self._tmp_entries()
        env = ["HOME=" + self.home, "TMPDIR=" + self.tmpdir]
        if ibus:
            # Where the daemon wrote its address; the program's own config folder is empty.
            folder = os.path.join(s.env["XDG_CONFIG_HOME"], "ibus", "bus")
            env.append("IBUS_ADDRESS_FILE=" + os.path.join(folder, os.listdir(folder)[0]))
        argv = ["/usr/bin/env"] + [a for v in unset for a in ("-u", v)] + env + [inst.program]
        s.program = s.launch(argv, wait_window=drive.MAIN_TITLE, name=name)

    def _folder(self, name):
        path = os.path.join(self.s.tmp, name)
        os.makedirs(path)
        os.chown(path, self.s._uid, self.s._gid)
        os.chmod(path, 0o700)
        return path

    def _tmp_entries(self):
        found = set()
        for entry in os.listdir("/tmp"):
            try:
                if os.lstat(os.path.join("/tmp", entry)).st_uid == self.uid:
                    found.add(entry)
            except OSError:
                pass
        return found

    def quit(self):
        drive.expect_exit(self.s, "F10", lambda: self.s.key("F10"), within=5)

    def made(self):
        """Everything the run left in HOME, TMPDIR and /tmp."""
        found = []
        for folder in (self.home, self.tmpdir):
            for root, dirs, files in os.walk(folder):
                found += [os.path.join(root, n) for n in dirs + files]
        found += ["/tmp/" + e for e in sorted(self._tmp_entries() - self.tmp_before)
                  if not self.s.tmp.startswith("/tmp/" + e)]
        return sorted(found)


def step_settings(s):
    for key, presses in SETTINGS:
        for _ in range(presses):
            before = drive.captions(s)
            s.key(key)
            drive.wait_for(lambda: drive.captions(s) != before, 1.0, "%s to act" % key)


def open_about(s):
    s.key("F9")
    drive.wait_for(lambda: drive.window_visible(s, ABOUT_TITLE), 2.0, "the about window")
    drive.wait_for(lambda: drive.is_active(s, ABOUT), 1.0, "the about window to be active")
    s.key("Return")
    drive.wait_for(lambda: drive.is_active(s, MAIN), 1.0, "the main window to be active")


def short_drill(s):
    drive.set_captions(s, "F5", "1秒", 1)

    def answer(index, item):
        s.type_text(item, delay=15)
        return item

    return drive.drive_run(s, answer, seconds=1, count=10)


def check_x11(s, inst):
    run = FreshRun(s, inst, "x11")
    step_settings(s)
    s.key("F1")
    drive.wait_for(lambda: drive.read(s, QUESTION) in drive.COUNTDOWN, 1.5, "the countdown")
    s.key("F1")
    open_about(s)
    run.quit()
    made = run.made()
    assert not made, "the run left %s" % ", ".join(made)
    return "settings, a countdown, the about window and F10: nothing left behind"


def check_ibus(s, inst):
    run = FreshRun(s, inst, "ibus", ibus=True)
    for attempt in range(1, 21):
        s.type_romaji("a")
        t, got = drive.poll(s, ANSWER, lambda x: x != "", 1.0)
        clear_box(s, got)
        if got == "あ":
            break
        time.sleep(0.1)
    assert got == "あ", "Mozc never composed in the program (last %r)" % got
    s.set_engine("xkb:us::eng")
    step_settings(s)
    drill = short_drill(s)
    open_about(s)
    run.quit()
    s.set_engine("mozc-jp")
    made = run.made()
    assert not made, "the run left %s" % ", ".join(made)
    return "あ through Mozc, settings, a drill (%s), the about window: nothing left behind" % (
        drill.score)


def both_cues(s):
    drive.set_captions(s, "F8", "ON1", 4)
    s.key("F1")
    drive.wait_for(lambda: drive.read(s, QUESTION) in drive.COUNTDOWN, 1.5, "the countdown")
    drive.set_captions(s, "F8", "ON2", 4)
    time.sleep(1.2)
    s.key("F1")


def check_cue(s, inst):
    """The session's server, named in PULSE_SERVER, and a home with no PulseAudio settings: no
    cookie, no runtime folder, no bell cache."""
    run = FreshRun(s, inst, "cue")
    recording = s.start_recording(os.path.join(s.tmp, "no-files-cue.wav"))
    both_cues(s)
    heard = recording.read().onsets(0.01)
    run.quit()
    made = run.made()
    assert heard, "the cue never reached the session's server"
    assert not made, "the run left %s" % ", ".join(made)
    return "%d onsets heard: nothing left behind" % len(heard)


def check_cue_no_server(s, inst):
    """No server to be found: neither PULSE_SERVER nor XDG_RUNTIME_DIR. libpulse left to look by
    itself would make ~/.config/pulse/<machine id>-runtime and a /tmp/pulse-* folder."""
    run = FreshRun(s, inst, "cue-no-server", unset_more=("PULSE_SERVER", "PULSE_RUNTIME_PATH"))
    both_cues(s)
    run.quit()
    made = run.made()
    assert not made, "the run left %s" % ", ".join(made)
    return "both cues chosen, silent: nothing left behind"


def main():
    args = drive.parse_args()
    checks = drive.Checks("e2e no files")
    with drive.Installed(args.build_dir) as inst, \
            drive.E2ESession(ime=True, sound=True, verbose=args.verbose) as s:
        checks.run("X11 without an input method: no file made", check_x11, s, inst)
        checks.run("ibus and Mozc, with a drill: no file made", check_ibus, s, inst)
        checks.run("both cues, the session's server: no file made", check_cue, s, inst)
        checks.run("both cues, no server to be found: no file made", check_cue_no_server, s,
                   inst)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
