#!/usr/bin/env python3
"""The page cycle of the real show against a logging page server.

Usage: page_cycle_test.py <program> <scenario>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, run_scenario  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

# Short settings so a test takes seconds; the exit conditions are off so that
# nothing a stray event does ends the show early.
BASE = {"WebRandom": 0, "WebInterval": 1, "WebMaxInterval": 5, "WebShowStatus": 0, "PlayMusic": 0,
        "MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1}


def page_names(saver):
    return [path[len("/page/"):].split("?")[0] for path in saver.server.paths("/page/")]


def run(settings, web, until_requests, timeout=40):
    saver = Saver(PROGRAM, dict(BASE, **settings), web=[])
    saver.write_settings(dict(BASE, **settings), web=[saver.server.url(item) for item in web])
    saver.start("/s")
    saver.wait_for_window()
    saver.shown = time.monotonic()
    saver.wait_for_requests("/page/", until_requests, timeout)
    return saver


def list_order():
    with run({}, ["/page/A", "/page/B", "/page/C"], 5) as saver:
        names = page_names(saver)
        check(names[:5] == ["A", "B", "C", "A", "B"], "list order and wrap-around: %s" % names)
        check(saver.process.poll() is None, "the show ended")


def first_page_soon():
    with run({}, ["/page/first", "/page/second"], 1) as saver:
        requests = saver.server.requests()
        check(requests and requests[0][1] == "/page/first", "the first item comes first: %s" % requests)
        # Requested at the first tick; the engine's first start adds its own time.
        delay = requests[0][0] - saver.shown
        check(delay < 8, "the first page came %.1f s after the window showed" % delay)


def case_blind_list_order():
    # After "A" the search finds "a" first: the show goes on with B, never
    # reaching the end of the list.
    with run({}, ["/page/a", "/page/B", "/page/A", "/page/never"], 6) as saver:
        names = page_names(saver)
        check(names[:6] == ["a", "B", "A", "B", "A", "B"], "case-blind search: %s" % names)


def random_alternates():
    with run({"WebRandom": 1}, ["/page/A", "/page/B"], 6) as saver:
        names = page_names(saver)[:6]
        check(len(names) == 6, "too few pages: %s" % names)
        for before, after in zip(names, names[1:]):
            check(before != after, "random order over two items alternates: %s" % names)


def gap_to_second_page(settings, web):
    """Seconds between the requests for the first and the second page."""
    with run(settings, web, 2) as saver:
        requests = [(stamp, path) for stamp, path in saver.server.requests() if path.startswith("/page/")]
        check(len(requests) >= 2, "the second page never came: %s" % requests)
        return requests[1][0] - requests[0][0]


def display_time_after_loading():
    # Loads in 1 s, then shows for 1 s: the next request about 2.1 s after.
    gap = gap_to_second_page({"WebInterval": 1, "WebMaxInterval": 10}, ["/page/slow?delay=1000", "/page/next"])
    check(1.9 <= gap <= 3.8, "the next page came %.2f s after the slow one (about 2.1 expected)" % gap)


def load_limit():
    # Never answered: left after the load limit, whatever the display time.
    gap = gap_to_second_page({"WebInterval": 30, "WebMaxInterval": 2}, ["/page/held?hold=1", "/page/after"])
    check(1.9 <= gap <= 4.0, "the held page was left after %.2f s (about 2.1 expected)" % gap)


def empty_list():
    with run({}, [], 1, timeout=4) as saver:
        check(saver.server.requests() == [], "requests with an empty list: %s" % saver.server.requests())
        check(saver.process.poll() is None, "the show ended: " + saver.stderr())
        check(saver.errors() == [], "errors: %s" % saver.errors())


def killed_renderer():
    # A renderer that dies: the show goes on, the next page on time.
    import subprocess
    with run({"WebInterval": 2, "WebMaxInterval": 4}, ["/page/one", "/page/two", "/page/three"], 1) as saver:
        time.sleep(0.8)
        # Renderers are forked from the engine's zygote and keep its command
        # line: the children of a zygote process of this show.
        zygotes = subprocess.run(["pgrep", "-f", "-s", str(saver.process.pid), "type=zygote"],
                                 capture_output=True, text=True).stdout.split()
        renderers = [child for zygote in zygotes
                     for child in subprocess.run(["pgrep", "-P", zygote], capture_output=True,
                                                 text=True).stdout.split()]
        check(renderers, "no renderer process found")
        subprocess.call(["kill", "-9"] + renderers)
        check(saver.wait_for_requests("/page/", 3, 15), "no page after the renderer died: %s"
              % page_names(saver))
        check(saver.process.poll() is None, "the show ended with its renderer: " + saver.stderr())


SCENARIOS = {name: function for name, function in globals().items() if callable(function)
             and name in ("list_order", "first_page_soon", "case_blind_list_order", "random_alternates",
                          "display_time_after_loading", "load_limit", "empty_list", "killed_renderer")}

run_scenario(SCENARIOS, SCENARIO)
