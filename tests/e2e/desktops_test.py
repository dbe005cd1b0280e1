#!/usr/bin/env python3
"""The program on the desktops people run, headless, as Debian 13 has them
(tests/support/real_desktops.py): KDE Plasma's KWin 6.3 and GNOME Shell 48.

The watcher started with no time of its own starts the show before the
desktop's own time (KDE Plasma's screen lock, GNOME's blanking), and the
show ends when KDE locks; on GNOME the show closes the overview, covers
both monitors and ends on a key, and the settings dialog started from a
shell has the keyboard; on KWin, outputs that overlap in the saved layout
each show a page.

Pages come from the page server on the loopback interface. Keys go
through Mutter's remote-desktop session; pictures are the shell's own
screenshots, or those of the headless sway KWin is nested in.

Usage: desktops_test.py <program> <parent window program> <scenario>
The parent window (tests/support/ParentWindow.cpp) stands in for a terminal.
Exit status 77 (skipped) where those desktops are not installed (Debian 12)
or the test does not run as root.
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import copy_program, sandbox_works  # noqa: E402
from real_desktops import KEY_A, KEY_ENTER, KEY_ESC, GnomeDesktop, KdeDesktop, Lines  # noqa: E402
from saver_harness import Saver, check, fail, run_scenario  # noqa: E402

PROGRAM, WINDOW_PROGRAM, SCENARIO = sys.argv[1:4]

SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
PAGE = "<!doctype html><html style='background:#%02x%02x%02x;height:100%%'><title>%s</title><body></body></html>"
COLOURS = {"red": (0xff, 0, 0), "green": (0, 0xff, 0)}


def wait_until(condition, seconds, what, interval=0.2):
    """Waits until condition() holds; a failure naming what was awaited when
    it does not within seconds (what: words, or a function that gives them
    then)."""
    deadline = time.monotonic() + seconds
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() > deadline:
            fail("%s: not within %d s" % (what() if callable(what) else what, seconds))
        time.sleep(interval)


class SaverRun:
    """A saver folder the desktop's user may read, whose pages (of the
    colours given) come from the page server, and the program run from it
    on the desktop."""

    def __init__(self, desktop, settings=SETTINGS, colours=("red",)):
        self.desktop = desktop
        self.saver = Saver(PROGRAM, settings)
        try:
            pages = []
            for name in colours:
                with open(os.path.join(self.saver.work, name + ".html"), "w") as page:
                    page.write(PAGE % (COLOURS[name] + (name,)))
                pages.append(self.saver.server.url("/%s.html" % name))
            self.saver.write_settings(settings, web=pages)
            os.chmod(self.saver.work, 0o755)
            os.unlink(self.saver.program)
            self.program = copy_program(PROGRAM, self.saver.folder, os.path.basename(self.saver.program))
            self.env = {}
            if not sandbox_works(desktop.user):
                # The engine's sandbox needs namespaces this machine does not
                # give an unprivileged user; the program never turns it off.
                self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            self.processes = []
        except BaseException:
            self.saver.close()
            raise

    def start(self, *arguments):
        """The program run on the desktop with those arguments; its standard
        error goes to a file of its own (see said)."""
        name = re.sub(r"[^a-z]", "", "".join(arguments)) or "run"
        self.stderr_path = os.path.join(self.saver.work, name + ".txt")
        process = self.desktop.start([self.program] + list(arguments), env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"))
        process.stderr_path = self.stderr_path
        self.processes.append(process)
        return process

    @staticmethod
    def said(process):
        with open(process.stderr_path, errors="replace") as said:
            return said.read()

    def shows(self):
        """The pids of the saver's shows (the program run with /s) that run."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if cmdline.read().split(b"\0")[:2] != [self.program.encode(), b"/s"]:
                        continue
                with open("/proc/%s/stat" % entry) as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
        return found

    def page_requests(self, name="red"):
        """When the page of that colour was asked for (monotonic seconds)."""
        return [stamp for stamp, path in self.saver.server.requests() if path == "/%s.html" % name]

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.saver.close()


def wait_for_words(run, process, words, seconds=20):
    wait_until(lambda: words in run.said(process) or process.poll() is not None, seconds,
               "the watcher's words %r" % words)
    check(words in run.said(process), "the watcher said %r, not %r" % (run.said(process), words))


def end_watcher(run, watcher):
    watcher.send_signal(signal.SIGTERM)
    try:
        status = watcher.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail("the watcher did not end within 20 s of SIGTERM")
    check(status == 0, "the watcher ended with status %d: %s" % (status, run.said(watcher)))
    wait_until(lambda: not run.shows(), 10, "the show's end with its watcher")


# KDE Plasma

KDE_LOCKS_AFTER_A_MINUTE = {"kscreenlockerrc": "[Daemon]\nTimeout=1\n"}


def kde_watcher_before_the_lock():
    # KDE locks the screen after a minute idle: the watcher, given no time,
    # starts the show half of that in, so that it is seen, and the show
    # keeps KDE from nothing: it ends when KDE's own locker locks.
    with KdeDesktop(config=KDE_LOCKS_AFTER_A_MINUTE) as kde:
        run = SaverRun(kde)
        try:
            watcher = run.start("--idle")
            started = time.monotonic()
            wait_for_words(run, watcher, "the show starts on the compositor's idle notifications (ext-idle-notify-v1), "
                                         "after 30 s before KDE Plasma locks the screen at 60 s")
            shown = wait_until(lambda: run.shows() and time.monotonic(), 75, "a show started by the watcher")
            check(shown - started >= 29,
                  "the show started %.1f s after the watcher, before its 30 s" % (shown - started))
            check(not kde.screen_locked(), "the show started %.1f s after KWin, with the screen locked already"
                  % (shown - kde.started))
            requested = wait_until(lambda: run.page_requests(), 30, "the show's page asked of the page server")[0]
            locked = wait_until(lambda: kde.screen_locked() and time.monotonic(), 90,
                                "KDE's locker locking the screen")
            check(requested < locked, "the page was asked for %.1f s after KDE locked" % (requested - locked))
            check(locked - kde.started >= 55, "KDE locked %.1f s after its start, before its minute"
                  % (locked - kde.started))
            wait_until(lambda: not run.shows(), 15, "the show's end once KDE locked")
            check(watcher.poll() is None, "the watcher ended with the show: " + run.said(watcher))
            print("show at %.1f s, page at %.1f s, lock at %.1f s after KWin's start"
                  % (shown - kde.started, requested - kde.started, locked - kde.started))
            end_watcher(run, watcher)
        finally:
            run.close()


# GNOME

GNOME_BLANKS_AFTER_A_MINUTE = [("org.gnome.desktop.session", "idle-delay", "60")]


def gnome_watcher_before_blanking():
    # GNOME blanks the screen after a minute idle: the watcher, given no
    # time, starts the show half of that in.
    with GnomeDesktop(settings=GNOME_BLANKS_AFTER_A_MINUTE) as gnome:
        run = SaverRun(gnome)
        try:
            # The user's last key: GNOME counts its idle time from there.
            gnome.key(KEY_A)
            back = time.monotonic()
            watcher = run.start("--idle")
            wait_for_words(run, watcher, "the show starts on GNOME's idle monitor, after 30 s, "
                                         "before GNOME blanks the screen at 60 s")
            shown = wait_until(lambda: run.shows() and time.monotonic(), 75, "a show started by the watcher")
            check(shown - back >= 29, "the show started %.1f s after the user's last key, before its 30 s"
                  % (shown - back))
            requested = wait_until(lambda: run.page_requests(), 30, "the show's page asked of the page server")[0]
            check(requested - back < 60, "the page was asked for %.1f s after the user's last key, after GNOME "
                  "blanks at 60 s" % (requested - back))
            print("show at %.1f s, page at %.1f s after the user's last key" % (shown - back, requested - back))
            end_watcher(run, watcher)
        finally:
            run.close()


def shares(shot, areas, colour):
    """The share of the colour in each area (x, y, width, height) of the picture."""
    return [round(shot.share(colour, area), 3) for area in areas]


def gnome_overview_closed():
    # The show started while the Activities overview is open closes it
    # (else the shell would draw the show's windows inside the overview),
    # covers both monitors with its pages, and a key ends it.
    with GnomeDesktop() as gnome:
        run = SaverRun(gnome)
        try:
            gnome.set_overview(True)
            wait_until(gnome.overview_active, 15, "the overview opened")
            show = run.start("/s")
            wait_until(lambda: not gnome.overview_active(), 30, "the overview closed by the show")
            monitors = gnome.monitors()
            seen = []

            def both_covered():
                seen[:] = shares(gnome.screenshot(), monitors, COLOURS["red"])
                return min(seen) >= 0.9
            wait_until(both_covered, 45, lambda: "the page on both monitors %s (its colour's share of each, last "
                       "seen: %s)" % (monitors, seen), interval=1)
            check(show.poll() is None, "the show ended by itself: " + run.said(show))
            gnome.key(KEY_A)
            try:
                status = show.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail("a key did not end the show within 10 s; the shell's windows: %s" % gnome.windows())
            check(status == 0, "the show ended with status %d: %s" % (status, run.said(show)))
            check(not gnome.overview_active(), "the overview came back after the show")
        finally:
            run.close()


def gnome_dialog_has_the_keyboard():
    # The settings dialog started from a shell has the keyboard: a window
    # stands in for the terminal, which has the keyboard and takes the
    # Enter that starts the dialog; the dialog then takes the keyboard from
    # it, and Escape, typed without a click first, closes the dialog and
    # leaves the settings as they were.
    with GnomeDesktop() as gnome:
        run = SaverRun(gnome)
        try:
            # The desktop, not the overview the shell starts with.
            gnome.set_overview(False)
            wait_until(lambda: not gnome.overview_active(), 15, "the overview closed")
            terminal = gnome.start([gnome.reachable(WINDOW_PROGRAM), "--report-input"],
                                   env={"QT_QPA_PLATFORM": "wayland"}, stdout=subprocess.PIPE, text=True)
            said = Lines(terminal)
            wait_until(lambda: any(w["title"] == "Preview parent" and w["focused"] for w in gnome.windows()), 30,
                       lambda: "the terminal's window with the keyboard among the shell's: %s" % gnome.windows())
            gnome.key(KEY_ENTER)
            check(said.wait_for("key Return", 10), "the terminal did not take the Enter: %s" % said.seen)
            with open(run.saver.settings_path, "rb") as settings:
                before = settings.read()
            dialog = run.start("/c")
            title = "Web Saver Setting - Screensaver Setting"
            wait_until(lambda: any(w["title"] == title and w["focused"] for w in gnome.windows()), 40,
                       lambda: "the dialog (%s) with the keyboard among the shell's windows: %s; the dialog said: %s"
                       % (title, gnome.windows(), run.said(dialog)))
            check(said.wait_for("active 0", 10), "the terminal kept the keyboard: %s" % said.seen)
            gnome.key(KEY_ESC)
            try:
                status = dialog.wait(timeout=15)
            except subprocess.TimeoutExpired:
                fail("Escape did not close the dialog within 15 s; the shell's windows: %s" % gnome.windows())
            check(status == 0, "the dialog ended with status %d: %s" % (status, run.said(dialog)))
            with open(run.saver.settings_path, "rb") as settings:
                check(settings.read() == before, "Escape changed the settings file")
        finally:
            run.close()


def kde_overlapping_outputs():
    # A layout saved by KDE's display settings whose second output overlaps
    # the first by 20 px: each output shows its window of the show, with the
    # page and the status bar. KWin runs nested in a headless sway, whose
    # pictures show each of KWin's outputs as a window.
    with KdeDesktop(nested=True) as kde:
        # KWin wrote the layout at its first start; it reads it at the next.
        config = kde.output_config()
        setups = next(part for part in config if part["name"] == "setups")["data"]
        second = next(o for o in setups[0]["outputs"] if o["outputIndex"] == 1)
        check(second["position"] == {"x": 1280, "y": 0}, "KWin saved the second output at %s" % second["position"])
        second["position"]["x"] = 1260
        kde.stop_kwin()
        kde.save_output_config(config)
        kde.start_kwin()
        screens = sorted(kde.screens(), key=lambda o: o["x"])
        check([(o["x"], o["y"], o["width"], o["height"]) for o in screens] == [(0, 0, 1280, 800), (1260, 0, 1280, 800)],
              "KWin did not take the saved layout: %s" % screens)
        run = SaverRun(kde, dict(SETTINGS, WebShowStatus=1))
        try:
            show = run.start("/s")
            wait_until(lambda: len(run.page_requests()) >= 2, 40,
                       lambda: "the page asked for by both outputs' windows (asked: %s); the show said: %s"
                       % (run.saver.server.requests(), run.said(show)))

            def covers(window, output):
                return window["pid"] == show.pid and window["output"] == output["name"] and all(
                    window[key] == output[key] for key in ("x", "y", "width", "height"))
            wait_until(lambda: all(any(covers(w, o) for w in kde.windows()) for o in screens), 30,
                       lambda: "a window of the show over each output %s among KWin's windows: %s"
                       % (screens, kde.windows()))
            areas = [kde.host_window(o["name"]) for o in screens]
            seen = []

            def pages_shown():
                seen[:] = shares(kde.host.screenshot(), areas, COLOURS["red"])
                return min(seen) >= 0.9
            # The page over all of each output but its status bar.
            wait_until(pages_shown, 40, lambda: "the page on each output %s (its colour's share of each, last seen: %s)"
                       % (areas, seen), interval=1)
            check(show.poll() is None, "the show ended by itself: " + run.said(show))
            show.terminate()
            try:
                status = show.wait(timeout=15)
            except subprocess.TimeoutExpired:
                fail("the show did not end within 15 s of SIGTERM")
            check(status == 0, "the show ended with status %d: %s" % (status, run.said(show)))
        finally:
            run.close()


SCENARIOS = {
    "kde_watcher_before_the_lock": kde_watcher_before_the_lock,
    "kde_overlapping_outputs": kde_overlapping_outputs,
    "gnome_watcher_before_blanking": gnome_watcher_before_blanking,
    "gnome_overview_closed": gnome_overview_closed,
    "gnome_dialog_has_the_keyboard": gnome_dialog_has_the_keyboard,
}

run_scenario(SCENARIOS, SCENARIO)
