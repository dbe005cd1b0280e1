"""Runs the real program as a user starts it, for the end-to-end tests.

Each test gets its own virtual display (so tests that type and click can run
side by side), its own saver folder with the program linked in under the
saver's name and a settings file beside it, its own runtime folder (so the
single-instance lock is its own), and a page server on 127.0.0.1 that logs
every request.

Tests of several screens run on a real X server instead (DummyDisplay), whose
screens are RandR monitors that come and go while the program runs.
"""
import ctypes
import ctypes.util
import faulthandler
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from desktop_session import Skip


class BoundReached(Exception):
    """The run's own time bound passed (see keep_within_bound)."""


def keep_within_bound():
    """Every end-to-end run has a time bound of its own, under ctest's: at
    WEBSAVER_TEST_SECONDS (set by the build from each test's timeout) the
    tracebacks of its threads say on standard error what it waited for, and
    the run fails in its main thread, so that its clean-ups still end what it
    started."""
    seconds = int(os.environ.get("WEBSAVER_TEST_SECONDS", "0") or 0)
    if seconds <= 0 or threading.current_thread() is not threading.main_thread():
        return

    def reached(signum, frame):
        print("\nthe run has gone on for %d s, its bound; it waited here:" % seconds, file=sys.stderr, flush=True)
        faulthandler.dump_traceback(file=sys.stderr, all_threads=True)
        raise BoundReached("the run's time bound of %d s passed (see the tracebacks above)" % seconds)

    signal.signal(signal.SIGALRM, reached)
    signal.alarm(seconds)


keep_within_bound()

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SERVER = os.path.join(HERE, "page_server.py")
DUMMY_DISPLAY = os.path.join(HERE, "dummy-display")
# ctest counts a test that ends with this status as skipped.
SKIPPED = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_until(condition, seconds, interval=0.2):
    """Whether condition() came true within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return False


def listing(folder):
    """Every path below folder with its bytes (links as their targets)."""
    result = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                result[path] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                result[path] = open(path, "rb").read()
            else:
                result[path] = "folder"
    return result


def run_scenario(scenarios, name):
    """Runs the scenario of a test file that ctest names: skipped (with its
    reason) where it cannot run, "passed: <name>" once it passed."""
    if name not in scenarios:
        fail("no scenario " + name)
    try:
        scenarios[name]()
    except Skip as reason:
        print("SKIP: %s" % reason)
        sys.exit(SKIPPED)
    print("passed: " + name)


def stop(process, timeout=5):
    """Ends a helper process: terminated, not killed, so that it takes its
    locks and sockets along; killed when it does not end in time."""
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Display:
    """A virtual X display of its own."""

    def __init__(self, width=1280, height=800):
        # Xvfb picks a free display number itself and tells it through a
        # pipe: tests that start displays side by side never share one.
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.process.kill()
            fail("no virtual display could be started")
        self.name = ":" + number.decode().strip()

    def close(self):
        stop(self.process)


class DummyDisplay:
    """A real X server (Xorg with the dummy driver) whose screens are RandR
    monitors named S0, S1, ... from the left; S0 is the primary. Whatever no
    window covers shows the root window's blue, so a black cover can be told
    from an uncovered screen."""

    BACKGROUND = (0x20, 0x40, 0xc0)

    def __init__(self, sizes):
        result = subprocess.run([DUMMY_DISPLAY, "start"] + list(sizes), capture_output=True, text=True)
        found = re.search(r"DISPLAY=(:\d+) XPID=(\d+)", result.stdout)
        if result.returncode != 0 or not found:
            if os.geteuid() != 0:
                # Xorg needs root here; the tests run as root in CI.
                print("SKIP: no Xorg for this user: " + result.stderr.strip())
                sys.exit(SKIPPED)
            fail("the dummy display did not start: " + result.stderr.strip())
        self.name, self.pid = found.group(1), int(found.group(2))
        self.geometries = {}
        x = 0
        for index, size in enumerate(sizes):
            width, height = (int(n) for n in size.split("x"))
            self.geometries["S%d" % index] = (x, 0, width, height)
            x += width
        self.command("xsetroot", "-solid", "#%02x%02x%02x" % self.BACKGROUND)

    def command(self, *command):
        env = dict(os.environ, DISPLAY=self.name)
        result = subprocess.run(list(command), env=env, capture_output=True, text=True)
        if result.returncode != 0:
            fail("%s failed: %s" % (" ".join(command), result.stderr))
        return result.stdout

    def add(self, name, width, height, x, y):
        self.command(DUMMY_DISPLAY, "add", name, "%dx%d+%d+%d" % (width, height, x, y))
        self.geometries[name] = (x, y, width, height)

    def remove(self, name):
        self.command(DUMMY_DISPLAY, "remove", name)

    def close(self):
        folder = None
        try:
            arguments = open("/proc/%d/cmdline" % self.pid, "rb").read().split(b"\0")
            folder = os.path.dirname(arguments[arguments.index(b"-config") + 1].decode())
            os.kill(self.pid, signal.SIGTERM)
        except (OSError, ValueError, IndexError):
            return
        deadline = time.monotonic() + 5
        while os.path.exists("/proc/%d" % self.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists("/proc/%d" % self.pid):
            os.kill(self.pid, signal.SIGKILL)
        if folder and os.path.basename(folder).startswith("dummy-display."):
            shutil.rmtree(folder, ignore_errors=True)


class XlibClient:
    """A connection of the test's own to the X server through Xlib. An X
    error (a window that went between two requests, an area outside the
    root window) would by default end the process: here it reads as
    nothing found. A subclass declares the further calls it makes."""

    def __init__(self, display_name):
        xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.declare(xlib)
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda display, event: 0)
        xlib.XSetErrorHandler.argtypes = [handler_type]
        xlib.XSetErrorHandler(self._handler)
        self.xlib = xlib
        self.display = xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            fail("cannot open display " + display_name)
        self.root = xlib.XDefaultRootWindow(self.display)

    def declare(self, xlib):
        """Sets the types of the further Xlib calls the client makes."""

    def close(self):
        self.xlib.XCloseDisplay(self.display)


class ScreenPixels(XlibClient):
    """Reads pixels straight from the X server through Xlib: a screenshot
    tool takes seconds on a loaded machine, this takes milliseconds, so a
    test can tell when a screen turned black."""

    def declare(self, xlib):
        xlib.XGetImage.restype = ctypes.c_void_p
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XGetPixel.restype = ctypes.c_ulong
        xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.c_void_p]

    def samples(self, x, y, width, height, step=16):
        """(r, g, b) of a grid of points of the area; [] when it cannot be read."""
        image = self.xlib.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return []
        try:
            found = []
            for row in range(step // 2, height, step):
                for column in range(step // 2, width, step):
                    pixel = self.xlib.XGetPixel(image, column, row)
                    found.append(((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF))
            return found
        finally:
            self.xlib.XDestroyImage(image)

    def share(self, x, y, width, height, colour, tolerance=40):
        """The share of the area's points within tolerance of colour."""
        points = self.samples(x, y, width, height)
        near = [p for p in points if all(abs(a - b) <= tolerance for a, b in zip(p, colour))]
        return len(near) / len(points) if points else 0.0


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class OtherClient(XlibClient):
    """Another program on the display, through Xlib: it tries the grabs a
    screen saver holds, lists the windows on the screen and takes the
    keyboard focus with a window of its own."""

    GRAB_SUCCESS, ALREADY_GRABBED = 0, 1
    IS_VIEWABLE = 2

    def declare(self, xlib):
        xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
        xlib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XUngrabKeyboard", "XUngrabPointer"):
            getattr(xlib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                    ctypes.POINTER(ctypes.c_uint)]
        xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                             ctypes.c_ulong]
        xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        xlib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XFree.argtypes = [ctypes.c_void_p]

    def keyboard_grab(self):
        """What XGrabKeyboard on the root window answers; a grab that
        succeeded is let go at once."""
        result = self.xlib.XGrabKeyboard(self.display, self.root, 0, 1, 1, 0)  # GrabModeAsync, CurrentTime
        if result == self.GRAB_SUCCESS:
            self.xlib.XUngrabKeyboard(self.display, 0)
        self.xlib.XSync(self.display, 0)
        return result

    def pointer_grab(self):
        """What XGrabPointer on the root window answers; a grab that
        succeeded is let go at once."""
        result = self.xlib.XGrabPointer(self.display, self.root, 0, 1 << 2, 1, 1, 0, 0, 0)  # ButtonPressMask
        if result == self.GRAB_SUCCESS:
            self.xlib.XUngrabPointer(self.display, 0)
        self.xlib.XSync(self.display, 0)
        return result

    def input_held(self):
        """True when some other program holds both the keyboard and the pointer."""
        return self.keyboard_grab() == self.ALREADY_GRABBED and self.pointer_grab() == self.ALREADY_GRABBED

    def shown_windows(self):
        """{window: (x, y, width, height)} of the top-level windows that show."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.xlib.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                    ctypes.byref(children), ctypes.byref(count)):
            return {}
        windows = [children[i] for i in range(count.value)]
        if children:
            self.xlib.XFree(children)
        shown = {}
        for window in windows:
            attributes = XWindowAttributes()
            if (self.xlib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
                    and attributes.map_state == self.IS_VIEWABLE):
                shown[window] = (attributes.x, attributes.y, attributes.width, attributes.height)
        return shown

    def take_focus(self, timeout=10):
        """Maps a small window of its own and gives it the keyboard focus, as
        a program that comes up does; False when it never could."""
        window = self.xlib.XCreateSimpleWindow(self.display, self.root, 0, 0, 50, 50, 0, 0, 0)
        self.xlib.XMapRaised(self.display, window)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.xlib.XSync(self.display, 0)
            if window in self.shown_windows():
                self.xlib.XSetInputFocus(self.display, window, 2, 0)  # RevertToParent, CurrentTime
                focus, revert = ctypes.c_ulong(), ctypes.c_int()
                self.xlib.XGetInputFocus(self.display, ctypes.byref(focus), ctypes.byref(revert))
                if focus.value == window:
                    return True
            time.sleep(0.05)
        return False


class PageServer:
    def __init__(self, folder):
        self.folder = folder
        self.log = os.path.join(folder, "requests.log")
        port_file = os.path.join(folder, "port")
        open(self.log, "w").close()
        self.process = subprocess.Popen([sys.executable, PAGE_SERVER, folder, self.log, port_file],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(port_file):
                self.port = int(open(port_file).read())
                return
            time.sleep(0.05)
        fail("the page server did not start")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def requests(self):
        """(monotonic seconds, path) for every request so far."""
        result = []
        for line in open(self.log):
            stamp, _, path = line.strip().partition(" ")
            result.append((float(stamp), path))
        return result

    def paths(self, prefix=""):
        return [path for _, path in self.requests() if path.startswith(prefix)]

    def close(self):
        self.process.kill()
        self.process.wait()


def saver_name(program_name):
    """The saver's name of a program named so, as the program takes it
    (core/SaverName.h): the whole file name, less a final ".scr" or ".exe"
    in any case."""
    for extension in (".scr", ".exe"):
        if len(program_name) > len(extension) and program_name.lower().endswith(extension):
            return program_name[:-len(extension)]
    return program_name


class Saver:
    """A saver folder with the program under the saver's name (name: the
    program's file name)."""

    def __init__(self, program, settings, web=(), music=(), name="Web Saver", width=1280, height=800,
                 screens=None):
        # screens: sizes ("1280x800", ...) for a real X server with that many screens.
        self.display = DummyDisplay(screens) if screens else Display(width, height)
        self.work = tempfile.mkdtemp(prefix="websaver-e2e-")
        self.folder = os.path.join(self.work, "saver")
        os.makedirs(self.folder)
        self.program = os.path.join(self.folder, name)
        self.built_program = program
        os.symlink(os.path.realpath(program), self.program)
        self.settings_path = os.path.join(self.folder, saver_name(name) + ".002")
        self.server = PageServer(self.work)
        self.runtime = os.path.join(self.work, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.process = None
        self.user = None
        self.write_settings(settings, web, music)

    def run_as_ordinary_user(self):
        """Runs the program from now on as an ordinary user (nobody when the
        test runs as root) with a home folder of its own in the scratch
        folder and no XDG_CONFIG_HOME, so its configuration lives in
        ~/.config. The program is copied in with its decoder library, so
        that the user can run it wherever the build lies."""
        import pwd
        account = pwd.getpwnam("nobody") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
        self.user = (account.pw_uid, account.pw_gid)
        os.chmod(self.work, 0o755)
        os.unlink(self.program)
        built = os.path.dirname(os.path.realpath(self.built_program))
        for name in ("websaver", "libmpegdll.so"):
            shutil.copy(os.path.join(built, name), os.path.join(self.folder, name))
        os.rename(os.path.join(self.folder, "websaver"), self.program)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.user_runtime = os.path.join(self.work, "user-runtime")
        os.makedirs(self.user_runtime, mode=0o700)
        for folder in (self.home, self.user_runtime):
            os.chown(folder, *self.user)

    def write_settings(self, settings, web=(), music=()):
        lines = ["[Set]"] + ["%s=%s" % item for item in settings.items()]
        lines += ["", "[Music]"] + ["%s=1" % item.replace("=", "**") for item in music]
        lines += ["", "[Web]"] + ["%s=1" % item.replace("=", "**") for item in web]
        with open(self.settings_path, "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def environment(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display.name
        sound_runtime = os.environ.get("XDG_RUNTIME_DIR", "")
        if sound_runtime and "PULSE_SERVER" not in env:
            env["PULSE_SERVER"] = "unix:" + os.path.join(sound_runtime, "pulse", "native")
        env["XDG_RUNTIME_DIR"] = self.runtime
        # What pages store, and their copies, stay in the test's own folder.
        env["XDG_DATA_HOME"] = os.path.join(self.work, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.work, "cache")
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        if self.user:
            env["HOME"] = self.home
            env.pop("XDG_CONFIG_HOME", None)
            env.pop("XDG_DATA_HOME", None)
            env.pop("XDG_CACHE_HOME", None)
            env["XDG_RUNTIME_DIR"] = self.user_runtime
            env.pop("PULSE_SERVER", None)
        return env

    def user_arguments(self):
        """Popen's arguments that run a process as the user chosen, if any."""
        if not self.user:
            return {}
        return {"user": self.user[0], "group": self.user[1], "extra_groups": [], "cwd": self.home}

    def start(self, *arguments):
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.started = time.monotonic()
        self.process = subprocess.Popen([self.program] + list(arguments), env=self.environment(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(self.stderr_path, "w"), start_new_session=True,
                                        **self.user_arguments())
        return self.process

    def run_other(self, *arguments, timeout=20):
        """Another copy of the program, run to its end; its exit status."""
        return subprocess.call([self.program] + list(arguments), env=self.environment(),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=timeout)

    def x(self, *command, check_result=True):
        result = subprocess.run(list(command), env=self.environment(), capture_output=True, text=True)
        if check_result and result.returncode != 0:
            fail("%s failed: %s" % (" ".join(command), result.stderr))
        return result.stdout

    def wait_for_window(self, title="WebFullscreenForm", timeout=30):
        """The id of the program's window of that title, once it is mapped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title,
                           check_result=False).split()
            if found:
                return int(found[0])
            check(self.process.poll() is None, "the program ended early: " + self.stderr())
            time.sleep(0.1)
        fail("no window titled %s appeared" % title)

    def wait_for_requests(self, prefix, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.server.paths(prefix)) >= count:
                return True
            time.sleep(0.1)
        return False

    def ended_within(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def show_for(self, seconds):
        """Starts the show, lets it run for some seconds once its window is
        there, ends it with Escape and returns when it had ended
        (time.monotonic())."""
        self.start("/s")
        self.wait_for_window()
        time.sleep(seconds)
        self.x("xdotool", "key", "Escape")
        check(self.ended_within(8), "Escape did not end the show")
        return time.monotonic()

    def stderr(self):
        try:
            return open(self.stderr_path).read()
        except OSError:
            return ""

    def errors(self):
        """The program's own error reports on standard error (the browser
        engine's diagnostics are its own affair)."""
        return [line for line in self.stderr().splitlines() if line.startswith("websaver:")]

    def close(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.process:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.server.close()
        self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
