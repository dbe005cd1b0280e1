"""A Wayland desktop for the end-to-end tests: sway on its headless back end
(no GPU, no input devices, software rendering), XWayland on, the outputs
side by side on a solid background and without window borders, and a
keyboard and a pointer that stay plugged in, as on a desktop.

sway 1.7 refuses root, so it runs as a user made for it, with a runtime
folder of its own per desktop: desktops may run side by side, and closing
one ends only the processes of its own session (also those of a test that
was killed before it could close its own). Its clients get the environment
a sway login gives (XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway, no
QT_QPA_PLATFORM), so a program is to find Wayland itself.

    with SwayDesktop(outputs=[(1024, 768), (800, 600)], pointer_program=...) as desktop:
        process, window = desktop.start_window([desktop.reachable(program)])
        desktop.wait_for_share(desktop.BACKGROUND, 0.99, "HEADLESS-2")
        desktop.type_text("a"); desktop.press_key("Escape"); desktop.move_pointer(100, 100)
        desktop.add_output(640, 480)

Clients run as the user; the one-off tools (swaymsg, grim, wtype, the
virtual pointer) run as root on the user's sockets, so that they need not be
copied where the user reaches them. Everything here needs root: Skip (exit
77) otherwise, and where sway is missing or does not start.
"""
import json
import os
import shutil
import subprocess
import time

from desktop_session import Skip
from saver_harness import stop
from user_session import UserSession

USER = "websaver-wl"
FOLDER_PREFIX = "websaver-sway-"
# How long the resident keyboard and pointer stay: longer than any test.
RESIDENT_MS = 2000000


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


class Pixels:
    """A screenshot: width x height (r, g, b) pixels, whose top left corner
    is at origin in the desktop's layout."""

    def __init__(self, width, height, data, origin=(0, 0)):
        self.width, self.height, self.data, self.origin = width, height, data, origin

    @staticmethod
    def from_ppm(data, origin=(0, 0)):
        """A binary PPM (P6, 8 bits) as grim writes it."""
        fields, position = [], 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position) + 1
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM: %r" % fields)
        width, height = int(fields[1]), int(fields[2])
        pixels = data[position + 1:position + 1 + 3 * width * height]
        if len(pixels) != 3 * width * height:
            raise ValueError("a PPM cut short")
        return Pixels(width, height, pixels, origin)

    def pixel(self, x, y):
        """(r, g, b) at (x, y) of the picture."""
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def samples(self, area=None, step=16):
        """(r, g, b) of a grid of points of the area (x, y, width, height) of
        the picture; the whole picture when no area is given."""
        x, y, width, height = area or (0, 0, self.width, self.height)
        width, height = min(width, self.width - x), min(height, self.height - y)
        return [self.pixel(x + column, y + row) for row in range(step // 2, height, step)
                for column in range(step // 2, width, step)]

    def share(self, colour, area=None, tolerance=40, step=16):
        """The share of the area's points within tolerance of colour."""
        points = self.samples(area, step)
        near = [p for p in points if all(abs(a - b) <= tolerance for a, b in zip(p, colour))]
        return len(near) / len(points) if points else 0.0


class SwayDesktop(UserSession):
    """sway, headless, with outputs HEADLESS-1, HEADLESS-2, ... of the given
    sizes from the left; whatever no window covers shows BACKGROUND."""

    BACKGROUND = (0x33, 0x66, 0x99)
    START_SECONDS = 30

    def __init__(self, outputs=((1024, 768), (800, 600)), user=USER, pointer_program=None, config=(), env=None):
        """pointer_program: the tests' virtual pointer client (built beside the
        tests), needed only for move_pointer and click. config: more lines of
        sway's configuration; env: more of sway's environment."""
        if not shutil.which("sway"):
            raise Skip("no sway here (scripts/deps installs it)")
        UserSession.__init__(self, user, FOLDER_PREFIX, "the Wayland desktop")
        self.pointer_program = pointer_program
        self.config = list(config)
        self.sway_env = dict(env or {})
        self.sway = None
        self.display = None
        try:
            self._start(list(outputs))
        except BaseException:
            self.close()
            raise

    # The session

    def _start(self, outputs):
        lines = ["xwayland enable",
                 "output * bg #%02x%02x%02x solid_color" % self.BACKGROUND,
                 "default_border none",
                 "default_floating_border none"]
        x = 0
        for number, (width, height) in enumerate(outputs, 1):
            lines.append("output HEADLESS-%d mode %dx%d position %d 0" % (number, width, height, x))
            x += width
        lines += self.config
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w") as file:
            file.write("\n".join(lines) + "\n")
        self.log_path = os.path.join(self.folder, "sway.log")
        environment = {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                       "WLR_HEADLESS_OUTPUTS": str(len(outputs)), **self.sway_env}
        with open(self.log_path, "wb") as log:
            self.sway = subprocess.Popen(self.as_user(["sway", "-c", config], environment, session=False),
                                         stdout=log, stderr=subprocess.STDOUT, cwd=self.home)
        deadline = time.monotonic() + self.START_SECONDS
        self.wayland_display = self.socket = None
        while time.monotonic() < deadline and self.sway.poll() is None:
            names = os.listdir(self.runtime)
            self.wayland_display = next((n for n in names if n.startswith("wayland-") and "." not in n), None)
            socket = next((n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")), None)
            self.socket = socket and os.path.join(self.runtime, socket)
            if self.wayland_display and self.socket and self.swaymsg("-t", "get_version", check=False) is not None:
                break
            time.sleep(0.1)
        else:
            raise Skip("sway did not start: " + self.log_tail())
        self.display = self._xwayland_display(deadline)
        self._wait_for_outputs(len(outputs), deadline)
        # New windows open on the first output, whichever sway made first.
        self.swaymsg("focus output HEADLESS-1")
        self._plug_in_devices()

    def _plug_in_devices(self):
        """A keyboard and a pointer that stay, as a desktop has: the headless
        seat has none of its own, and where the last keyboard goes (each
        wtype run brings and takes one) the clients lose the keyboard, and Qt
        takes its window for inactive."""
        self.start(["wtype", "-s", str(RESIDENT_MS)])
        if self.pointer_program:
            self.start([self.reachable(self.pointer_program), "wait", str(RESIDENT_MS)])
        deadline = time.monotonic() + 10
        while True:
            devices = [d["type"] for seat in self.swaymsg("-t", "get_seats") for d in seat.get("devices", [])]
            if "keyboard" in devices and ("pointer" in devices or not self.pointer_program):
                return
            if time.monotonic() > deadline:
                raise RuntimeError("the desktop's keyboard or pointer did not come: %s" % devices)
            time.sleep(0.1)

    def _xwayland_display(self, deadline):
        """XWayland's display, as sway hands it to what it starts: the X
        sockets are shared with the other tests' X servers, so it is asked,
        not guessed. None without XWayland."""
        answer = os.path.join(self.runtime, "display")
        while time.monotonic() < deadline:
            self.swaymsg("exec", "printenv DISPLAY > %s.new && mv %s.new %s" % (answer, answer, answer))
            for _ in range(10):
                if os.path.exists(answer):
                    value = open(answer).read().strip()
                    if value:
                        return value
                    break
                time.sleep(0.1)
            if os.path.exists(answer):
                os.remove(answer)  # an empty answer: XWayland was not ready yet
            time.sleep(0.3)
        return None

    def _wait_for_outputs(self, count, deadline):
        while time.monotonic() < deadline:
            if len([o for o in self.outputs() if o["active"]]) >= count:
                return
            time.sleep(0.1)
        raise Skip("sway did not make its %d outputs: %s" % (count, self.log_tail()))

    def log_tail(self, lines=15):
        try:
            with open(self.log_path, errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return "(no log)"

    def env(self):
        """What a client of this desktop needs to find it."""
        found = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.wayland_display,
                 "SWAYSOCK": self.socket, "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway"}
        if self.display:
            found["DISPLAY"] = self.display
        return found

    def _tool_env(self):
        return dict(os.environ, **self.env())

    # Clients

    def start_window(self, command, env=None, platform="wayland", timeout=30, **popen):
        """A client with a window of its own, on that Qt platform (None: the
        one Qt picks itself): the process and its window (see windows())
        once sway shows it."""
        platform_env = {"QT_QPA_PLATFORM": platform} if platform else {}
        process = self.start(command, dict(platform_env, **(env or {})), **popen)
        window = self.wait_for_window(lambda w: w["pid"] == process.pid, timeout)
        if not window:
            raise RuntimeError("%s showed no window: %s" % (command[0], self.log_tail()))
        return process, window

    # sway

    def swaymsg(self, *arguments, check=True):
        """sway's answer (JSON) to a command or a query (-t TYPE); None when
        it failed and check is off."""
        result = run(["swaymsg", "-s", self.socket, "-r"] + list(arguments), env=self._tool_env(), timeout=30)
        answer = None
        if result.returncode == 0:
            try:
                answer = json.loads(result.stdout)
            except ValueError:
                pass
        if answer is None or (isinstance(answer, list) and not all(a.get("success", True) for a in answer)):
            if check:
                raise RuntimeError("swaymsg %s failed: %s %s" % (" ".join(arguments), result.stdout.decode(),
                                                               result.stderr.decode()))
            return None
        return answer

    def outputs(self):
        """The outputs sway has, from the left: name, x, y, width, height,
        active."""
        found = [{"name": o["name"], "active": o["active"], "x": o["rect"]["x"], "y": o["rect"]["y"],
                  "width": o["rect"]["width"], "height": o["rect"]["height"]}
                 for o in self.swaymsg("-t", "get_outputs")]
        return sorted(found, key=lambda o: (o["x"], o["y"], o["name"]))

    def output(self, name):
        return next(o for o in self.outputs() if o["name"] == name)

    def layout_box(self):
        """(x, y, width, height) that holds every active output."""
        active = [o for o in self.outputs() if o["active"]]
        left, top = min(o["x"] for o in active), min(o["y"] for o in active)
        right = max(o["x"] + o["width"] for o in active)
        bottom = max(o["y"] + o["height"] for o in active)
        return left, top, right - left, bottom - top

    def add_output(self, width, height, timeout=20):
        """A new output of width x height right of the others, as a screen
        plugged in; its name."""
        before = {o["name"] for o in self.outputs()}
        right = max([o["x"] + o["width"] for o in self.outputs() if o["active"]] or [0])
        self.swaymsg("create_output")
        deadline = time.monotonic() + timeout
        while True:
            added = [o["name"] for o in self.outputs() if o["name"] not in before]
            if added or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if not added:
            raise RuntimeError("sway made no output: " + self.log_tail())
        name = added[0]
        self.swaymsg("output %s mode %dx%d position %d 0" % (name, width, height, right))
        wanted = {"x": right, "y": 0, "width": width, "height": height, "active": True}
        while time.monotonic() < deadline:
            output = self.output(name)
            if all(output[key] == value for key, value in wanted.items()):
                return name
            time.sleep(0.1)
        raise RuntimeError("output %s is not where it was put: %s" % (name, self.output(name)))

    def version(self):
        """sway's version as (major, minor)."""
        answer = self.swaymsg("-t", "get_version")
        return answer["major"], answer["minor"]

    def can_remove_outputs(self):
        """Whether outputs can go: sway 1.8 unplugs headless outputs; the
        wlroots of sway 1.7 (Debian 12) can neither unplug nor turn off one."""
        return self.version() >= (1, 8)

    def remove_output(self, name, timeout=20):
        """The output gone, as a screen unplugged (see can_remove_outputs)."""
        if not self.can_remove_outputs():
            raise RuntimeError("sway %d.%d cannot remove a headless output" % self.version())
        self.swaymsg("output %s unplug" % name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not any(o["name"] == name and o["active"] for o in self.outputs()):
                return
            time.sleep(0.1)
        raise RuntimeError("output %s is still there" % name)

    def windows(self):
        """The windows sway shows: id, app_id (an X11 window's class under
        XWayland), name, pid, shell, output, fullscreen, focused, visible, and
        rect (x, y, width, height) in the layout."""
        found = []

        def walk(node, output):
            if node["type"] == "output":
                output = node["name"]
            if node["type"] in ("con", "floating_con") and node.get("pid"):
                rect = node["rect"]
                found.append({"id": node["id"], "name": node.get("name"), "pid": node["pid"],
                              "app_id": node.get("app_id") or (node.get("window_properties") or {}).get("class"),
                              "shell": node.get("shell"), "output": output,
                              "fullscreen": node.get("fullscreen_mode", 0) != 0, "focused": node["focused"],
                              "visible": bool(node.get("visible")),
                              "rect": (rect["x"], rect["y"], rect["width"], rect["height"])})
            for child in node["nodes"] + node["floating_nodes"]:
                walk(child, output)

        walk(self.swaymsg("-t", "get_tree"), None)
        return found

    def wait_for_window(self, matches, timeout=30):
        """The first window for which matches(window) holds, once there is
        one; None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            window = next((w for w in self.windows() if matches(w)), None)
            if window or time.monotonic() > deadline:
                return window
            time.sleep(0.2)

    def focus(self, window):
        """Gives the keyboard focus to a window of windows()."""
        self.swaymsg("[con_id=%d] focus" % window["id"])

    # Input

    def type_text(self, text):
        """Types text on a virtual keyboard. wtype waits half a second first:
        the compositor may lose the first key of a keyboard it has just met."""
        self.wtype(text)

    def press_key(self, name, modifiers=()):
        """A key by its XKB name (Escape, F10, Return), with modifiers held
        (ctrl, alt, shift, logo)."""
        arguments = []
        for modifier in modifiers:
            arguments += ["-M", modifier]
        arguments += ["-k", name]
        for modifier in modifiers:
            arguments += ["-m", modifier]
        self.wtype(*arguments)

    def wtype(self, *arguments):
        result = run(["wtype", "-s", "500"] + list(arguments), env=self._tool_env(), timeout=30)
        if result.returncode != 0:
            raise RuntimeError("wtype failed: " + result.stderr.decode())

    def pointer(self, *actions):
        """Runs the virtual pointer's actions (see virtual_pointer.c)."""
        if not self.pointer_program:
            raise RuntimeError("this desktop was made without the virtual pointer program")
        result = run([self.pointer_program] + [str(a) for a in actions], env=self._tool_env(), timeout=30)
        if result.returncode != 0:
            raise RuntimeError("the virtual pointer failed: " + result.stderr.decode())

    def move_pointer(self, x, y):
        """The pointer to (x, y) of the layout."""
        left, top, width, height = self.layout_box()
        self.pointer("move-to", x - left, y - top, width, height)

    def click(self, button="left", at=None):
        """A click of the button, at (x, y) of the layout or where the pointer is."""
        actions = []
        if at:
            left, top, width, height = self.layout_box()
            actions += ["move-to", at[0] - left, at[1] - top, width, height, "wait", 100]
        self.pointer(*(actions + ["click", button]))

    # Pixels

    def screenshot(self, output=None):
        """The pixels of one output, or of the whole layout (where no output
        is, grim leaves them black)."""
        command = ["grim", "-t", "ppm"]
        if output:
            command += ["-o", output]
            box = self.output(output)
            origin = (box["x"], box["y"])
        else:
            origin = self.layout_box()[:2]
        result = run(command + ["-"], env=self._tool_env(), timeout=60)
        if result.returncode != 0:
            raise RuntimeError("grim failed: " + result.stderr.decode())
        return Pixels.from_ppm(result.stdout, origin)

    def wait_for_share(self, colour, minimum, output=None, area=None, timeout=15):
        """The share of colour in the area of the output's (or the layout's)
        screenshot once it reaches minimum, or the last one after timeout
        seconds: a window is drawn a moment after sway shows it."""
        deadline = time.monotonic() + timeout
        while True:
            share = self.screenshot(output).share(colour, area)
            if share >= minimum or time.monotonic() > deadline:
                return share
            time.sleep(0.2)

    # Closing

    def stop_desktop(self):
        if self.sway:
            # Ended rather than killed, so that XWayland's socket and lock go too.
            stop(self.sway)
