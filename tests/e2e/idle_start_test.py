#!/usr/bin/env python3
"""The resident watcher (--idle): on X11 it starts the show when the X
server's screen saver comes on after the desktop's idle time, again after
each show, never while a program holds idle off, and ends its show when the
session ends it; on GNOME it asks Mutter's idle monitor (the real Mutter,
headless, on a private session bus). Without either it says so and exits.
An idle time given after --idle counts on GNOME, not on X11, where the
server keeps its own; one it cannot use is refused.

Usage: idle_start_test.py <program> <scenario>
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_bus import Announcers, PrivateBus  # noqa: E402
from saver_harness import Saver, check, run_scenario, stop  # noqa: E402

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


class HeadlessMutter:
    """GNOME's compositor with no screen, on a bus of its own: its idle
    monitor is what the watcher asks on GNOME. The show itself goes to the
    test's X display."""

    MONITOR = ["--dest=org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core"]

    def __init__(self, work):
        self.bus = PrivateBus()
        runtime = os.path.join(work, "mutter-runtime")
        os.makedirs(runtime, mode=0o700)
        # With no input devices, the user's coming back is Mutter's own test
        # hook, which resets its idle time as input would.
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address, XDG_RUNTIME_DIR=runtime,
                   MUTTER_DEBUG_RESET_IDLETIME="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(["mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not self.call("org.gnome.Mutter.IdleMonitor.GetIdletime"):
            check(self.process.poll() is None, "mutter ended at its start")
            check(time.monotonic() < deadline, "mutter's idle monitor did not answer")
            time.sleep(0.3)

    def call(self, method):
        return subprocess.run(["dbus-send", "--bus=" + self.bus.address, "--print-reply"] + self.MONITOR + [method],
                              capture_output=True).returncode == 0

    def user_is_back(self):
        check(self.call("org.gnome.Mutter.IdleMonitor.ResetIdletime"), "mutter did not reset its idle time")

    def close(self):
        stop(self.process, timeout=10)
        self.bus.close()


def gnome_desktop(saver, mutter, idle_delay=IDLE_SECONDS):
    """GNOME's idle time (Blank Screen; 0 for never), kept the way GNOME keeps
    it, and the program's session bus pointed at Mutter's; the X server's own
    saver never comes on, so only GNOME's word counts."""
    config = os.path.join(saver.work, "config")
    os.makedirs(os.path.join(config, "glib-2.0", "settings"))
    with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as keyfile:
        keyfile.write("[org/gnome/desktop/session]\nidle-delay=uint32 %d\n" % idle_delay)
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=mutter.bus.address, GSETTINGS_BACKEND="keyfile",
                      XDG_CONFIG_HOME=config)
    saver.x("xset", "s", "off")
    saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")])


def gnome_idle_monitor():
    with Saver(PROGRAM, SETTINGS) as saver:
        mutter = HeadlessMutter(saver.work)
        try:
            gnome_desktop(saver, mutter)
            mutter.user_is_back()
            saver.start("--idle")
            for round in (1, 2):
                saver.wait_for_window(timeout=30)
                time.sleep(1)
                saver.x("xdotool", "key", "a")
                check(wait_until_gone(saver, 10), "a key did not end show %d" % round)
                mutter.user_is_back()
            saver.wait_for_window(timeout=30)
            check("the show starts on GNOME's idle monitor, after 1 s, before GNOME blanks the screen at 2 s"
                  in saver.stderr(),
                  "the watcher did not say what it waits for: " + saver.stderr())
            saver.process.send_signal(signal.SIGTERM)
            check(saver.ended_within(15), "the watcher did not end on SIGTERM")
        finally:
            mutter.close()


def gnome_held_off():
    # An application holds idle off through GNOME's session manager (a
    # stand-in: gnome-session does not run here): no show while it does, the
    # show once it lets go and the user is still away.
    with Saver(PROGRAM, SETTINGS) as saver:
        mutter = HeadlessMutter(saver.work)
        system = PrivateBus()
        announcers = Announcers(system, mutter.bus)
        try:
            announcers.send("inhibit 1")
            gnome_desktop(saver, mutter)
            mutter.user_is_back()
            saver.start("--idle")
            until = time.monotonic() + 3 * IDLE_SECONDS + 3
            while time.monotonic() < until:
                check(not show_windows(saver), "the show started while idle was held off")
                time.sleep(0.5)
            announcers.send("inhibit 0")
            saver.wait_for_window(timeout=30)
        finally:
            announcers.close()
            system.close()
            mutter.close()


def gnome_given_time():
    # A time given after --idle counts before GNOME's, even where GNOME is
    # set never to go idle; without it, there is no watch there.
    with Saver(PROGRAM, SETTINGS) as saver:
        mutter = HeadlessMutter(saver.work)
        try:
            gnome_desktop(saver, mutter, idle_delay=0)
            # Without X (GNOME on Wayland), where nothing else is asked.
            env = saver.environment()
            env.pop("DISPLAY")
            result = subprocess.run([saver.program, "--idle"], env=env, capture_output=True, text=True, timeout=30)
            check(result.returncode == 1 and "GNOME is set never to go idle" in result.stderr,
                  "without a time given: %d %s" % (result.returncode, result.stderr))
            mutter.user_is_back()
            saver.start("--idle", str(IDLE_SECONDS))
            saver.wait_for_window(timeout=30)
            check("the show starts on GNOME's idle monitor, after 2 s as given" in saver.stderr(),
                  "the watcher did not say what it waits for: " + saver.stderr())
        finally:
            mutter.close()


def x11_given_time_is_the_servers():
    # On X11 the server's own time counts (xset s); the watcher says that a
    # time given is not used there.
    with Saver(PROGRAM, SETTINGS) as saver:
        saver.write_settings(SETTINGS, web=[saver.server.url("/page/one")])
        saver.x("xset", "s", str(IDLE_SECONDS))
        saver.start("--idle", "600")
        saver.wait_for_window(timeout=30)
        check("the X server's screen saver, after 2 s (the server's own time" in saver.stderr()
              and "the 600 s given count only on GNOME and Wayland" in saver.stderr(),
              "the watcher did not say what it waits for: " + saver.stderr())


def bad_idle_times_refused():
    # A time the watcher cannot use is refused at once, with the status of a
    # command line the program cannot use (the parser's cases are its unit
    # tests').
    with Saver(PROGRAM, SETTINGS) as saver:
        for arguments in (["5m"], ["60", "60"]):
            result = subprocess.run([saver.program, "--idle"] + arguments, env=saver.environment(),
                                    capture_output=True, text=True, timeout=30)
            check(result.returncode == 2, "--idle %s ended with status %d" % (arguments, result.returncode))
            check(result.stderr.startswith("websaver: --idle takes"), "--idle %s: %s" % (arguments, result.stderr))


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
    "gnome_idle_monitor": gnome_idle_monitor,
    "gnome_held_off": gnome_held_off,
    "gnome_given_time": gnome_given_time,
    "x11_given_time_is_the_servers": x11_given_time_is_the_servers,
    "bad_idle_times_refused": bad_idle_times_refused,
    "none_answers": none_answers,
}

run_scenario(SCENARIOS, SCENARIO)
