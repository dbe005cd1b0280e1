#!/usr/bin/env python3
"""The resident watcher (--idle) on a Wayland desktop without GNOME: sway,
headless, as a user of its own. Where the compositor offers idle
notifications (ext-idle-notify-v1, sway 1.8 and later) the watcher starts
the show after the idle time and again once the user came back and went
away, never while a window holds idle off, never while the user types, and
ends its show when the session ends it. sway 1.7 offers none: there the
watcher says so and ends, and the scenario is skipped. And swayidle, which
a sway user may run instead, starts the show with /s on every sway.

Only the show's process is looked for, not what it draws.

Usage: wayland_idle_test.py <program> <other-window-program> <scenario>
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip, copy_program, sandbox_works  # noqa: E402
from saver_harness import Saver, check, fail, run_scenario, stop  # noqa: E402
from wayland_desktop import SwayDesktop  # noqa: E402

PROGRAM, OTHER_WINDOW, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]

SETTINGS = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
            "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
NO_NOTIFICATIONS = "does not offer idle notifications (the ext-idle-notify-v1 protocol)"


class Session:
    """A sway desktop and a saver folder its user runs the program from."""

    def __init__(self):
        self.saver = Saver(PROGRAM, SETTINGS)
        self.desktop = None
        try:
            self.desktop = SwayDesktop(outputs=[(1024, 768)])
            self.saver.write_settings(SETTINGS, web=[self.saver.server.url("/page/one")])
            os.chmod(self.saver.work, 0o755)
            os.unlink(self.saver.program)
            copy_program(PROGRAM, self.saver.folder, os.path.basename(self.saver.program))
            self.env = {}
            if not sandbox_works(self.desktop.user):
                # The engine's sandbox needs namespaces this machine does not
                # give an unprivileged user; the program never turns it off.
                self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            self.watcher = None
        except BaseException:
            self.close()
            raise

    def has_idle_notifications(self):
        """Whether sway offers ext-idle-notify-v1: since 1.8."""
        return self.desktop.version() >= (1, 8)

    def start_watcher(self, *arguments):
        self.stderr_path = os.path.join(self.saver.work, "watcher.txt")
        self.started = time.monotonic()
        self.watcher = self.desktop.start([self.saver.program, "--idle"] + list(arguments), env=self.env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=open(self.stderr_path, "w"))
        return self.watcher

    def stderr(self):
        return open(self.stderr_path).read()

    def shows(self):
        """The pids of the saver's shows (the program run with /s) that run."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if cmdline.read().split(b"\0")[:2] != [self.saver.program.encode(), b"/s"]:
                        continue
                with open("/proc/%s/stat" % entry) as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
        return found

    def wait_for_show(self, timeout=30):
        """When a show was first seen running."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.shows():
                return time.monotonic()
            if self.watcher:
                check(self.watcher.poll() is None, "the watcher ended: " + self.stderr())
            time.sleep(0.1)
        fail("no show started within %d s" % timeout)

    def no_show_for(self, seconds, why):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            check(not self.shows(), "the show started " + why)
            check(self.watcher.poll() is None, "the watcher ended: " + self.stderr())
            time.sleep(0.2)

    def end_shows(self, timeout=10):
        for pid in self.shows():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        while self.shows() and time.monotonic() < deadline:
            time.sleep(0.1)
        return not self.shows()

    def close(self):
        if self.desktop:
            self.desktop.close()
        self.saver.close()


def watcher_on_sway(session, seconds):
    """The watcher started with an idle time of its own; on a sway without
    idle notifications it is checked to say so and end, and the scenario is
    skipped."""
    watcher = session.start_watcher(str(seconds))
    if not session.has_idle_notifications():
        try:
            status = watcher.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the watcher ran on a sway without idle notifications")
        check(status == 1, "the watcher ended with status %d" % status)
        check("nothing on this desktop tells idleness" in session.stderr()
              and NO_NOTIFICATIONS in session.stderr(), "no reason given: " + session.stderr())
        raise Skip("sway %d.%d has no idle notifications; the watcher said so" % session.desktop.version())
    deadline = time.monotonic() + 15
    line = "the show starts on the compositor's idle notifications (ext-idle-notify-v1), after %d s as given" % seconds
    while line not in session.stderr():
        check(watcher.poll() is None, "the watcher ended: " + session.stderr())
        check(time.monotonic() < deadline, "the watcher did not say what it waits for: " + session.stderr())
        time.sleep(0.1)


def starts_after_idle_time_and_again():
    idle = 3
    session = Session()
    try:
        watcher_on_sway(session, idle)
        seen = session.wait_for_show()
        check(seen - session.started >= idle - 0.2,
              "the show started %.1f s after the watcher, before the idle time" % (seen - session.started))
        # The show ends, the user comes back, and goes away again.
        check(session.end_shows(), "the first show did not end")
        session.desktop.press_key("a")
        back = time.monotonic()
        seen = session.wait_for_show()
        check(seen - back >= idle - 0.5, "the second show came %.1f s after the user's key" % (seen - back))
        # The session ends the watcher while its show runs: the show ends too.
        session.watcher.send_signal(signal.SIGTERM)
        try:
            session.watcher.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the watcher did not end on SIGTERM")
        deadline = time.monotonic() + 10
        while session.shows() and time.monotonic() < deadline:
            time.sleep(0.1)
        check(not session.shows(), "the show outlived its watcher")
    finally:
        session.close()


def held_off_while_inhibited():
    # A window holds idle off (sway's inhibit_idle, as for a video playing):
    # no show while it does, the show once it lets go.
    idle = 2
    session = Session()
    try:
        _, window = session.desktop.start_window([session.desktop.reachable(OTHER_WINDOW)],
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.desktop.swaymsg("[con_id=%d] inhibit_idle open" % window["id"])
        watcher_on_sway(session, idle)
        session.no_show_for(3 * idle + 3, "while a window held idle off")
        session.desktop.swaymsg("[con_id=%d] inhibit_idle none" % window["id"])
        session.wait_for_show()
    finally:
        session.close()


def user_back_resets_the_time():
    # Keys every second for three idle times: the idle time starts afresh at
    # each, so no show until the user stops.
    idle = 5
    session = Session()
    try:
        watcher_on_sway(session, idle)
        keys = []
        for _ in range(3 * idle):
            keys += ["-k", "a", "-s", "1000"]
        session.desktop.wtype(*keys[:-2])
        typed = time.monotonic()
        check(not session.shows(), "the show started while the user typed")
        seen = session.wait_for_show()
        check(seen - typed >= idle - 0.5, "the show came %.1f s after the user's last key" % (seen - typed))
    finally:
        session.close()


def compositor_gone_ends_the_watcher():
    # The compositor ends under the watcher: it says so and ends, rather than
    # reading a closed connection over and over.
    session = Session()
    try:
        watcher_on_sway(session, 60)
        stop(session.desktop.sway)
        try:
            status = session.watcher.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the watcher outlived its compositor")
        check(status == 1, "the watcher ended with status %d" % status)
        check("the Wayland compositor went away; the watcher ends" in session.stderr(),
              "the watcher did not say why it ended: " + session.stderr())
    finally:
        session.close()


def kde_screen_lock_time():
    # On KDE Plasma the show comes before its screen locker's time, read
    # from the user's kscreenlockerrc as KDE writes it, so that it is seen;
    # a number given counts first.
    # sway stands in for KWin: both offer the same idle notifications.
    session = Session()
    try:
        config = os.path.join(session.desktop.home, ".config")
        os.makedirs(config)
        os.chown(config, session.desktop.user.pw_uid, session.desktop.user.pw_gid)
        session.env["XDG_CURRENT_DESKTOP"] = "KDE"
        after = "the show starts on the compositor's idle notifications (ext-idle-notify-v1), after "
        cases = [
            (None, [], after + "240 s before KDE Plasma locks the screen at 300 s"),
            ("[Daemon]\nTimeout=7\n", [], after + "360 s before KDE Plasma locks the screen at 420 s"),
            ("[Daemon]\nAutolock=false\n", [], "KDE Plasma is set never to lock the screen"),
            ("[Daemon]\nAutolock=false\n", ["45"], after + "45 s as given"),
        ]
        for text, arguments, said in cases:
            if text is not None:
                with open(os.path.join(config, "kscreenlockerrc"), "w") as file:
                    file.write(text)
            watcher = session.start_watcher(*arguments)
            if not session.has_idle_notifications():
                check(watcher.wait(timeout=30) == 1 and NO_NOTIFICATIONS in session.stderr(),
                      "no reason given: " + session.stderr())
                raise Skip("sway %d.%d has no idle notifications; the watcher said so" % session.desktop.version())
            deadline = time.monotonic() + 15
            while said not in session.stderr() and watcher.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            check(said in session.stderr(), "%r %s: the watcher said %r" % (text, arguments, session.stderr()))
            if said.startswith(after):
                check(watcher.poll() is None, "the watcher ended: " + session.stderr())
                watcher.terminate()
                check(watcher.wait(timeout=15) == 0, "the watcher did not end on SIGTERM")
            else:
                check(watcher.wait(timeout=15) == 1, "the watcher without an idle time did not end with status 1")
    finally:
        session.close()


def swayidle_starts_the_show():
    # What a sway user may run instead of the watcher; sway 1.7's older idle
    # protocol serves it too.
    idle = 2
    session = Session()
    try:
        command = "'%s' /s" % session.saver.program
        started = time.monotonic()
        swayidle = session.desktop.start(["swayidle", "-w", "timeout", str(idle), command], env=session.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        seen = session.wait_for_show()
        check(swayidle.poll() is None, "swayidle ended")
        check(seen - started >= idle - 0.2, "the show started %.1f s after swayidle" % (seen - started))
        check(session.end_shows(), "the show did not end on SIGTERM")
    finally:
        session.close()


SCENARIOS = {
    "sway_starts_after_idle_time_and_again": starts_after_idle_time_and_again,
    "sway_held_off_while_inhibited": held_off_while_inhibited,
    "sway_user_back_resets_the_time": user_back_resets_the_time,
    "sway_compositor_gone_ends_the_watcher": compositor_gone_ends_the_watcher,
    "kde_screen_lock_time": kde_screen_lock_time,
    "swayidle_starts_the_show": swayidle_starts_the_show,
}

run_scenario(SCENARIOS, SCENARIO)
