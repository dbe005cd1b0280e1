#!/usr/bin/env python3
"""The standalone show on several screens, on a real X server whose screens
are RandR monitors: a page on every screen, each screen starting at its own
place in the list and going on at the page time, one music stream for all;
screens added while it runs get a page, removed ones are uncovered, no
screen ever shows the desktop meanwhile; input on any screen ends the show
as the exit conditions say.

Usage: screens_test.py <program> <scenario>
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import DummyDisplay, Saver, ScreenPixels, check, fail, run_scenario  # noqa: E402
from sound_check import sound_server_runs, tone  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

RED, GREEN, BLUE, BLACK = (0xff, 0, 0), (0, 0xff, 0), (0, 0, 0xff), (0, 0, 0)
COLOURS = {"red": RED, "green": GREEN, "blue": BLUE}
PAGE = "<!doctype html><html style='background:%s;height:100%%'><title>%s</title><body></body></html>"
QUIET = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
# A screen added while the show runs must be covered this soon.
COVER_SECONDS = 1.0
# A removed screen's cover goes in the same time, with room for a loaded machine.
UNCOVER_SECONDS = 2.0


def wait_until(condition, seconds, interval=0.03):
    """The seconds it took until condition held, or None."""
    began = time.monotonic()
    while True:
        if condition():
            return time.monotonic() - began
        if time.monotonic() - began > seconds:
            return None
        time.sleep(interval)


class Show:
    """The program's show on a display of several screens; the list holds a
    red, a green and a blue page (only the red one unless pages=3)."""

    def __init__(self, screens, settings=QUIET, pointer_on="S0", pages=1, music=()):
        self.saver = Saver(PROGRAM, settings, screens=screens)
        self.display = self.saver.display
        for name in music:
            tone(os.path.join(self.saver.folder, name), 523, 30)
        names = list(COLOURS)[:pages]
        for name in names:
            with open(self.saver.server.folder + "/%s.html" % name, "w") as page:
                page.write(PAGE % ("#%02x%02x%02x" % COLOURS[name], name))
        self.saver.write_settings(settings, web=[self.saver.server.url("/%s.html" % name) for name in names],
                                  music=music)
        self.pixels = ScreenPixels(self.display.name)
        self.point_at(pointer_on)
        self.saver.start("/s")
        self.saver.wait_for_window()
        check(self.saver.wait_for_requests("/red.html", 1, 40), "the page was never asked for")
        check(wait_until(lambda: self.share("S0", RED) > 0.95, 30) is not None,
              "the page never showed on the primary screen: %.2f red" % self.share("S0", RED))

    def share(self, screen, colour):
        return self.pixels.share(*self.display.geometries[screen], colour)

    def shows(self, screen):
        """The colour name of the page the screen shows, or None."""
        for name, colour in COLOURS.items():
            if self.share(screen, colour) > 0.95:
                return name
        return None

    def watch_desktop(self, screen):
        """Samples screen over and over until the watch is stopped; the
        watch's highest share of the desktop's background tells whether the
        desktop ever showed there, even for a moment."""
        return DesktopWatch(self.display, screen)

    def point_at(self, screen, dx=0, dy=0):
        x, y, width, height = self.display.geometries[screen]
        self.saver.x("xdotool", "mousemove", str(x + width // 2 + dx), str(y + height // 2 + dy))

    def end(self):
        self.saver.x("xdotool", "key", "Escape")
        check(self.saver.ended_within(10), "Escape did not end the show")
        check(self.saver.errors() == [], "errors: %s" % self.saver.errors())

    def close(self):
        self.pixels.close()
        self.saver.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class DesktopWatch:
    def __init__(self, display, screen):
        self.pixels = ScreenPixels(display.name)  # a connection of its own for the thread
        self.area = display.geometries[screen]
        self.highest = 0.0
        self.looks = 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            self.highest = max(self.highest, self.pixels.share(*self.area, DummyDisplay.BACKGROUND))
            self.looks += 1

    def stop(self):
        self.running = False
        self.thread.join()
        self.pixels.close()
        return self.highest


def a_page_on_every_screen():
    # List order: each screen starts one item further on, and each goes on
    # at the page time; the status bar is on every screen.
    settings = dict(QUIET, WebInterval=8, WebShowStatus=1)
    with Show(["1280x800", "1024x768", "800x600"], settings, pages=3) as show:
        first = {"S0": "red", "S1": "green", "S2": "blue"}
        seen = {}

        def every_screen_seen():
            for screen in first:
                seen.setdefault(screen, show.shows(screen))
                if seen[screen] is None:
                    del seen[screen]
            return len(seen) == len(first)
        check(wait_until(every_screen_seen, 30) is not None,
              "not every screen showed a page: %s" % seen)
        check(seen == first, "the screens did not start apart in the list: %s" % seen)
        for screen in first:
            x, y, width, height = show.display.geometries[screen]
            bar = show.pixels.share(x, y + height - 10, width, 10, COLOURS[first[screen]])
            check(bar < 0.5, "no status bar at the foot of %s" % screen)
        after = {"S0": "green", "S1": "blue", "S2": "red"}
        for screen, name in after.items():
            check(wait_until(lambda: show.shows(screen) == name, 30) is not None,
                  "%s never went on to the %s page (shows %s)" % (screen, name, show.shows(screen)))
        show.end()
        # Nothing of the show stays on any screen.
        for screen in first:
            gone = wait_until(lambda: show.share(screen, DummyDisplay.BACKGROUND) == 1.0, 5)
            check(gone is not None, "%s still covered after the show" % screen)


def sink_inputs_of(pid):
    """The sound server's streams that the process plays."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return listing.count('application.process.id = "%d"' % pid)


def music_once_on_every_screen():
    check(sound_server_runs(), "no sound server")
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    with Show(["1280x800", "1024x768", "800x600"], settings, music=["tune.wav"]) as show:
        for screen in ("S1", "S2"):
            check(wait_until(lambda: show.shows(screen) == "red", 30) is not None, "%s shows no page" % screen)
        pid = show.saver.process.pid
        check(wait_until(lambda: sink_inputs_of(pid) > 0, 10) is not None, "no music stream")
        time.sleep(2)
        check(sink_inputs_of(pid) == 1, "%d music streams for three screens" % sink_inputs_of(pid))
        show.end()


def added_screen_gets_a_page():
    with Show(["1280x800", "1024x768"], dict(QUIET, MousePress=1, OnlyEscKeyExit=0)) as show:
        x = 1280 + 1024
        check(show.pixels.share(x, 0, 800, 600, DummyDisplay.BACKGROUND) == 1.0,
              "the room for the new screen is not the bare root window")
        check(wait_until(lambda: show.shows("S1") == "red", 30) is not None, "the second screen shows no page")
        watch = show.watch_desktop("S1")
        show.display.add("S2", 800, 600, x, 0)
        took = wait_until(lambda: show.share("S2", DummyDisplay.BACKGROUND) == 0.0, 10)
        time.sleep(0.5)
        highest = watch.stop()
        check(highest == 0.0, "the second screen showed the desktop while a screen was added (%.2f, %d looks)"
              % (highest, watch.looks))
        check(took is not None, "the added screen was never covered: %.2f desktop"
              % show.share("S2", DummyDisplay.BACKGROUND))
        print("covered after %.2f s" % took)
        check(took <= COVER_SECONDS, "the added screen was covered after %.2f s" % took)
        check(wait_until(lambda: show.shows("S2") == "red", 30) is not None,
              "the added screen never showed a page: %.2f black" % show.share("S2", BLACK))
        check(show.shows("S1") == "red", "the second screen lost its page")
        check(show.shows("S0") == "red", "the page left the primary screen")
        # A click on the new screen's page counts like one on the primary's.
        show.point_at("S2")
        show.saver.x("xdotool", "click", "1")
        check(show.saver.ended_within(10), "a click on the added screen did not end the show")
        gone = wait_until(lambda: show.share("S2", DummyDisplay.BACKGROUND) == 1.0, 5)
        check(gone is not None, "the added screen stayed covered after the show")


def removed_screen_is_uncovered():
    with Show(["1280x800", "1024x768", "800x600"]) as show:
        for screen in ("S1", "S2"):
            check(wait_until(lambda: show.shows(screen) == "red", 30) is not None, "%s shows no page" % screen)
        watch = show.watch_desktop("S2")
        show.display.remove("S1")
        took = wait_until(lambda: show.share("S1", DummyDisplay.BACKGROUND) == 1.0, 10)
        time.sleep(0.5)
        highest = watch.stop()
        check(highest == 0.0, "the third screen showed the desktop while a screen was removed (%.2f, %d looks)"
              % (highest, watch.looks))
        check(took is not None, "the removed screen stayed covered: %.2f blue"
              % show.share("S1", DummyDisplay.BACKGROUND))
        print("uncovered after %.2f s" % took)
        check(took <= UNCOVER_SECONDS, "the removed screen's window went after %.2f s" % took)
        check(show.shows("S2") == "red", "the remaining screen lost its page")
        check(show.shows("S0") == "red", "the page left the primary screen")
        # Brought back, it gets a page again.
        show.display.add("S1", 1024, 768, 1280, 0)
        check(wait_until(lambda: show.share("S1", DummyDisplay.BACKGROUND) == 0.0, 5) is not None,
              "the screen brought back was not covered")
        check(wait_until(lambda: show.shows("S1") == "red", 30) is not None,
              "the screen brought back shows no page")
        show.end()


def act(show, action):
    if action == "click 1":
        show.saver.x("xdotool", "click", "1")
    elif action == "key a":
        show.saver.x("xdotool", "key", "a")
    elif action == "many moves":
        for step in range(25):
            show.saver.x("xdotool", "mousemove_relative", "--", "6", "4" if step % 2 else "-4")
            time.sleep(0.02)
    else:
        fail("no action " + action)


# The pointer on the second screen, over its page.
# name: (MouseMove, MousePress, KeyboardPress, ShowCursor, OnlyEscKeyExit), input, ends
INPUT_CASES = {
    "click_on_other_screen_ends":         ((0, 1, 1, 0, 0), "click 1", True),
    "click_on_other_screen_not_counted":  ((0, 0, 1, 0, 0), "click 1", False),
    "key_with_pointer_on_other_screen":   ((0, 1, 1, 0, 0), "key a", True),
    "moves_on_other_screen_end":          ((1, 1, 1, 0, 0), "many moves", True),
    "moves_on_other_screen_not_counted":  ((0, 1, 1, 0, 0), "many moves", False),
    "only_escape_click_on_other_screen":  ((1, 1, 1, 0, 1), "click 1", False),
}


def input_on_other_screen(case):
    (move, press, key, cursor, only_escape), action, ends = INPUT_CASES[case]
    settings = dict(QUIET, MouseMove=move, MousePress=press, KeyboardPress=key, ShowCursor=cursor,
                    OnlyEscKeyExit=only_escape)
    with Show(["1280x800", "1024x768"], settings, pointer_on="S1") as show:
        check(wait_until(lambda: show.shows("S1") == "red", 30) is not None, "the second screen shows no page")
        time.sleep(2.5)  # the first tolerance period of mouse moves is over
        check(show.saver.process.poll() is None, "the show ended by itself: " + show.saver.stderr())
        act(show, action)
        if ends:
            check(show.saver.ended_within(10), "the show did not end on %s on the other screen" % action)
            check(show.saver.process.returncode == 0, "status %d" % show.saver.process.returncode)
        else:
            check(not show.saver.ended_within(2.5), "the show ended on %s on the other screen" % action)
            check(show.shows("S1") == "red", "the other screen lost its page")
            show.end()


SCENARIOS = {
    "a_page_on_every_screen": a_page_on_every_screen,
    "music_once_on_every_screen": music_once_on_every_screen,
    "added_screen_gets_a_page": added_screen_gets_a_page,
    "removed_screen_is_uncovered": removed_screen_is_uncovered,
}
for name in INPUT_CASES:
    SCENARIOS[name] = lambda name=name: input_on_other_screen(name)

run_scenario(SCENARIOS, SCENARIO)
