#!/usr/bin/env python3
"""A web page out of reach shows its last good copy: the show is never black
for want of a network.

A first show, with its pages served from loopback, leaves a copy of each in
the saver's cache; the server is then stopped, and the second show puts
each page's copy on the screen in its turn, with the note of its age in the
lower right corner. An item with no copy is passed over at once, not after
its load limit; with nothing reachable and no copies the screen is black,
the program nearly idle and its messages do not grow; offline, the copies
show and no request reaches the server; a damaged copy is passed over; on
two screens each shows its own copy.

Usage: copies_test.py <program> <scenario>
"""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, ScreenPixels, check, run_scenario, stop  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
RED, GREEN, BLACK = (0xee, 0x22, 0x22), (0x22, 0xbb, 0x44), (0, 0, 0)
WIDTH, HEIGHT = 1280, 800
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 4, "WebMaxInterval": 30, "WebShowStatus": 0, "PlayMusic": 0}
PAGE = "<!doctype html><html style='background:#%02x%02x%02x;height:100%%'><title>%s</title><body></body></html>"


def wait_until(condition, seconds, interval=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return False


def dead_address():
    """An address on loopback where nothing listens: the connection is refused."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return "http://127.0.0.1:%d/gone" % port


class Run:
    def __init__(self, screens=None):
        self.saver = Saver(PROGRAM, SETTINGS, screens=screens)
        self.pixels = ScreenPixels(self.saver.display.name)
        for name, colour in (("red", RED), ("green", GREEN)):
            with open(os.path.join(self.saver.work, name + ".html"), "w") as page:
                page.write(PAGE % (colour + (name,)))
        self.copies = os.path.join(self.saver.work, "cache", "websaver", "Web Saver", "copies")

    def page(self, name):
        return self.saver.server.url("/%s.html" % name)

    def share(self, colour, area=None):
        x, y, width, height = area or (0, 0, WIDTH, HEIGHT)
        return self.pixels.share(x, y, width, height, colour, tolerance=30)

    def shows(self, colour, seconds):
        """When colour covered most of the screen, within seconds; None if it did not."""
        if wait_until(lambda: self.share(colour) > 0.9, seconds):
            return time.monotonic()
        return None

    def copy_files(self):
        try:
            return sorted(os.listdir(self.copies))
        except OSError:
            return []

    def make_copies(self, names, screens=1):
        """A show with the server up, until each page left its copy on each screen."""
        self.saver.write_settings(SETTINGS, web=[self.page(name) for name in names])
        show = self.saver.start("/s")
        made = wait_until(lambda: len(self.copy_files()) == len(names) * screens, 20 + 8 * len(names), 0.3)
        stop(show)
        check(made, "the pages left no copies: %s\n%s" % (self.copy_files(), self.saver.stderr()[-2000:]))
        for name in self.copy_files():
            mode = os.stat(os.path.join(self.copies, name)).st_mode & 0o777
            check(mode == 0o600, "a copy is readable by others: %o" % mode)
        check(os.stat(self.copies).st_mode & 0o777 == 0o700, "the copies' folder is open to others")

    def close(self):
        self.pixels.close()
        self.saver.close()


def copies_show_when_the_server_is_gone():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        run.saver.server.close()
        show = run.saver.start("/s")
        red = run.shows(RED, 20)
        check(red, "the red page's copy did not show with the server gone\n" + run.saver.stderr()[-2000:])
        # The note in the lower right corner, the rest the page's colour.
        corner = (WIDTH - 240, HEIGHT - 60, 240, 60)
        check(run.share(RED, corner) < 0.95, "no note on the copy")
        check(run.share(RED, (0, 0, WIDTH - 300, HEIGHT - 100)) > 0.98, "the copy is not the page's picture")
        green = run.shows(GREEN, SETTINGS["WebInterval"] + 6)
        check(green, "the green page's copy did not follow the red one's")
        check(green - red > SETTINGS["WebInterval"] - 1.5, "the red copy showed only %.1f s" % (green - red))
        again = run.shows(RED, SETTINGS["WebInterval"] + 6)
        check(again, "the list did not come round to the red copy again")
        check(show.poll() is None, "the show ended")
        stop(show)
    finally:
        run.close()


def unreachable_without_copy_passed_at_once():
    run = Run()
    try:
        settings = dict(SETTINGS, WebInterval=30)
        run.saver.write_settings(settings, web=[dead_address(), run.page("green")])
        started = time.monotonic()
        show = run.saver.start("/s")
        green = run.shows(GREEN, 25)
        check(green, "the reachable page did not show\n" + run.saver.stderr()[-2000:])
        # Not after the item's display time of 30 s, nor its load limit.
        check(green - started < 20, "the page out of reach held the show %.1f s" % (green - started))
        stop(show)
    finally:
        run.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def nothing_reachable_rests_idle():
    run = Run()
    try:
        settings = dict(SETTINGS, WebInterval=2, WebMaxInterval=3)
        run.saver.write_settings(settings, web=[dead_address(), dead_address()])
        show = run.saver.start("/s")
        time.sleep(8)  # the engine has started and tried each item
        check(show.poll() is None, "the show ended")
        lines, cpu, at = len(run.saver.stderr().splitlines()), cpu_seconds(show.pid), time.monotonic()
        time.sleep(12)
        used = (cpu_seconds(show.pid) - cpu) / (time.monotonic() - at)
        check(used < 0.02, "the show used %.1f %% of a core with nothing to show" % (used * 100))
        check(len(run.saver.stderr().splitlines()) == lines, "the messages grew:\n" + run.saver.stderr()[-2000:])
        check(run.share(BLACK) > 0.98, "the screen is not black with nothing to show")
        stop(show)
    finally:
        run.close()


def offline_shows_copies():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        before = len(run.saver.server.requests())
        settings = dict(SETTINGS, WebOffline=1)
        run.saver.write_settings(settings, web=[run.page("red"), run.page("green")])
        show = run.saver.start("/s")
        check(run.shows(RED, 20), "offline, the red page's copy did not show\n" + run.saver.stderr()[-2000:])
        check(run.shows(GREEN, SETTINGS["WebInterval"] + 6), "offline, the green page's copy did not show")
        stop(show)
        check(len(run.saver.server.requests()) == before, "offline, the show asked the server: %s"
              % run.saver.server.requests()[before:])
    finally:
        run.close()


def damaged_copy_passed_over():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        run.saver.server.close()
        # One of the two copies damaged (the names are marks of the
        # addresses, so either may be the red page's): the show passes it
        # over and shows the other.
        path = os.path.join(run.copies, run.copy_files()[0])
        with open(path, "r+b") as copy:
            copy.seek(40)
            copy.write(b"\xff" * 4000)
        show = run.saver.start("/s")
        shown = wait_until(lambda: run.share(RED) > 0.9 or run.share(GREEN) > 0.9, 20)
        check(shown, "with one copy damaged, the other did not show\n" + run.saver.stderr()[-2000:])
        time.sleep(SETTINGS["WebInterval"] * 2 + 1)
        check(show.poll() is None, "the show ended over a damaged copy:\n" + run.saver.stderr()[-2000:])
        stop(show)
    finally:
        run.close()


def each_screen_its_own_copy():
    # Two screens of two sizes: each screen's walk starts at its own item and
    # goes round the list, leaving a copy of each page at its own size; with
    # the server gone each screen shows its own.
    run = Run(screens=["1280x800", "1024x768"])
    try:
        run.make_copies(["red", "green"], screens=2)
        sizes = sorted({name.split("-")[1] for name in run.copy_files()})
        check(len(run.copy_files()) == 4 and sizes == ["1024x768.png", "1280x800.png"],
              "not one copy per page and screen size: %s" % run.copy_files())
        run.saver.server.close()
        show = run.saver.start("/s")
        geometries = run.saver.display.geometries
        first, second = geometries["S0"], geometries["S1"]
        both = wait_until(lambda: run.share(RED, first) > 0.9 and run.share(GREEN, second) > 0.9, 20)
        check(both, "the screens did not show their own copies: %.2f red, %.2f green\n%s"
              % (run.share(RED, first), run.share(GREEN, second), run.saver.stderr()[-2000:]))
        stop(show)
    finally:
        run.close()


SCENARIOS = {f.__name__: f for f in (copies_show_when_the_server_is_gone, unreachable_without_copy_passed_at_once,
                                     nothing_reachable_rests_idle, offline_shows_copies, damaged_copy_passed_over,
                                     each_screen_its_own_copy)}
run_scenario(SCENARIOS, SCENARIO)
