"""Faults of a session's ibus daemon: gone (a crash), stalled, and back again.

    from ibus_faults import IbusFaults
    with E2ESession(ime=True) as s:
        ime = IbusFaults(s)
        ime.kill()        # SIGKILL, as a crash; its Mozc engine and portal end with it
        ime.restart()     # a new daemon on the same address, Mozc in hiragana again
        ime.stop(); ime.cont()   # alive but answering nothing, then going on

The daemon keeps the name org.freedesktop.IBus on the session bus while it
runs; kill() returns once the name is gone, restart() once the new daemon has
it and Mozc is its engine.  A killed daemon leaves its socket file behind and
a new one cannot bind to it, so restart() removes it first (a daemon that ends
normally removes it itself).
"""
import os
import signal

from session import E2EError, _proc_alive, wait_until

IBUS_NAME = "org.freedesktop.IBus"


class IbusFaults:
    def __init__(self, session):
        if not session.ime:
            raise E2EError("IbusFaults needs E2ESession(ime=True)")
        self.s = session

    def daemon(self):
        """The Popen of the daemon the session runs now."""
        procs = [p for name, p in self.s._procs if name == "ibus-daemon" and p.poll() is None]
        if not procs:
            raise E2EError("no ibus-daemon is running in this session")
        return procs[-1]

    def pid(self):
        return self.daemon().pid

    def has_name(self):
        return self.s._name_has_owner(IBUS_NAME)

    def kill(self):
        proc = self.daemon()
        self._argv = proc.args
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait(5)
        wait_until(lambda: not self.has_name(), 5, "the killed daemon to leave the session bus")

    def stop(self):
        os.kill(self.pid(), signal.SIGSTOP)

    def cont(self):
        os.kill(self.pid(), signal.SIGCONT)

    def restart(self):
        argv = getattr(self, "_argv", None)
        if argv is None:
            argv = self.daemon().args
            self.kill()
        address = self.s.env["IBUS_ADDRESS"]
        socket = address.split("path=", 1)[1].split(",", 1)[0]
        if os.path.exists(socket):
            os.unlink(socket)
        self.s.spawn(list(argv), name="ibus-daemon")
        wait_until(self.has_name, 10, "the new daemon on the session bus")
        self.s.set_engine("mozc-jp", timeout=20)
        self._argv = None

    def alive(self):
        return any(_proc_alive(p.pid) for name, p in self.s._procs if name == "ibus-daemon")
