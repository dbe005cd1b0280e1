"""The session of a Wayland desktop for the end-to-end tests, run as a user
made for the tests (sway, KWin and GNOME Shell refuse root or want a login
of their own): a folder per desktop with the user's runtime folder and home,
the clients run as the user with the environment of the desktop's login,
and the ending of it all.

Desktops may run side by side: closing one ends only the processes that
carry its runtime folder in their environment, also those of a test that
was killed before it could close its own (each folder names the test that
made it, and the next desktop clears those of tests that are gone).

Everything here needs root: Skip (exit 77) otherwise.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from desktop_session import Skip, test_user
from saver_harness import stop


class UserSession:
    """A desktop's user, folder, runtime folder and home, and its clients.
    A subclass starts its compositor and says what a client of it gets from
    the login (env); it stops the compositor in stop_desktop."""

    def __init__(self, user, prefix, what="the desktop", folder_of=None):
        """prefix: the start of the folder's name, one per kind of desktop.
        folder_of: a session whose user and folders this one shares (a
        compositor nested in it), closed with this one."""
        self.clients = []
        self.outer = folder_of
        if folder_of:
            self.user, self.folder = folder_of.user, folder_of.folder
            self.runtime, self.home = folder_of.runtime, folder_of.home
            return
        if os.geteuid() != 0:
            raise Skip("%s runs as a user made for it: that needs root" % what)
        self.user = test_user(user)
        clear_abandoned(self.user, prefix)
        self.folder = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.folder, 0o755)
        with open(os.path.join(self.folder, "owner"), "w") as owner:
            owner.write(str(os.getpid()))
        try:
            self.runtime = self._own_folder("run", 0o700)
            self.home = self._own_folder("home", 0o755)
        except BaseException:
            end_session(self.user, self.folder)
            raise

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.close()

    def _own_folder(self, name, mode):
        path = os.path.join(self.folder, name)
        os.mkdir(path, mode)
        return self.give(path)

    def give(self, path):
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def reachable(self, path):
        """A copy of a file where the user may read and run it (the tests'
        folder may be closed to others)."""
        target = os.path.join(self.folder, os.path.basename(path))
        if not os.path.exists(target):
            shutil.copy2(os.path.realpath(path), target)
            os.chmod(target, 0o755)
        return target

    def env(self):
        """What a client of the desktop gets from its login."""
        return {}

    def as_user(self, command, env=None, session=True):
        """command run as the user with a clean environment: the session's
        (once there is one) and env on top; a value of None takes a variable
        away."""
        values = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": self.home,
                  "USER": self.user.pw_name, "LOGNAME": self.user.pw_name, "XDG_RUNTIME_DIR": self.runtime}
        if session:
            values.update(self.env())
        values.update(env or {})
        # Ended with the test, should it be killed before it can close the desktop.
        return (["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid, "--init-groups",
                 "--pdeathsig", "TERM", "env", "-i"]
                + ["%s=%s" % item for item in values.items() if item[1] is not None] + list(command))

    def start(self, command, env=None, session=True, **popen):
        """A process run as the user on this desktop, with env on top of the
        session's; ended when the desktop closes."""
        popen.setdefault("cwd", self.home)
        process = subprocess.Popen(self.as_user(command, env, session), **popen)
        self.clients.append(process)
        return process

    def stop_desktop(self):
        """Stops what the desktop itself runs, once its clients are gone."""

    def close(self):
        for process in reversed(self.clients):
            if process.stdin:
                try:
                    process.stdin.close()
                except OSError:
                    pass
            stop(process)
        self.stop_desktop()
        if self.outer:
            self.outer.close()
        else:
            end_session(self.user, self.folder)


def session_processes(user, folder):
    """The user's processes that belong to the desktop in folder: they carry
    its runtime folder in their environment (the compositor, XWayland, the
    clients and whatever they started)."""
    marker = ("XDG_RUNTIME_DIR=" + os.path.join(folder, "run")).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != user.pw_uid:
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if marker in environ.read().split(b"\0"):
                    with open("/proc/%s/stat" % entry) as stat:
                        if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                            found.append(int(entry))
        except OSError:
            pass
    return found


def end_session(user, folder):
    """Kills what is left of the desktop in folder, takes away XWayland's
    socket and lock should it have been killed (others' X servers pick
    their display numbers from these), and removes the folder."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = session_processes(user, folder)
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    try:
        display = open(os.path.join(folder, "run", "display")).read().strip()
    except OSError:
        display = ""
    if display[1:].isdigit():
        for path in ("/tmp/.X11-unix/X" + display[1:], "/tmp/.X%s-lock" % display[1:]):
            try:
                if os.lstat(path).st_uid == user.pw_uid and not os.path.exists("/proc/%s" % _lock_owner(path)):
                    os.remove(path)
            except OSError:
                pass
    shutil.rmtree(folder, ignore_errors=True)


def _lock_owner(path):
    """The process an X lock file names; the socket's own lock tells."""
    lock = path if path.endswith("-lock") else "/tmp/.X%s-lock" % path.rsplit("X", 1)[1]
    try:
        return int(open(lock).read().strip())
    except (OSError, ValueError):
        return 0


def clear_abandoned(user, prefix):
    """The desktops of tests that were killed before they could close
    theirs: each folder names the test that made it."""
    top = tempfile.gettempdir()
    for name in os.listdir(top):
        folder = os.path.join(top, name)
        if not name.startswith(prefix) or not os.path.isdir(folder):
            continue
        try:
            owner = int(open(os.path.join(folder, "owner")).read().strip())
        except (OSError, ValueError):
            continue
        if not os.path.exists("/proc/%d" % owner):
            end_session(user, folder)
