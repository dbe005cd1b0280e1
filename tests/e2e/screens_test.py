#!/usr/bin/env python3
"""The standalone show on several screens, on a real X server whose screens
are RandR monitors: the page on the primary screen, black on every other one,
screens added or removed while it runs covered anew or uncovered, and input
on any screen ending the show as the exit conditions say.

Usage: screens_test.py <program> <scenario>
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import DummyDisplay, Saver, ScreenPixels, check, fail  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

RED, BLACK = (0xff, 0, 0), (0, 0, 0)
RED_PAGE = "<!doctype html><html style='background:#f00;height:100%'><title>red</title><body></body></html>"
QUIET = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
# A screen added while the show runs must be black this soon.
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
    """The program's show on a display of several screens, its page red."""

    def __init__(self, screens, settings=QUIET, pointer_on="S0"):
        self.saver = Saver(PROGRAM, settings, screens=screens)
        self.display = self.saver.display
        with open(self.saver.server.folder + "/red.html", "w") as page:
            page.write(RED_PAGE)
        self.saver.write_settings(settings, web=[self.saver.server.url("/red.html")])
        self.pixels = ScreenPixels(self.display.name)
        self.point_at(pointer_on)
        self.saver.start("/s")
        self.saver.wait_for_window()
        check(self.saver.wait_for_requests("/red.html", 1, 40), "the page was never asked for")
        check(wait_until(lambda: self.share("S0", RED) > 0.95, 30) is not None,
              "the page never showed on the primary screen: %.2f red" % self.share("S0", RED))

    def share(self, screen, colour):
        return self.pixels.share(*self.display.geometries[screen], colour)

    def watch_black(self, screen):
        """Samples screen over and over until the watch is stopped; the
        watch's lowest share of black tells whether it ever showed anything
        else, even for a moment."""
        return BlackWatch(self.display, screen)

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


class BlackWatch:
    def __init__(self, display, screen):
        self.pixels = ScreenPixels(display.name)  # a connection of its own for the thread
        self.area = display.geometries[screen]
        self.lowest = 1.0
        self.looks = 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            self.lowest = min(self.lowest, self.pixels.share(*self.area, BLACK))
            self.looks += 1

    def stop(self):
        self.running = False
        self.thread.join()
        self.pixels.close()
        return self.lowest


def page_on_primary_black_elsewhere():
    with Show(["1280x800", "1024x768"]) as show:
        time.sleep(1)
        check(show.share("S1", BLACK) == 1.0, "the second screen is not black: %.2f black, %.2f blue"
              % (show.share("S1", BLACK), show.share("S1", DummyDisplay.BACKGROUND)))
        check(show.share("S0", RED) > 0.95, "the page left the primary screen")
        show.end()
        # Nothing of the show stays on any screen.
        for screen in ("S0", "S1"):
            gone = wait_until(lambda: show.share(screen, DummyDisplay.BACKGROUND) == 1.0, 5)
            check(gone is not None, "%s still covered after the show" % screen)


def added_screen_is_covered():
    with Show(["1280x800", "1024x768"], dict(QUIET, MousePress=1, OnlyEscKeyExit=0)) as show:
        x = 1280 + 1024
        check(show.pixels.share(x, 0, 800, 600, DummyDisplay.BACKGROUND) == 1.0,
              "the room for the new screen is not the bare root window")
        watch = show.watch_black("S1")
        show.display.add("S2", 800, 600, x, 0)
        took = wait_until(lambda: show.share("S2", BLACK) == 1.0, 10)
        time.sleep(0.5)
        lowest = watch.stop()
        check(lowest == 1.0, "the second screen showed the desktop while a screen was added (%.2f black, %d looks)"
              % (lowest, watch.looks))
        check(took is not None, "the added screen was never covered: %.2f black" % show.share("S2", BLACK))
        print("covered after %.2f s" % took)
        check(took <= COVER_SECONDS, "the added screen was covered after %.2f s" % took)
        check(show.share("S1", BLACK) == 1.0, "the second screen lost its cover")
        check(show.share("S0", RED) > 0.95, "the page left the primary screen")
        # A click on the new screen's cover counts like one on the page.
        show.point_at("S2")
        show.saver.x("xdotool", "click", "1")
        check(show.saver.ended_within(10), "a click on the added screen did not end the show")
        gone = wait_until(lambda: show.share("S2", DummyDisplay.BACKGROUND) == 1.0, 5)
        check(gone is not None, "the added screen stayed covered after the show")


def removed_screen_is_uncovered():
    with Show(["1280x800", "1024x768", "800x600"]) as show:
        for screen in ("S1", "S2"):
            check(wait_until(lambda: show.share(screen, BLACK) == 1.0, 5) is not None,
                  "%s is not black" % screen)
        watch = show.watch_black("S2")
        show.display.remove("S1")
        took = wait_until(lambda: show.share("S1", DummyDisplay.BACKGROUND) == 1.0, 10)
        time.sleep(0.5)
        lowest = watch.stop()
        check(lowest == 1.0, "the third screen showed the desktop while a screen was removed (%.2f black, %d looks)"
              % (lowest, watch.looks))
        check(took is not None, "the removed screen stayed covered: %.2f blue"
              % show.share("S1", DummyDisplay.BACKGROUND))
        print("uncovered after %.2f s" % took)
        check(took <= UNCOVER_SECONDS, "the removed screen's cover went after %.2f s" % took)
        check(show.share("S2", BLACK) == 1.0, "the remaining screen lost its cover")
        check(show.share("S0", RED) > 0.95, "the page left the primary screen")
        # Brought back, it is covered again.
        show.display.add("S1", 1024, 768, 1280, 0)
        check(wait_until(lambda: show.share("S1", BLACK) == 1.0, 5) is not None,
              "the screen brought back was not covered")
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


# The pointer on the second screen, over its black cover.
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
        time.sleep(2.5)  # the first tolerance period of mouse moves is over
        check(show.saver.process.poll() is None, "the show ended by itself: " + show.saver.stderr())
        act(show, action)
        if ends:
            check(show.saver.ended_within(10), "the show did not end on %s on the other screen" % action)
            check(show.saver.process.returncode == 0, "status %d" % show.saver.process.returncode)
        else:
            check(not show.saver.ended_within(2.5), "the show ended on %s on the other screen" % action)
            check(show.share("S1", BLACK) == 1.0, "the other screen lost its cover")
            show.end()


SCENARIOS = {
    "page_on_primary_black_elsewhere": page_on_primary_black_elsewhere,
    "added_screen_is_covered": added_screen_is_covered,
    "removed_screen_is_uncovered": removed_screen_is_uncovered,
}
for name in INPUT_CASES:
    SCENARIOS[name] = lambda name=name: input_on_other_screen(name)

if SCENARIO not in SCENARIOS:
    fail("no scenario %s" % SCENARIO)
SCENARIOS[SCENARIO]()
print("passed: " + SCENARIO)
