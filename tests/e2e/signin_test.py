#!/usr/bin/env python3
"""The sign-in window ("<saver>" --sign-in) driven as a user drives it, and
the show that follows: a loopback site that signs in on a click (a POST
answered with an HttpOnly session cookie) answers its page green when signed
in and red otherwise.

The window is closed as a window manager's close button closes it: the
button sends the window WM_DELETE_WINDOW (WM_PROTOCOLS), and so does the
test. On a real X server (root) the show covers two screens; elsewhere one.

Usage: signin_test.py <program> <scenario>
"""
import ctypes
import os
import re
import signal
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, ScreenPixels, XlibClient, check, fail, run_scenario, stop, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

RED, GREEN = (0xff, 0, 0), (0, 0xff, 0)
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0,
            "OnlyEscKeyExit": 1, "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0,
            "WebHideScrollBar": 1, "WebFlatBorder": 1}
TITLE = "^Sign in"


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


class CloseButton(XlibClient):
    """What a window manager's close button does: WM_DELETE_WINDOW sent to
    the window in a WM_PROTOCOLS message."""

    def declare(self, xlib):
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.POINTER(XEvent)]
        xlib.XFlush.argtypes = [ctypes.c_void_p]

    def press(self, window):
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.xlib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.xlib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.xlib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.xlib.XFlush(self.display)


class Site:
    """A saver whose one page is on the loopback site, on one screen (Xvfb)
    or two (a real X server, as root)."""

    def __init__(self, path="/signin/"):
        two = os.geteuid() == 0
        self.saver = Saver(PROGRAM, SETTINGS, screens=["1280x800", "1024x768"] if two else None)
        self.display = self.saver.display
        self.geometries = self.display.geometries if two else {"S0": (0, 0, 1280, 800)}
        self.address = self.saver.server.url(path)
        self.saver.write_settings(SETTINGS, web=[self.address])
        self.env = self.saver.environment()
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.saver.work, "config")
        self.pixels = ScreenPixels(self.display.name)
        self.processes = []

    def run(self, *arguments):
        """The saver's program with arguments, as a process of its own; its
        standard error goes to a file (process.stderr_path)."""
        path = os.path.join(self.saver.work, "stderr-%d.txt" % len(self.processes))
        process = subprocess.Popen([self.saver.program] + list(arguments), env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=open(path, "w"), start_new_session=True)
        process.stderr_path = path
        self.processes.append(process)
        return process

    def x(self, *command, check_result=True):
        return self.saver.x(*command, check_result=check_result)

    def find(self, title):
        return self.x("xdotool", "search", "--onlyvisible", "--name", title, check_result=False).split()

    def window(self, *address):
        return SignInWindow(self, self.run("--sign-in", *address))

    def show(self, expected):
        """Runs the show until every screen shows the colour expected (a
        name: "green" or "red"), then ends it with Escape."""
        process = self.run("/s")
        colour = {"green": GREEN, "red": RED}[expected]
        try:
            for screen, area in self.geometries.items():
                shown = wait_until(lambda: self.pixels.share(*area, colour) > 0.95, 40)
                check(process.poll() is None, "the show ended early: %s" % errors_of(process, everything=True))
                other = self.pixels.share(*area, RED if colour == GREEN else GREEN)
                check(shown, "the show's screen %s is not %s (%.2f of it; %.2f the other colour)"
                      % (screen, expected, self.pixels.share(*area, colour), other))
            self.x("xdotool", "key", "Escape")
            check(wait_process(process, 15), "Escape did not end the show")
            check(errors_of(process) == [], "the show said: %s" % errors_of(process))
        finally:
            if process.poll() is None:
                stop(process)

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.pixels.close()
        self.saver.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_process(process, seconds):
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def errors_of(process, everything=False):
    text = open(process.stderr_path).read()
    return text if everything else [line for line in text.splitlines() if line.startswith("websaver:")]


class SignInWindow:
    def __init__(self, site, process):
        self.site = site
        self.process = process
        deadline = time.monotonic() + 40
        found = []
        while time.monotonic() < deadline and not found:
            check(process.poll() is None, "the sign-in window's run ended: %s" % errors_of(process, everything=True))
            found = site.find(TITLE)
            time.sleep(0.2)
        check(found, "no sign-in window appeared")
        self.id = int(found[0])
        title = site.x("xdotool", "getwindowname", str(self.id)).strip()
        check(title == "Sign in \u2013 Web Saver", "the window is titled %r" % title)
        geometry = dict(re.findall(r"(\w+)=(\d+)", site.x("xdotool", "getwindowgeometry", "--shell", str(self.id))))
        self.x, self.y = int(geometry["X"]), int(geometry["Y"])
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        screen = site.geometries["S0"]
        check(self.width < screen[2] and self.height < screen[3],
              "the window is not an ordinary one: %dx%d on a %dx%d screen"
              % (self.width, self.height, screen[2], screen[3]))

    def page_area(self):
        """The middle of the page, clear of the tool bar and the status bar."""
        return (self.x + self.width // 4, self.y + self.height // 3, self.width // 2, self.height // 3)

    def wait_for(self, colour, name, seconds=30):
        check(wait_until(lambda: self.site.pixels.share(*self.page_area(), colour) > 0.95, seconds),
              "the window's page is not %s" % name)

    def click_page(self):
        x, y, width, height = self.page_area()
        self.site.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def click_page_until(self, done, failure, seconds=20):
        """Clicks the page until done() holds: a page takes input only a
        while after it has painted."""
        def clicked():
            self.click_page()
            return wait_until(done, 1.5)
        check(wait_until(clicked, seconds, interval=0), failure)

    def keys(self, *keys):
        self.site.x("xdotool", "windowfocus", "--sync", str(self.id))
        for key in keys:
            self.site.x("xdotool", "key", "--clearmodifiers", key)
            time.sleep(0.3)

    def close_button(self):
        button = CloseButton(self.site.display.name)
        try:
            button.press(self.id)
        finally:
            button.close()
        self.check_ended("the close button")

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)
        self.check_ended("SIGTERM")

    def check_ended(self, how):
        check(wait_process(self.process, 15), "%s did not end the sign-in window" % how)
        check(self.process.returncode == 0, "the window ended with status %d" % self.process.returncode)
        check(errors_of(self.process) == [], "the window said: %s" % errors_of(self.process))


def sign_in(site):
    window = site.window(site.address)
    window.wait_for(RED, "red (signed out) at first")
    window.click_page_until(lambda: site.saver.server.paths("/signin/login"), "the click did not post the sign-in")
    window.wait_for(GREEN, "green after the click that signs in")
    return window


def close_button():
    # Signed in, the window closed by its close button: the show is signed in.
    with Site() as site:
        sign_in(site).close_button()
        site.show("green")


def terminated():
    # Signed in, the window ended by SIGTERM: the session cookie is kept all
    # the same, and the next window finds it too.
    with Site() as site:
        sign_in(site).terminate()
        site.show("green")
        window = site.window()
        window.wait_for(GREEN, "green: the window starts at the saver's page, signed in")
        window.close_button()


def new_window():
    # A link that asks for a new window opens in the sign-in window itself.
    with Site() as site:
        window = site.window(site.saver.server.url("/signin/away"))
        window.wait_for((0, 0, 0xff), "blue")
        window.click_page_until(lambda: "/signin/" in site.saver.server.paths("/signin/"),
                                "the link was not followed")
        window.wait_for(RED, "red: the linked page, opened in the window")
        check(len(site.find(TITLE)) == 1, "the link opened another window")
        window.close_button()


def forget():
    # "Forget this saver's sign-ins", asked and answered: signed out, in the
    # window and in the show.
    with Site() as site:
        window = sign_in(site)
        window.keys("alt+f")
        check(wait_until(lambda: site.find("^Forget this saver"), 20), "Forget asked nothing")
        question = site.find("^Forget this saver")[0]
        site.x("xdotool", "windowfocus", "--sync", question)
        site.x("xdotool", "key", "--clearmodifiers", "alt+f")
        window.wait_for(RED, "red once forgotten")
        window.close_button()
        site.show("red")


def zoom():
    # A page zoomed to 200 % in the window (Ctrl+plus five times: 110, 125,
    # 150, 175, 200) has half its width, in CSS pixels, at the next show.
    with Site("/signin/zoom") as site:
        server = site.saver.server

        def reports(since=0):
            found = []
            for path in server.paths("/report?width=")[since:]:
                query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query)
                found.append((query["id"][0], int(query["width"][0])))
            return found

        def widths(since=0):
            return [width for _, width in reports(since)]

        def settled(since):
            # The last width each page (one a screen) reported: a page that
            # starts in a renderer of its own gets its zoom as it commits,
            # and is laid out again at it at once.
            return sorted(dict(reports(since)).values())
        window = site.window(site.address)
        check(wait_until(lambda: widths(), 30), "the page reported no width")
        first = widths()[-1]
        window.click_page()
        window.keys(*["ctrl+plus"] * 5)
        check(wait_until(lambda: abs(widths()[-1] - first / 2) <= 2, 10),
              "at 200 %% the page is %d wide, not about %d" % (widths()[-1], first // 2))
        window.close_button()
        before = len(server.paths("/report?width="))
        process = site.run("/s")
        try:
            halves = sorted(area[2] // 2 for area in site.geometries.values())
            check(wait_until(lambda: len(settled(before)) >= len(halves), 40),
                  "the show's pages reported no width: %s" % widths(before))
            check(process.poll() is None, "the show ended early: %s" % errors_of(process, everything=True))
            check(wait_until(lambda: settled(before) == halves, 15),
                  "the show's pages are %s wide, not the screens' halves %s" % (settled(before), halves))
            site.x("xdotool", "key", "Escape")
            check(wait_process(process, 15), "Escape did not end the show")
        finally:
            if process.poll() is None:
                stop(process)


def one_at_a_time():
    # While a saver's sign-in window is open, neither a second one nor its
    # show starts: each says why in one line (the second window in a box
    # too, answered here with Return).
    with Site() as site:
        window = site.window(site.address)
        window.wait_for(RED, "red")
        second = site.run("--sign-in")
        check(wait_until(lambda: errors_of(second), 30), "a second sign-in window said nothing")
        check(wait_until(lambda: site.find("not opened$"), 20), "no box says why")
        site.x("xdotool", "windowfocus", "--sync", site.find("not opened$")[0])
        site.x("xdotool", "key", "Return")
        check(wait_process(second, 15), "the second sign-in window's run did not end")
        check(second.returncode == 3, "the second sign-in window ended with status %d" % second.returncode)
        check(len(errors_of(second)) == 1, "the second sign-in window said %s" % errors_of(second))
        check(len(site.find(TITLE)) == 1, "a second sign-in window appeared")
        show = site.run("/s")
        check(wait_until(lambda: errors_of(show), 30), "the show said nothing")
        check(len(errors_of(show)) == 1, "the show said %s, not one line why" % errors_of(show))
        check(not site.find("^WebFullscreenForm$"), "the show's window appeared")
        stop(show)
        window.close_button()


run_scenario({"close_button": close_button, "terminated": terminated, "new_window": new_window, "forget": forget,
              "zoom": zoom, "one_at_a_time": one_at_a_time}, SCENARIO)
