"""Orca in an E2E session, as a screen reader user runs it, with its debug log
read for what it hands to speech.

    from orca import Orca
    with E2ESession(ime=True) as s:
        orca = Orca(s).start()          # returns once Orca has spoken its greeting
        s.launch([program], wait_window="^ポルミン$")
        mark = orca.mark()
        ...
        said = orca.wait_spoken(lambda u: u.text == "ねこ", since=mark)
        said.wall                       # time.time() of the line (Orca's own stamp)
        orca.stop()                     # this Orca only

    ja = japanese_locale(s)             # LANG=ja_JP.UTF-8, compiled into the session
    orca = Orca(s, env_extra=ja, debug_file=...).start()
    orca.language()                     # "ja": what speech-dispatcher was told

Everything lives in the session's home: speech-dispatcher's configuration
(XDG_CONFIG_HOME/speech-dispatcher), Orca's settings and customizations
(XDG_DATA_HOME/orca) and the debug log (in the session folder).  Orca is
never started with --replace, which ends every Orca of the user; the session
ends it (and the speech-dispatcher it spawned) with the rest of its processes.

speech-dispatcher speaks through espeak-ng into ALSA's null device: with no
audio output that works, Orca hangs in its first utterance, and Qt then waits
about 100 ms on every key for Orca's answer.  The null device never blocks.
"""
import array
import datetime
import os
import re
import shutil
import subprocess
import time

from session import E2EError, wait_until

SPEECHD_CONF = """\
LogLevel 3
LogDir "default"
DefaultVolume 100
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
SymbolsPreproc "char"
SymbolsPreprocFile "gender-neutral.dic"
SymbolsPreprocFile "font-variants.dic"
SymbolsPreprocFile "symbols.dic"
SymbolsPreprocFile "emojis.dic"
SymbolsPreprocFile "orca.dic"
SymbolsPreprocFile "orca-chars.dic"
"""

# Open JTalk (Debian 13: speech-dispatcher-openjtalk, open-jtalk-mecab-naist-jdic and, from
# contrib, hts-voice-nitech-jp-atr503-m001) instead of espeak-ng, its sound kept through ALSA's
# file plugin in front of the null device, which does not pace it.
OPENJTALK_MODULE = "/usr/lib/speech-dispatcher-modules/sd_openjtalk"
OPENJTALK_VOICE = "/usr/share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice"
ASOUNDRC = """\
pcm.kept {
    type file
    slave { pcm "null" }
    file "%s"
    format "raw"
}
"""


def openjtalk_installed():
    return os.path.exists(OPENJTALK_MODULE) and os.path.exists(OPENJTALK_VOICE)


# Orca writes its debug log through a buffered file; a line must be readable
# as soon as it is written, so the log is switched to line buffering.
CUSTOMIZATIONS = """\
import orca.debug as debug

if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
"""

# "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'" followed by the voice; the event
# Orca was handling is bracketed by "vvvvv PROCESS OBJECT EVENT type vvvvv"
# and "^^^^^ PROCESS OBJECT EVENT type ^^^^^" (Orca 43), or by "vvvvv START
# PRIORITY-n OBJECT EVENT TYPE (queue size: n) vvvvv" and "^^^^^ FINISHED
# PRIORITY-n OBJECT EVENT TYPE ^^^^^", the type in capitals (Orca 48).
_SPEECH = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d{6}) - SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{.*\}$")
_EVENT = re.compile(
    r"^(vvvvv|\^\^\^\^\^) (?:PROCESS|START|FINISHED)(?: PRIORITY-\d+)? OBJECT EVENT (\S+)")
# The language Orca set in speech-dispatcher, from its "SD rate …, language ja" line.
_SD_LANGUAGE = re.compile(r"^\s*SD rate .*, language (\S+)")


class Utterance:
    """One text Orca handed to speech: text, wall (time.time() of Orca's
    stamp), seen (time.monotonic() when the test read the line), index, and
    event: the accessibility event Orca said it for ("object:text-changed:insert"
    for an echo of typed text, say), or None (a key echo, its own messages)."""

    def __init__(self, text, wall, seen, index, event):
        self.text, self.wall, self.seen, self.index = text, wall, seen, index
        self.event = event

    def __repr__(self):
        return "%r@%.3f(%s)" % (self.text, self.wall, self.event)


class Orca:
    def __init__(self, session, debug_file=None, env_extra=None, openjtalk=False):
        """openjtalk: speak through Open JTalk, its sound (16-bit samples) kept
        in self.sound_path."""
        self.s = session
        self.env_extra = env_extra
        self.openjtalk = openjtalk
        self.sound_path = os.path.join(session.tmp, "openjtalk.raw")
        self.log_path = debug_file or os.path.join(session.tmp, "orca-debug.out")
        self.proc = None
        self._read = 0
        self._partial = ""
        self._event = None
        self.spoken = []
        self.languages = []

    def _own(self, path):
        for root, dirs, files in os.walk(path):
            for n in [root] + [os.path.join(root, x) for x in dirs + files]:
                os.chown(n, self.s._uid, self.s._gid)

    def _write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def configure(self):
        env = self.s.env
        speechd = os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")
        conf = SPEECHD_CONF
        if self.openjtalk:
            conf = conf.replace('AudioALSADevice "null"', 'AudioALSADevice "kept"').replace(
                "DefaultModule espeak-ng", 'AddModule "openjtalk" "sd_openjtalk" "openjtalk.conf"\n'
                "DefaultModule openjtalk")
            self._write(os.path.join(env["HOME"], ".asoundrc"), ASOUNDRC % self.sound_path)
            self._own(os.path.join(env["HOME"], ".asoundrc"))
        else:
            try:
                os.remove(os.path.join(env["HOME"], ".asoundrc"))
            except FileNotFoundError:
                pass
        self._write(os.path.join(speechd, "speechd.conf"), conf)
        os.makedirs(os.path.join(speechd, "modules"), exist_ok=True)
        for module in ["espeak-ng"] + (["openjtalk"] if self.openjtalk else []):
            shutil.copy("/etc/speech-dispatcher/modules/%s.conf" % module,
                        os.path.join(speechd, "modules", "%s.conf" % module))
        orca_dir = os.path.join(env["XDG_DATA_HOME"], "orca")
        self._write(os.path.join(orca_dir, "orca-customizations.py"), CUSTOMIZATIONS)
        self._own(speechd)
        self._own(orca_dir)
        # Orca makes the log file itself, as the session user.
        self._own(os.path.dirname(self.log_path))

    def start(self, timeout=30):
        """Start Orca and wait until it has spoken (its greeting): then speech
        goes through and the next utterances are the program's."""
        if self.s.run(["pgrep", "-u", str(self.s._uid), "-x", "orca"],
                      check=False, as_user=False).returncode == 0:
            raise E2EError("an Orca of this user is already running; it is not ours to end")
        self.configure()
        self.proc = self.s.spawn(["orca", "--debug-file=" + self.log_path], name="orca",
                                 env_extra=self.env_extra)
        try:
            wait_until(lambda: self._poll() or self.spoken, timeout,
                       "Orca's first SPEECH OUTPUT in %s" % self.log_path, interval=0.05)
        except E2EError:
            raise E2EError("%s\norca.log:\n%s" % (self.tail(), self._file_tail("orca.log")))
        return self

    def stop(self, timeout=10, speechd_gone=False):
        """End this Orca (only the one this object started) and wait for it;
        with speechd_gone, also for the speech-dispatcher it spawned, which ends
        itself a few seconds after its last client, so that the next Orca
        spawns one that reads its configuration anew."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout)
        if speechd_gone:
            wait_until(lambda: self.s.run(
                ["pgrep", "-u", str(self.s._uid), "-x", "speech-dispatch"], check=False,
                as_user=False).returncode != 0, 30, "speech-dispatcher ending by itself")

    def sound_size(self):
        """Bytes of sound Open JTalk has made so far."""
        try:
            return os.path.getsize(self.sound_path)
        except OSError:
            return 0

    def sound_peak(self, start, end):
        """(peak, samples) of the sound between two sizes."""
        with open(self.sound_path, "rb") as f:
            f.seek(start)
            data = f.read(end - start)
        samples = array.array("h")
        samples.frombytes(data[:len(data) // 2 * 2])
        return max((abs(x) for x in samples), default=0), len(samples)

    def language(self):
        """The language Orca last set for speech ("ja"), or None."""
        self._poll()
        return self.languages[-1] if self.languages else None

    # ------------------------------------------------------------- the log
    def _poll(self):
        """Read the lines written since the last call; return any new
        utterances."""
        if self.proc is not None and self.proc.poll() is not None:
            raise E2EError("Orca exited with %s\n%s" % (self.proc.returncode, self.tail()))
        try:
            with open(self.log_path, "rb") as f:
                f.seek(self._read)
                data = f.read()
        except FileNotFoundError:
            return []
        now = time.monotonic()
        self._read += len(data)
        text = self._partial + data.decode("utf-8", errors="replace")
        lines = text.split("\n")
        self._partial = lines.pop()
        new = []
        for line in lines:
            lang = _SD_LANGUAGE.match(line)
            if lang:
                self.languages.append(lang.group(1))
                continue
            e = _EVENT.match(line)
            if e:
                self._event = e.group(2).lower() if e.group(1) == "vvvvv" else None
                continue
            m = _SPEECH.match(line)
            if m:
                new.append(Utterance(m.group(5), _wall(m), now, len(self.spoken),
                                     self._event))
                self.spoken.append(new[-1])
        return new

    def mark(self):
        """The number of utterances so far, for since=."""
        self._poll()
        return len(self.spoken)

    def since(self, mark):
        self._poll()
        return self.spoken[mark:]

    def wait_spoken(self, predicate, timeout=5.0, since=0):
        """The first utterance from index since on that satisfies predicate."""
        deadline = time.monotonic() + timeout
        while True:
            for u in self.since(since):
                if predicate(u):
                    return u
            if time.monotonic() > deadline:
                raise E2EError("Orca never spoke what was awaited; since #%d it spoke %r"
                               % (since, [u.text for u in self.spoken[since:]]))
            time.sleep(0.003)

    def settle(self, quiet=0.5, timeout=10.0):
        """Wait until Orca has spoken nothing new for quiet seconds."""
        deadline = time.monotonic() + timeout
        count, last = len(self.spoken), time.monotonic()
        while time.monotonic() - last < quiet:
            self._poll()
            if len(self.spoken) != count:
                count, last = len(self.spoken), time.monotonic()
            if time.monotonic() > deadline:
                raise E2EError("Orca kept talking for %.0f s" % timeout)
            time.sleep(0.01)

    def _file_tail(self, name, chars=3000):
        try:
            with open(os.path.join(self.s.tmp, name), encoding="utf-8", errors="replace") as f:
                return f.read()[-chars:]
        except OSError as exc:
            return "(%s)" % exc

    def tail(self, chars=3000):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return "Orca debug log, last part:\n" + f.read()[-chars:]
        except OSError as exc:
            return "(no Orca debug log: %s)" % exc


def japanese_locale(session):
    """The environment of a Japanese desktop session: LANG=ja_JP.UTF-8, the
    locale compiled (locales package) into the session's own folder and found
    through LOCPATH, so that the system's locales stay as they are."""
    folder = os.path.join(session.tmp, "locale")
    compiled = os.path.join(folder, "ja_JP.UTF-8")
    if not os.path.isdir(compiled):
        os.makedirs(folder, exist_ok=True)
        # localedef also reports warnings by its exit status; the locale is made all the same.
        out = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", compiled],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if not os.path.isfile(os.path.join(compiled, "LC_CTYPE")):
            raise E2EError("localedef could not make ja_JP.UTF-8 (Debian package locales): %s"
                           % (out.stderr or out.stdout).strip())
        for root, dirs, files in os.walk(folder):
            for n in dirs + files:
                os.chmod(os.path.join(root, n), 0o755 if n in dirs else 0o644)
        os.chmod(folder, 0o755)
    return {"LANG": "ja_JP.UTF-8", "LANGUAGE": "ja", "LOCPATH": folder}


def _wall(match):
    """time.time() of an Orca stamp (local time of day, today; a stamp from
    just before midnight belongs to yesterday)."""
    h, m, s, us = (int(match.group(i)) for i in range(1, 5))
    now = datetime.datetime.now()
    stamp = now.replace(hour=h, minute=m, second=s, microsecond=us)
    if stamp - now > datetime.timedelta(hours=12):
        stamp -= datetime.timedelta(days=1)
    return stamp.timestamp()
