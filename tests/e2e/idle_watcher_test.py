#!/usr/bin/env python3
"""The show started by an idle watcher, as the README tells a user without
xscreensaver: xautolock runs "<saver> /s" after a minute without input (its
shortest delay), and a key ends the show.

Debian 13 has no xautolock: the test is skipped where it is missing (the
README names what starts the show on idle there).

Usage: idle_watcher_test.py <program>
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip  # noqa: E402
from saver_harness import Saver, check, run_scenario  # noqa: E402

PROGRAM = sys.argv[1]

SETTINGS = {"MouseMove": 0, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
            "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}


def shows(saver):
    """The saver's processes that run (not the watcher that started them)."""
    listing = subprocess.run(["ps", "-o", "pid=,stat=,args=", "-e"], capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        pid, state, command = line.split(None, 2)
        if command.startswith(saver.program) and not state.startswith("Z"):
            found.append(int(pid))
    return found


def main():
    if not shutil.which("xautolock"):
        raise Skip("no xautolock on this system")
    with Saver(PROGRAM, SETTINGS) as saver:
        saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")])
        watcher = subprocess.Popen(["xautolock", "-time", "1", "-locker", '"%s" /s' % saver.program],
                                   env=saver.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        began = time.monotonic()
        try:
            window = []
            while time.monotonic() - began < 120 and not window:
                check(watcher.poll() is None, "xautolock ended")
                window = saver.x("xdotool", "search", "--onlyvisible", "--name", "^WebFullscreenForm$",
                                 check_result=False).split()
                time.sleep(0.5)
            idle = time.monotonic() - began
            check(window, "the idle watcher did not start the show within 2 minutes")
            check(idle > 50, "the show started after %.0f s, before the idle time" % idle)
            check(saver.wait_for_requests("/page/", 1, 30), "the show asked for no page")
            print("the show started after %.0f s idle" % idle)
            time.sleep(1)
            saver.x("xdotool", "key", "a")
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline and shows(saver):
                time.sleep(0.2)
            check(not shows(saver), "a key did not end the show")
            gone = saver.x("xdotool", "search", "--onlyvisible", "--name", "^WebFullscreenForm$",
                           check_result=False).split()
            check(gone == [], "the show's window stayed: %s" % gone)
        finally:
            watcher.terminate()
            watcher.wait()
            for pid in shows(saver):
                subprocess.call(["kill", "-9", str(pid)])


run_scenario({"idle watcher": main}, "idle watcher")
