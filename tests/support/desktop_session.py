"""A desktop session for the tests with xscreensaver: an unprivileged user
(xscreensaver starts no screen saver as root), a real X server with two
monitors that the user may use, and a way into the test's sound server.

Everything here needs root: creating the user, starting Xorg.
"""
import os
import pwd
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DUMMY_DISPLAY = os.path.join(HERE, "dummy-display")

USER = "websaver-xss"


class Skip(Exception):
    """The test cannot run here (not for a fault of the program)."""


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def test_user(name=USER):
    """The user a desktop session runs as, created on first use."""
    if os.getuid() != 0:
        raise Skip("creating a user for the session needs root")
    for _ in range(50):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
        # Another test may hold the password file's lock for a moment.
        result = run(["useradd", "--create-home", "--shell", "/bin/sh", name])
        if result.returncode not in (0, 9):  # 9: created meanwhile
            time.sleep(0.2)
    try:
        return pwd.getpwnam(name)
    except KeyError:
        raise Skip("useradd failed: the session's user cannot be made")


def sandbox_works(user):
    """Whether the browser engine's sandbox can run for the user: it needs
    user, process and network namespaces without privileges."""
    return run(["runuser", "-u", user.pw_name, "--", "unshare", "--user", "--map-root-user", "--pid", "--net",
                "--fork", "true"]).returncode == 0


class TwoMonitorDisplay:
    """Xorg with the dummy driver and two monitors side by side, each a RandR
    output of its own (xscreensaver counts outputs, not RandR monitors), that
    the user may connect to."""

    def __init__(self, user, width=1024, height=768):
        self.width, self.height = width, height
        result = run(["bash", DUMMY_DISPLAY, "start", "%dx%d" % (2 * width, height)])
        if result.returncode != 0:
            raise Skip("no Xorg display: " + result.stderr.strip())
        values = dict(item.split("=", 1) for item in result.stdout.split())
        self.name, self.pid = values["DISPLAY"], int(values["XPID"])
        try:
            self.xrandr("--delmonitor", "S0")
            timing = "85.0 %d %d %d %d %d %d %d %d" % (width, width + 40, width + 140, width + 240,
                                                       height, height + 3, height + 9, height + 30)
            self.xrandr("--newmode", "half", *timing.split())
            for output in ("DUMMY0", "DUMMY1"):
                self.xrandr("--addmode", output, "half")
            self.xrandr("--output", "DUMMY0", "--mode", "half", "--pos", "0x0",
                        "--output", "DUMMY1", "--mode", "half", "--pos", "%dx0" % width)
            self.x("xhost", "+SI:localuser:" + user.pw_name)
        except Exception:
            self.close()
            raise

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def x(self, *command):
        result = run(list(command), env=self.env())
        if result.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(command), result.stderr))
        return result.stdout

    def xrandr(self, *arguments):
        return self.x("xrandr", *arguments)

    def monitor_areas(self):
        """The crop geometry of each monitor, left to right."""
        return ["%dx%d+%d+0" % (self.width, self.height, i * self.width) for i in range(2)]

    def close(self):
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            return
        for _ in range(50):
            try:
                os.kill(self.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)


class SoundDoor:
    """A socket into the test's PulseAudio server that any local user may
    use, without a cookie; gone when closed."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="websaver-sound-")
        os.chmod(self.folder, 0o755)
        self.socket = os.path.join(self.folder, "native")
        result = run(["pactl", "load-module", "module-native-protocol-unix",
                      "socket=" + self.socket, "auth-anonymous=1"])
        if result.returncode != 0:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise RuntimeError("no way into the sound server: " + result.stderr)
        self.module = result.stdout.strip()

    def close(self):
        run(["pactl", "unload-module", self.module])
        shutil.rmtree(self.folder, ignore_errors=True)


def user_processes(user):
    """(pid, command) of the user's processes that still run (those that
    ended and wait for init to reap them run no more)."""
    result = run(["ps", "-o", "pid=,stat=,args=", "-u", user.pw_name])
    found = []
    for line in result.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and not parts[1].startswith("Z"):
            found.append((int(parts[0]), parts[2]))
    return found


def end_user_processes(user):
    for pid, _ in user_processes(user):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def give_to(user, *paths):
    for path in paths:
        os.chown(path, user.pw_uid, user.pw_gid)


def copy_program(program, folder, name):
    """The program copied into the saver folder under the saver's name, with
    the decoder library beside it: the user may not reach the build folder."""
    target = os.path.join(folder, name)
    shutil.copy2(os.path.realpath(program), target)
    library = os.path.join(os.path.dirname(os.path.realpath(program)), "libmpegdll.so")
    if os.path.exists(library):
        shutil.copy2(os.path.realpath(library), os.path.join(folder, "libmpegdll.so"))
    return target
