#!/usr/bin/env python3
"""The Wayland desktop the end-to-end tests stand on (wayland_desktop.py)
does what they take from it: sway starts headless with two outputs, a
client of the user finds Wayland itself and shows a window sway lists, the
screenshots show that window and the background elsewhere, keys, pointer
moves and clicks reach the focused window, the focus moves to another
window, XWayland takes X11 clients, and outputs come and go.

The window is the tests' own parent window, which prints what reaches it.

Usage: wayland_kit_test.py <parent window program> <virtual pointer program> <scenario>
Exit status 77 (skipped) where the desktop cannot be made (not root, no sway).
"""
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import check, run_scenario  # noqa: E402
from wayland_desktop import SwayDesktop  # noqa: E402

WINDOW_PROGRAM, POINTER_PROGRAM, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
GREY = (90, 90, 90)
OUTPUTS = [(1024, 768), (800, 600)]


class ReportingWindow:
    """The parent window on the desktop, and the lines it prints about the
    input that reaches it."""

    def __init__(self, desktop, platform="wayland"):
        program = desktop.reachable(WINDOW_PROGRAM)
        self.process, self.window = desktop.start_window([program, "--report-input"], platform=platform,
                                                         stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def wait_for(self, wanted, timeout=15):
        """Whether a line that wanted(line) holds for comes in time; the
        lines before it are passed over."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if wanted(line):
                return True
        return False


def window_and_screenshots(desktop):
    outputs = desktop.outputs()
    check([(o["name"], o["x"], o["width"], o["height"]) for o in outputs] ==
          [("HEADLESS-1", 0, 1024, 768), ("HEADLESS-2", 1024, 800, 600)], "outputs not side by side: %s" % outputs)
    # No QT_QPA_PLATFORM: Qt finds Wayland in the session's environment, as in a sway login.
    native = ReportingWindow(desktop, platform=None)
    window = native.window
    check(window["shell"] == "xdg_shell", "the client did not come as a Wayland window: %s" % window)
    check(window["app_id"] == "websaver_test_parent_window" and window["name"] == "Preview parent",
          "the window is not named as its program names it: %s" % window)
    check(window["output"] == "HEADLESS-1" and window["visible"] and window["focused"] and not window["fullscreen"],
          "the new window is not shown and focused on the first output: %s" % window)
    first, second = desktop.screenshot("HEADLESS-1"), desktop.screenshot("HEADLESS-2")
    check((first.width, first.height, second.width, second.height) == (1024, 768, 800, 600),
          "screenshots of the wrong sizes: %dx%d, %dx%d" % (first.width, first.height, second.width, second.height))
    check(desktop.wait_for_share(GREY, 0.95, "HEADLESS-1") > 0.95, "the window's grey does not fill the first output")
    check(second.share(desktop.BACKGROUND) > 0.99,
          "the empty output does not show the background: %.2f" % second.share(desktop.BACKGROUND))
    whole = desktop.screenshot()
    check((whole.width, whole.height) == (1824, 768), "the whole layout: %dx%d" % (whole.width, whole.height))
    check(whole.share(GREY, area=(0, 0, 1024, 768)) > 0.95 and
          whole.share(desktop.BACKGROUND, area=(1024, 0, 800, 600)) > 0.99, "the whole layout's screenshot")

    # An X11 client through XWayland, on the output that has the focus.
    desktop.swaymsg("focus output HEADLESS-2")
    x11 = ReportingWindow(desktop, platform="xcb")
    check(x11.window["shell"] == "xwayland" and x11.window["output"] == "HEADLESS-2",
          "the X11 client is not an XWayland window on the second output: %s" % x11.window)
    check(desktop.wait_for_share(GREY, 0.95, "HEADLESS-2") > 0.95, "the X11 window is not on the second output")


def keys_and_pointer(desktop):
    window = ReportingWindow(desktop)
    check(window.wait_for(lambda line: line == "active 1"), "the window never had the focus")
    desktop.type_text("w")
    check(window.wait_for(lambda line: line == "key w"), "a typed key did not reach the window")
    desktop.press_key("Escape")
    check(window.wait_for(lambda line: line == "key Esc"), "Escape did not reach the window")
    desktop.press_key("f", modifiers=["alt"])
    check(window.wait_for(lambda line: line == "key Alt+F"), "alt+f did not reach the window")
    # The window fills the first output, so its coordinates are the layout's.
    for x, y in [(300, 200), (700, 500)]:
        desktop.move_pointer(x, y)
        check(window.wait_for(lambda line: line == "move %d %d" % (x, y)),
              "the pointer did not move to %d,%d over the window" % (x, y))
    desktop.click("right", at=(100, 100))
    check(window.wait_for(lambda line: line == "press 2"), "a right click did not reach the window")
    desktop.pointer("move-by", 5, 7)
    check(window.wait_for(lambda line: line == "move 105 107"), "a relative move did not reach the window")


def focus_moves(desktop):
    first = ReportingWindow(desktop)
    check(first.wait_for(lambda line: line == "active 1"), "the first window never had the focus")
    second = ReportingWindow(desktop)
    check(second.wait_for(lambda line: line == "active 1"), "the new window did not take the focus")
    check(first.wait_for(lambda line: line == "active 0"), "the first window kept the focus")
    desktop.focus(first.window)
    check(first.wait_for(lambda line: line == "active 1"), "the focus did not come back to the first window")
    check([w["focused"] for w in desktop.windows()] == [True, False], "sway's tree: %s" % desktop.windows())
    desktop.type_text("q")
    check(first.wait_for(lambda line: line == "key q"), "a key did not reach the focused window")
    check(not second.wait_for(lambda line: line.startswith("key"), timeout=1), "a key reached the other window")


def outputs_come_and_go(desktop):
    window = ReportingWindow(desktop)
    name = desktop.add_output(640, 480)
    check(name == "HEADLESS-3", "the new output is called %s" % name)
    added = desktop.output(name)
    check((added["x"], added["y"], added["width"], added["height"]) == (1824, 0, 640, 480),
          "the new output is not right of the others: %s" % added)
    # swaybg paints a new output a moment after it comes (later on a loaded machine).
    check(desktop.wait_for_share(desktop.BACKGROUND, 0.99, name) > 0.99, "the new output does not show the background")
    desktop.swaymsg("[con_id=%d] move to output %s" % (window.window["id"], name))
    check(desktop.wait_for_window(lambda w: w["pid"] == window.process.pid and w["output"] == name, 10),
          "the window did not go to the new output")
    check(desktop.wait_for_share(GREY, 0.95, name) > 0.95, "the window is not shown on the new output")
    check(desktop.wait_for_share(desktop.BACKGROUND, 0.99, "HEADLESS-1") > 0.99, "the first output did not empty")
    if not desktop.can_remove_outputs():
        print("note: sway %d.%d cannot remove an output; not tried" % desktop.version())
        return
    desktop.remove_output(name)
    check(desktop.wait_for_window(lambda w: w["pid"] == window.process.pid and w["output"] != name, 10),
          "the window did not leave the removed output")
    check(name not in [o["name"] for o in desktop.outputs()], "the removed output is still listed")
    check(desktop.wait_for_window(lambda w: w["pid"] == window.process.pid and w["output"] != name, 10),
          "the window did not leave the removed output")


def on_a_desktop(scenario):
    def run():
        with SwayDesktop(outputs=OUTPUTS, pointer_program=POINTER_PROGRAM) as desktop:
            scenario(desktop)
    return run


SCENARIOS = {f.__name__: on_a_desktop(f)
             for f in (window_and_screenshots, keys_and_pointer, focus_moves, outputs_come_and_go)}

run_scenario(SCENARIOS, SCENARIO)
