#!/usr/bin/env python3
"""A FIFO where a file is expected: as the settings file, or as a music
item. Opening one for reading waits for a writer that never comes; the show
must still start, end on a key, and leave the way free for the next start
(it holds the one-copy lock while it runs).

Usage: fifo_files_test.py <program> <scenario>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, run_scenario  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

SETTINGS = {"KeyboardPress": 1, "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0}
PAGE = "<!doctype html><html style='background:#000'><head><title>page</title></head><body></body></html>"


def show_ends_on_a_key(saver, pages_expected=0):
    saver.start("/s")
    saver.wait_for_window()
    if pages_expected:
        check(saver.wait_for_requests("/page.html", pages_expected, 30), "the page was never asked for")
    time.sleep(1.5)
    check(saver.process.poll() is None, "the show ended by itself: " + saver.stderr())
    saver.x("xdotool", "key", "a")
    check(saver.ended_within(10), "the show did not end on a key")
    check(saver.process.returncode == 0, "status %d: %s" % (saver.process.returncode, saver.stderr()))


def fifo_settings():
    with Saver(PROGRAM, SETTINGS) as saver:
        os.remove(saver.settings_path)
        os.mkfifo(saver.settings_path)
        for run in ("first", "next"):
            print("%s start" % run)
            show_ends_on_a_key(saver)
        check(os.path.exists(saver.settings_path) and not os.path.isfile(saver.settings_path),
              "the FIFO was replaced")


def fifo_music():
    settings = dict(SETTINGS, PlayMusic=1, RandomMusic=0, LoopMusic=1)
    with Saver(PROGRAM, settings) as saver:
        with open(os.path.join(saver.server.folder, "page.html"), "w") as page:
            page.write(PAGE)
        os.mkfifo(os.path.join(saver.folder, "song.ogg"))
        saver.write_settings(settings, web=[saver.server.url("/page.html")], music=["song.ogg"])
        for count, run in enumerate(("first", "next"), 1):
            print("%s start" % run)
            show_ends_on_a_key(saver, pages_expected=count)


SCENARIOS = {"fifo_settings": fifo_settings, "fifo_music": fifo_music}
run_scenario(SCENARIOS, SCENARIO)
