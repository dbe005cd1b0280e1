#!/usr/bin/env python3
"""The show inside a window of another program, as xscreensaver runs its
screen savers (XSCREENSAVER_WINDOW or -window-id), and the signals that end a
run of any mode. The windows stand in for xscreensaver's here; the test with
the real xscreensaver is xscreensaver_test.py.

Usage: hosted_test.py <program> <parent window program> <scenario>
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, fail, run_scenario  # noqa: E402
from sound_check import Recording, sound_server_runs, tone  # noqa: E402

PROGRAM, PARENT_PROGRAM, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]

QUIET = {"MouseMove": 1, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0, "WebRandom": 0}

COLOURS = {"red": "#ff0000", "green": "#00ff00", "blue": "#0000ff"}


def write_colour_pages(saver):
    for name, colour in COLOURS.items():
        with open(os.path.join(saver.server.folder, name + ".html"), "w") as page:
            page.write("<!doctype html><html style='background:%s'><title>%s</title></html>" % (colour, name))
    return [saver.server.url("/%s.html" % name) for name in COLOURS]


class ParentWindow:
    """A window of another program that the show is to draw into."""

    def __init__(self, saver, width, height):
        self.process = subprocess.Popen([PARENT_PROGRAM, str(width), str(height)], env=saver.environment(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        check(line.isdigit(), "the parent window did not start")
        self.id = int(line)
        self.hex = "0x%x" % self.id

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def start_hosted(saver, window, how="variable", extra_env=None):
    """A show for one window, started the way xscreensaver starts it."""
    env = saver.environment()
    env.update(extra_env or {})
    if how == "variable":
        env["XSCREENSAVER_WINDOW"] = window.hex
        arguments = ["--root"]
    else:
        env.pop("XSCREENSAVER_WINDOW", None)
        arguments = ["-root", "-window-id", str(window.id)]
    return subprocess.Popen([saver.program] + arguments, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(saver.work, "hosted.txt"), "a"),
                            start_new_session=True)


def children_of(saver, window):
    """(id, width, height, x, y) of the window's child windows."""
    found = []
    for line in saver.x("xwininfo", "-children", "-id", str(window)).splitlines():
        match = re.match(r'\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if match:
            found.append(tuple(int(v, 0) for v in match.groups()))
    return found


def wait_for_child_of_size(saver, window, width, height, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for child in children_of(saver, window.id):
            if child[1:] == (width, height, 0, 0):
                return child[0]
        time.sleep(0.1)
    fail("no child window of %dx%d in the parent: %s" % (width, height, children_of(saver, window.id)))


def colour_at(saver, area):
    shot = os.path.join(saver.work, "screen.png")
    saver.x("import", "-window", "root", shot)
    values = saver.x("convert", shot, "-crop", area, "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:")
    return [float(v) for v in values.split()]


def session_processes(session):
    """Processes still running in the session a run was started in (the
    program and the browser engine's helpers). Helpers that ended are left to
    init, which may take its time to reap them: they run no more."""
    result = subprocess.run(["ps", "-o", "pid=,stat=,comm=", "-s", str(session)], capture_output=True, text=True)
    return [line.strip() for line in result.stdout.splitlines()
            if line.strip() and not line.split()[1].startswith("Z")]


def ended_with_its_helpers(process, seconds):
    """True when the process and every process of its session end within
    seconds."""
    deadline = time.monotonic() + seconds
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return False
    while time.monotonic() < deadline:
        if not session_processes(process.pid):
            return True
        time.sleep(0.05)
    return not session_processes(process.pid)


def kill_session(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def draws_into_the_window():
    # Two windows of 640 x 480 on a screen of 1280 x 800, as xscreensaver has
    # one a monitor: a show in each, both started at once.
    with Saver(PROGRAM, QUIET) as saver:
        pages = write_colour_pages(saver)
        saver.write_settings(QUIET, web=pages)
        first_window, second_window = ParentWindow(saver, 640, 480), ParentWindow(saver, 640, 480)
        saver.x("xdotool", "windowmove", "--sync", str(first_window.id), "0", "0")
        saver.x("xdotool", "windowmove", "--sync", str(second_window.id), "640", "0")
        first = start_hosted(saver, first_window, "variable")
        second = start_hosted(saver, second_window, "argument")
        try:
            wait_for_child_of_size(saver, first_window, 640, 480, 30)
            wait_for_child_of_size(saver, second_window, 640, 480, 30)
            check(saver.wait_for_requests("/", 2, 30), "the shows asked for no pages")
            time.sleep(2.5)
            # Each starts at its own place in the list: two screens never
            # show the same page at once.
            firsts = saver.server.paths()
            check(sorted(firsts) == ["/green.html", "/red.html"], "the first pages asked for: %s" % firsts)
            colours = [colour_at(saver, "600x440+20+20"), colour_at(saver, "600x440+660+20")]
            for colour in colours:
                check(max(colour) > 0.9 and sorted(colour)[1] < 0.1, "a window shows no page: %s" % colours)
            check(colours[0] != colours[1], "both windows show the same page: %s" % colours)
            # Nothing outside the windows is covered, and the show made no
            # window of its own on the screen.
            below = colour_at(saver, "1280x300+0+500")
            check(max(below) < 0.1, "the show covers the screen outside its window: %s" % below)
            for process in (first, second):
                own = saver.x("xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--pid", str(process.pid),
                              check_result=False).split()
                check(own == [], "the show has windows of its own on the screen: %s" % own)
            # The input is xscreensaver's: keys, clicks and moves end nothing.
            saver.x("xdotool", "mousemove", "300", "200", "key", "Escape", "key", "a", "click", "1")
            for step in range(10):
                saver.x("xdotool", "mousemove", str(100 + step * 40), str(100 + step * 20))
            time.sleep(1)
            check(first.poll() is None and second.poll() is None, "input ended a show in a window")

            # The show follows its window's size.
            saver.x("xdotool", "windowsize", "--sync", str(first_window.id), "400", "300")
            wait_for_child_of_size(saver, first_window, 400, 300, 3)

            # One copy per window: a second one for the same window ends at once.
            env = dict(saver.environment(), XSCREENSAVER_WINDOW=first_window.hex)
            began = time.monotonic()
            status = subprocess.call([saver.program, "--root"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            check(status == 3, "a second copy for the same window ended with %d" % status)
            check(time.monotonic() - began < 5, "the second copy took its time")

            # The run ends when its window goes away.
            first_window.close()
            check(ended_with_its_helpers(first, 3), "the show did not end with its window: %s"
                  % session_processes(first.pid))
            check(second.poll() is None, "the other window's show ended too")
        finally:
            for process in (first, second):
                kill_session(process)
            first_window.close()
            second_window.close()


# Arguments of each run, and whether it makes a parent window for them.
RUNS = {
    "show": (["/s"], None),
    "settings": (["/c"], None),
    "preview": (["/p", "{window}"], (240, 180)),
    "hosted": (["--root"], (640, 480)),
}


def signals_end_any_run():
    cases = [("show", signal.SIGTERM), ("show", signal.SIGINT), ("show", signal.SIGHUP),
             ("settings", signal.SIGTERM), ("preview", signal.SIGTERM), ("hosted", signal.SIGTERM)]
    for run, number in cases:
        with Saver(PROGRAM, QUIET) as saver:
            saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
            arguments, parent_size = RUNS[run]
            window = ParentWindow(saver, *parent_size) if parent_size else None
            try:
                if run == "hosted":
                    saver.process = start_hosted(saver, window)
                    saver.stderr_path = os.path.join(saver.work, "hosted.txt")
                else:
                    saver.start(*[a.replace("{window}", str(window.id) if window else "") for a in arguments])
                if run in ("show", "hosted"):
                    check(saver.wait_for_requests("/page/", 1, 30), "%s: no page" % run)
                    time.sleep(1)  # the renderer runs
                else:
                    time.sleep(3)
                check(saver.process.poll() is None, "%s ended early" % run)
                helpers = session_processes(saver.process.pid)
                if run in ("show", "hosted"):
                    check(len(helpers) > 1, "%s: no renderer processes: %s" % (run, helpers))
                began = time.monotonic()
                saver.process.send_signal(number)
                ended = ended_with_its_helpers(saver.process, 1.0)
                took = time.monotonic() - began
                check(ended, "%s, %s: still running after %.1f s: %s"
                      % (run, signal.Signals(number).name, took, session_processes(saver.process.pid)))
                check(saver.process.returncode == 0, "%s, %s: exit status %s"
                      % (run, signal.Signals(number).name, saver.process.returncode))
                if run == "show":
                    # The screen is as it was: no cover, and the keyboard free
                    # for another program to grab.
                    left = saver.x("xdotool", "search", "--onlyvisible", "--name", "^WebFullscreenForm$",
                                   check_result=False).split()
                    check(left == [], "the show's window stayed: %s" % left)
                check(saver.errors() == [], "%s: errors: %s" % (run, saver.errors()))
                print("%s, %s: ended in %.2f s" % (run, signal.Signals(number).name, took))
            finally:
                if window:
                    window.close()


def terminate_silences_the_music():
    check(sound_server_runs(), "no sound server")
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    for music in ("tune.mp3", "tune.wav"):
        with Saver(PROGRAM, settings) as saver:
            tone(os.path.join(saver.folder, music), 523, 30)
            saver.write_settings(settings, web=[saver.server.url("/page/one")], music=[music])
            with Recording() as recording:
                saver.start("/s")
                saver.wait_for_window()
                check(saver.wait_for_requests("/page/", 1, 30), "no page")
                time.sleep(3)
                signalled = time.monotonic()
                saver.process.send_signal(signal.SIGTERM)
                check(ended_with_its_helpers(saver.process, 1.0), "%s: still running 1 s after SIGTERM: %s"
                      % (music, session_processes(saver.process.pid)))
                time.sleep(2)
            during = recording.loudness(signalled - 2, signalled - 0.2)
            after = recording.loudness(signalled + 1.0, signalled + 2.0)
            check(during > 1000, "%s: no music before the signal (level %.0f)" % (music, during))
            check(after < 50, "%s: music 1 s after the signal (level %.0f)" % (music, after))


def music_from_one_window():
    # Two shows with music in two windows: one of them plays it; when that
    # one ends, the other takes the music over.
    check(sound_server_runs(), "no sound server")
    settings = dict(QUIET, PlayMusic=1, LoopMusic=1, RandomMusic=0)
    with Saver(PROGRAM, settings) as saver:
        tone(os.path.join(saver.folder, "tune.mp3"), 440, 30)
        saver.write_settings(settings, web=[saver.server.url("/page/one")], music=["tune.mp3"])
        windows = [ParentWindow(saver, 640, 480), ParentWindow(saver, 640, 480)]
        shows = [start_hosted(saver, window) for window in windows]
        try:
            check(saver.wait_for_requests("/page/", 2, 30), "the shows asked for no pages")
            time.sleep(3)
            players = playing_processes()
            check(len(players) == 1, "not one show plays: %s" % players)
            player = players[0]
            check(player in [show.pid for show in shows], "the music comes from elsewhere: %s" % players)
            other = [show for show in shows if show.pid != player][0]
            os.kill(player, signal.SIGTERM)
            deadline = time.monotonic() + 6
            while time.monotonic() < deadline and playing_processes() != [other.pid]:
                time.sleep(0.2)
            check(playing_processes() == [other.pid], "the other show did not take the music over: %s"
                  % playing_processes())
        finally:
            for show in shows:
                kill_session(show)
            for window in windows:
                window.close()


def playing_processes():
    """The process ids of the streams that play on the sound server."""
    listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return sorted({int(pid) for pid in re.findall(r'application\.process\.id = "(\d+)"', listing)})


SCENARIOS = {
    "draws_into_the_window": draws_into_the_window,
    "signals_end_any_run": signals_end_any_run,
    "terminate_silences_the_music": terminate_silences_the_music,
    "music_from_one_window": music_from_one_window,
}

run_scenario(SCENARIOS, SCENARIO)
