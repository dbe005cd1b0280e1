"""A D-Bus daemon of a test's own (the session bus's configuration), for the
desktop services a test runs or stands in for; and the stand-ins for the
desktop's lock announcers and GNOME's session manager on such buses
(lock_announcers.py, run by Debian's Python, which has the D-Bus modules)."""
import os
import subprocess

ANNOUNCERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lock_announcers.py")


class PrivateBus:
    def __init__(self, as_user=None, folder=None):
        """as_user: turns the daemon's command into one run as another user
        (a bus of the session's configuration takes only its own user).
        folder: where its socket goes (by default in /tmp, where a daemon
        that is killed leaves it)."""
        command = ["dbus-daemon", "--session", "--nofork", "--print-address=1"]
        if folder:
            command.append("--address=unix:dir=" + folder)
        self.process = subprocess.Popen(as_user(command) if as_user else command,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the bus daemon gave no address")

    def close(self):
        self.process.kill()
        self.process.wait()


class Announcers:
    """The stand-ins, with their commands (see lock_announcers.py)."""

    def __init__(self, system, session):
        self.process = subprocess.Popen(["/usr/bin/python3", ANNOUNCERS, system.address, session.address],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the announcers did not start")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "done " + command:
            raise RuntimeError("the announcers did not " + command)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
