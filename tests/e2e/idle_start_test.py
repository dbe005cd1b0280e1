#!/usr/bin/env python3
"""The resident watcher (--idle) on X11: it starts the show when the X
server's screen saver comes on after the desktop's idle time, again after
each show, never while a program holds idle off, and ends its show when the
session ends it. Without a display it says so and exits.

Usage: idle_start_test.py <program> <scenario>
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, fail  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

SETTINGS = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
            "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
IDLE_SECONDS = 2


def show_windows(saver):
    return saver.x("xdotool", "search", "--onlyvisible", "--name", "^WebFullscreenForm$",
                   check_result=False).split()


def wait_until_gone(saver, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not show_windows(saver):
            return True
        time.sleep(0.2)
    return False


def watcher(saver):
    saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")])
    saver.x("xset", "s", str(IDLE_SECONDS))
    saver.start("--idle")


def starts_after_idle_time_and_again():
    with Saver(PROGRAM, SETTINGS) as saver:
        watcher(saver)
        for round in (1, 2):
            saver.wait_for_window(timeout=30)
            time.sleep(1)
            saver.x("xdotool", "key", "a")
            check(wait_until_gone(saver, 10), "a key did not end show %d" % round)
            check(saver.process.poll() is None, "the watcher ended with show %d" % round)
        check("the show starts on the X server's screen saver, after 2 s" in saver.stderr(),
              "the watcher did not say what it waits for: " + saver.stderr())
        saver.process.send_signal(signal.SIGTERM)
        check(saver.ended_within(10), "the watcher did not end on SIGTERM")


def held_off_while_inhibited():
    # A video player holds idle off by resetting the server's saver now and
    # then (xdg-screensaver and players do); meanwhile no show starts.
    with Saver(PROGRAM, SETTINGS) as saver:
        watcher(saver)
        until = time.monotonic() + 3 * IDLE_SECONDS + 2
        while time.monotonic() < until:
            saver.x("xset", "s", "reset")
            check(not show_windows(saver), "the show started while idle was held off")
            time.sleep(0.5)
        saver.wait_for_window(timeout=30)
        # The session ends the watcher while its show runs: the show ends too.
        saver.process.send_signal(signal.SIGTERM)
        check(saver.ended_within(15), "the watcher did not end on SIGTERM")
        check(wait_until_gone(saver, 10), "the show outlived its watcher")


def none_answers():
    with Saver(PROGRAM, SETTINGS) as saver:
        saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")])
        env = saver.environment()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([saver.program, "--idle"], env=env, capture_output=True, text=True, timeout=30)
        check(result.returncode == 1, "the watcher ended with status %d" % result.returncode)
        check("nothing on this desktop tells idleness" in result.stderr, "no reason given: " + result.stderr)


SCENARIOS = {
    "starts_after_idle_time_and_again": starts_after_idle_time_and_again,
    "held_off_while_inhibited": held_off_while_inhibited,
    "none_answers": none_answers,
}

if SCENARIO not in SCENARIOS:
    fail("no scenario " + SCENARIO)
SCENARIOS[SCENARIO]()
print("ok")
