"""The desktops people run, for the end-to-end tests: KDE Plasma's compositor
(KWin) and GNOME Shell, each headless with two outputs, as Debian 13 has
them (KWin 6.3, GNOME Shell 48).

Like the sway desktop (wayland_desktop.py), each is a UserSession
(user_session.py): it runs as a user made for the tests, with a runtime
folder and a home of its own per desktop, and session buses of its own run
as that user (a bus of the session's configuration takes only its own
user); closing a desktop ends every process that carries its runtime
folder, also those of a test that was killed before it could close its
own. Clients get the environment a login to that desktop gives,
without QT_QPA_PLATFORM.

    with KdeDesktop() as kde:                      # kwin_wayland --virtual
        kde.start([program, "--idle"], env=...)
        kde.windows(); kde.screen_locked()
    with KdeDesktop(nested=True) as kde:           # KWin in a headless sway,
        kde.host.screenshot()                      # whose pictures grim takes
    with GnomeDesktop(settings=[...]) as gnome:    # gnome-shell --headless
        gnome.key(KEY_ESC); gnome.screenshot(); gnome.overview_active()

KWin without /dev/dri draws with QPainter, and its screenshot interface does
not exist then: its windows are read through a KWin script instead, or it
runs nested in a headless sway, whose screenshots show KWin's outputs as
windows. GNOME Shell does not start without logind, which a root without
systemd lacks: logind_stand_in.py stands in for it and for the display
manager on a bus of the desktop's own that it takes for the system bus (the
desktop's clients get it as DBUS_SYSTEM_BUS_ADDRESS too). Keys, screenshots
and the monitors' layout go through gnome_shell_client.py.

Everything here needs root, and Debian 13's compositors: Skip (exit 77)
otherwise; where they are installed and do not come up, that is an error.
"""
import json
import os
import queue
import shutil
import subprocess
import threading
import time

from desktop_session import Skip
from private_bus import PrivateBus
from saver_harness import stop
from user_session import UserSession
from wayland_desktop import USER, Pixels, SwayDesktop

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's own Python, which has the D-Bus modules the helpers need.
PYTHON = "/usr/bin/python3"
LOGIND_STAND_IN = os.path.join(HERE, "logind_stand_in.py")
GNOME_SHELL_CLIENT = os.path.join(HERE, "gnome_shell_client.py")
FOLDER_PREFIX = "websaver-desktop-"

# Key codes of the kernel's input layer (linux/input-event-codes.h), which
# Mutter's remote-desktop session takes.
KEY_ESC = 1
KEY_ENTER = 28
KEY_A = 30


class Lines:
    """The lines a process prints, waited for with a time bound: each in
    turn (expect), or one among all seen so far (wait_for)."""

    def __init__(self, process):
        self.process = process
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.seen.append(line.rstrip("\n"))
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def wait_for(self, line, timeout):
        """Whether the process printed that line within timeout seconds."""
        deadline = time.monotonic() + timeout
        while line not in self.seen:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def expect(self, what, timeout):
        """The next line; an error naming what was awaited when none comes
        in time or the helper ended."""
        try:
            line = self.queue.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError("no answer from %s within %d s" % (what, timeout))
        if line is None:
            raise RuntimeError("%s ended without an answer" % what)
        return line


class Desktop(UserSession):
    """What KWin and GNOME Shell share on top of the user's session: files
    of ~/.config, session buses of their own, helpers that answer in lines,
    the logs, and waiting for the compositor."""

    START_SECONDS = 60

    def __init__(self, user=USER, folder_of=None):
        """folder_of: a desktop whose user and folders this one shares (a
        compositor nested in it), closed with this one."""
        UserSession.__init__(self, user, FOLDER_PREFIX, folder_of=folder_of)
        self.buses = []
        self.logs = {}

    def write_config(self, name, text):
        """A file of the user's ~/.config, as the desktop's settings write it."""
        path = os.path.join(self.home, ".config", name)
        folder = os.path.dirname(path)
        if not os.path.isdir(folder):
            os.makedirs(folder)
            self.give(folder)
        with open(path, "w") as file:
            file.write(text)
        return self.give(path)

    def run(self, command, env=None, timeout=30, check=True):
        """A command run as the user to its end: its standard output."""
        try:
            result = subprocess.run(self.as_user(command, env), capture_output=True, text=True, timeout=timeout,
                                    cwd=self.home)
        except subprocess.TimeoutExpired:
            raise RuntimeError("%s did not end within %d s" % (" ".join(command), timeout))
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s%s" % (" ".join(command), result.stdout, result.stderr))
        return result.stdout if check else result

    def bus(self):
        """A bus of the desktop's own, run as its user."""
        bus = PrivateBus(as_user=lambda command: self.as_user(command, session=False), folder=self.runtime)
        self.buses.append(bus)
        return bus

    def helper(self, command, what, timeout=30):
        """A helper process that says "ready" on standard output, and its lines."""
        process = self.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lines = Lines(process)
        ready = lines.expect(what, timeout)
        if ready != "ready":
            raise RuntimeError("%s did not start: %s" % (what, ready))
        return lines

    def log(self, name):
        """A log file in the desktop's folder, for a process's output."""
        path = os.path.join(self.folder, name + ".log")
        self.logs[name] = path
        return open(path, "ab")

    def log_tail(self, name, lines=20):
        try:
            with open(self.logs[name], errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except (KeyError, OSError):
            return "(no log)"

    def name_owned(self, name):
        """Whether a name has an owner on the session bus."""
        answer = self.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                           "-m", "org.freedesktop.DBus.NameHasOwner", name], check=False)
        return answer.returncode == 0 and "true" in answer.stdout

    def wait_for(self, condition, what, process, timeout=None):
        """Waits until condition() holds, while the compositor runs; an error
        naming what was awaited when it ended or did not come up in time
        (where it is installed, it is to run)."""
        deadline = time.monotonic() + (timeout or self.START_SECONDS)
        while not condition():
            if process.poll() is not None:
                raise RuntimeError("the compositor ended before %s: %s" % (what, self.log_tail(self.compositor_log)))
            if time.monotonic() > deadline:
                raise RuntimeError("no %s within %d s: %s" % (what, timeout or self.START_SECONDS,
                                                              self.log_tail(self.compositor_log)))
            time.sleep(0.2)

    def gdbus(self, *arguments, timeout=30):
        return self.run(["gdbus", "call", "--session"] + list(arguments), timeout=timeout).strip()

    def stop_desktop(self):
        for bus in self.buses:
            bus.close()


KWIN_WINDOWS_SCRIPT = """
var mark = "%(mark)s";
var outputs = workspace.screens;
for (var i = 0; i < outputs.length; i++) {
    var g = outputs[i].geometry;
    print(mark + " output " + JSON.stringify({name: outputs[i].name, x: g.x, y: g.y, width: g.width,
                                              height: g.height}));
}
var windows = workspace.windowList();
for (var i = 0; i < windows.length; i++) {
    var w = windows[i], g = w.frameGeometry;
    print(mark + " window " + JSON.stringify({caption: w.caption, pid: w.pid, x: g.x, y: g.y, width: g.width,
                                              height: g.height, output: w.output ? w.output.name : "",
                                              fullScreen: w.fullScreen, layer: w.layer, active: w.active,
                                              minimized: w.minimized, hidden: w.hidden}));
}
print(mark + " end");
"""


class KdeDesktop(Desktop):
    """KDE Plasma's compositor, KWin, with outputs side by side on a session
    bus of its own: on its virtual back end (no pictures), or nested in a
    headless sway (host), whose pictures show each of KWin's outputs as a
    window."""

    SOCKET = "wayland-kde"
    HOST_BAR = 30

    def __init__(self, outputs=2, width=1280, height=800, nested=False, config=None, user=USER):
        """config: files of ~/.config (name: text) written before KWin starts."""
        self.outputs, self.width, self.height = outputs, width, height
        self.kwin = None
        self.host = None
        self.scripts = 0
        self.compositor_log = "kwin"
        if not shutil.which("kwin_wayland"):
            raise Skip("no KWin here (kwin-wayland, Debian 13)")
        if nested:
            if not shutil.which("sway"):
                raise Skip("no sway here to host KWin")
            # KWin draws an output anew only once the host has said that it
            # showed the output's last frame, and sway says so only of the
            # windows it draws anew: a frame of KWin's that changed nothing
            # (KWin hands such frames over where its outputs overlap) would
            # leave that output standing still for good, and its windows
            # without frame callbacks. So sway draws all of its output at
            # each frame, and a bar's clock makes five frames a second.
            bar = ["bar {", "position bottom", "height %d" % self.HOST_BAR,
                   "status_command while :; do date +%T.%N; sleep 0.2; done", "}"]
            # sway tiles KWin's windows, one an output, side by side above
            # the bar, each the size of its output; KWin takes on the size of
            # its window.
            self.host = SwayDesktop(outputs=[(outputs * width, height + self.HOST_BAR)], user=user, config=bar,
                                    env={"WLR_SCENE_DEBUG_DAMAGE": "rerender"})
        super().__init__(user, folder_of=self.host)
        try:
            for name, text in (config or {}).items():
                self.write_config(name, text)
            self.session_bus = self.bus()
            self.start_kwin()
        except BaseException:
            self.close()
            raise

    def env(self):
        return {"WAYLAND_DISPLAY": self.SOCKET, "DBUS_SESSION_BUS_ADDRESS": self.session_bus.address,
                "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE",
                "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "6"}

    def start_kwin(self):
        """KWin started, as at login; its settings in ~/.config are read anew."""
        if self.host:
            # Each of KWin's outputs a window of the host's.
            where = ["--wayland-display", self.host.wayland_display]
            host_env = {"WAYLAND_DISPLAY": self.host.wayland_display}
        else:
            where = ["--virtual"]
            host_env = {"WAYLAND_DISPLAY": None}
        command = ["kwin_wayland"] + where + ["--width", str(self.width), "--height", str(self.height),
                                              "--output-count", str(self.outputs), "--socket", self.SOCKET]
        # KWIN_WAYLAND_NO_PERMISSION_CHECKS: its D-Bus interfaces answer any
        # client of the session, as a test's tools are. The scripts' print()
        # goes to KWin's log. KDE_FULL_SESSION with KDE_SESSION_VERSION,
        # which the clients get, ends KWin at its start outside Plasma.
        env = dict(host_env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", QT_LOGGING_RULES="kwin_scripting.debug=true",
                   KDE_FULL_SESSION=None, KDE_SESSION_VERSION=None)
        self.started = time.monotonic()
        self.kwin = self.start(command, env=env, stdout=self.log("kwin"), stderr=subprocess.STDOUT)
        socket = os.path.join(self.runtime, self.SOCKET)
        self.wait_for(lambda: os.path.exists(socket) and self.name_owned("org.kde.KWin"), "KWin's socket and bus name",
                      self.kwin)
        # Nested, each output takes the size of its window once the host has
        # tiled them.
        size = (self.width, self.height)
        self.wait_for(lambda: [(o["width"], o["height"]) for o in self.screens()] == [size] * self.outputs,
                      "KWin's %d outputs of %dx%d" % ((self.outputs,) + size), self.kwin)

    def stop_kwin(self):
        stop(self.kwin, timeout=15)
        socket = os.path.join(self.runtime, self.SOCKET)
        deadline = time.monotonic() + 10
        while os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.1)

    def script(self):
        """What KWin's scripting sees: its outputs and windows, as lists of
        dicts (see KWIN_WINDOWS_SCRIPT), read from KWin's log."""
        self.scripts += 1
        mark = "WEBSAVER-KWIN-%d-%d" % (os.getpid(), self.scripts)
        path = os.path.join(self.folder, "kwin-%d.js" % self.scripts)
        with open(path, "w") as file:
            file.write(KWIN_WINDOWS_SCRIPT % {"mark": mark})
        os.chmod(path, 0o644)
        answer = self.gdbus("-d", "org.kde.KWin", "-o", "/Scripting", "-m", "org.kde.kwin.Scripting.loadScript",
                            path, mark)
        number = "".join(c for c in answer if c.isdigit() or c == "-")
        if not number or number.startswith("-"):
            raise RuntimeError("KWin did not load its script: %s" % answer)
        try:
            self.gdbus("-d", "org.kde.KWin", "-o", "/Scripting/Script" + number, "-m", "org.kde.kwin.Script.run")
            deadline = time.monotonic() + 15
            while True:
                with open(self.logs["kwin"], errors="replace") as log:
                    lines = [line.split(mark, 1)[1].strip() for line in log if mark in line]
                if "end" in lines:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("KWin's script printed nothing within 15 s: " + self.log_tail("kwin"))
                time.sleep(0.1)
        finally:
            self.gdbus("-d", "org.kde.KWin", "-o", "/Scripting", "-m", "org.kde.kwin.Scripting.unloadScript", mark)
        found = {"output": [], "window": []}
        for line in lines:
            kind, _, value = line.partition(" ")
            if kind in found:
                found[kind].append(json.loads(value))
        return found

    def screens(self):
        """KWin's outputs: name, x, y, width, height."""
        try:
            return self.script()["output"]
        except RuntimeError:
            return []

    def windows(self):
        """KWin's windows: caption, pid, x, y, width, height, output,
        fullScreen, layer, active, minimized, hidden."""
        return self.script()["window"]

    def host_window(self, output):
        """Where the host shows one of KWin's outputs: (x, y, width, height)
        in the host's pictures."""
        found = [w for w in self.host.windows() if w["name"] and " %s " % output in w["name"]]
        if len(found) != 1:
            raise RuntimeError("no one window of the host shows %s: %s" % (output, self.host.windows()))
        return found[0]["rect"]

    def screen_locked(self):
        """Whether KDE's screen locker says the screen is locked."""
        answer = self.gdbus("-d", "org.freedesktop.ScreenSaver", "-o", "/ScreenSaver", "-m",
                            "org.freedesktop.ScreenSaver.GetActive")
        return "true" in answer

    def output_config(self):
        """KWin's saved layout, ~/.config/kwinoutputconfig.json, as KWin
        wrote it."""
        with open(os.path.join(self.home, ".config", "kwinoutputconfig.json")) as file:
            return json.load(file)

    def save_output_config(self, config):
        self.write_config("kwinoutputconfig.json", json.dumps(config, indent=4))


class GnomeDesktop(Desktop):
    """GNOME Shell, headless, with virtual monitors side by side, its
    settings (schema, key, value) set before it starts; logind's stand-in on
    the bus it takes for the system bus."""

    SOCKET = "wayland-gnome"
    MONITORS = ((1280, 800), (1024, 768))

    def __init__(self, monitors=MONITORS, settings=(), user=USER):
        self.compositor_log = "gnome-shell"
        if not shutil.which("gnome-shell"):
            raise Skip("no GNOME Shell here (gnome-shell, Debian 13)")
        super().__init__(user)
        self.system_bus = self.session_bus = None
        try:
            self.system_bus = self.bus()
            self.logind = self.helper([PYTHON, self.reachable(LOGIND_STAND_IN), self.system_bus.address,
                                       str(self.user.pw_uid), self.user.pw_name], "logind's stand-in")
            self.session_bus = self.bus()
            for schema, key, value in settings:
                self.run(["gsettings", "set", schema, key, value])
            # No XWayland: the clients here are Wayland ones, and the X
            # sockets' folder is shared with the other tests' X servers.
            command = ["gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display=" + self.SOCKET]
            for width, height in monitors:
                command += ["--virtual-monitor", "%dx%d" % (width, height)]
            self.started = time.monotonic()
            self.shell = self.start(command, stdout=self.log("gnome-shell"), stderr=subprocess.STDOUT)
            socket = os.path.join(self.runtime, self.SOCKET)
            # Its start is over once it says so (it opens the overview on the
            # way, as after a login).
            self.wait_for(lambda: os.path.exists(socket) and "GNOME Shell started at" in self.log_tail("gnome-shell"),
                          "GNOME Shell's socket and the end of its start", self.shell)
            self.client = self.helper([PYTHON, self.reachable(GNOME_SHELL_CLIENT)], "the shell's client")
            self.wait_for(lambda: len(self.monitors()) == len(monitors), "the shell's %d monitors" % len(monitors),
                          self.shell)
        except BaseException:
            self.close()
            raise

    def env(self):
        found = {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome",
                 "XDG_SESSION_ID": "c1", "DESKTOP_SESSION": "gnome"}
        if self.system_bus:
            found["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus.address
        if self.session_bus:
            found["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus.address
            found["WAYLAND_DISPLAY"] = self.SOCKET
        return found

    def ask(self, command, timeout=60):
        """The shell client's answer to a command (gnome_shell_client.py)."""
        self.client.send(command)
        answer = self.client.expect("the shell's client, asked %r," % command, timeout)
        kind, _, value = answer.partition(" ")
        if kind != "done":
            raise RuntimeError("the shell's client, asked %r: %s" % (command, answer))
        return json.loads(value)

    def monitors(self):
        """The monitors' layout: [x, y, width, height] each, from the left."""
        try:
            return self.ask("monitors")
        except RuntimeError:
            return []

    def windows(self):
        """The windows the shell lists (gnome_shell_client.py)."""
        return self.ask("windows")

    def key(self, code):
        """A key pressed and let go, by its kernel key code (KEY_ESC, ...)."""
        self.ask("key %d" % code)

    def screenshot(self):
        """The pixels of every monitor, as the shell draws them."""
        path = os.path.join(self.runtime, "shot-%d.png" % time.monotonic_ns())
        self.ask("shot " + path)
        try:
            result = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, timeout=60)
        finally:
            os.remove(path)
        if result.returncode != 0:
            raise RuntimeError("the screenshot could not be read: " + result.stderr.decode())
        return Pixels.from_ppm(result.stdout)

    def overview_active(self):
        return "true" in self.gdbus("-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
                                    "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive")

    def set_overview(self, active):
        self.gdbus("-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m", "org.freedesktop.DBus.Properties.Set",
                   "org.gnome.Shell", "OverviewActive", "<%s>" % ("true" if active else "false"))
