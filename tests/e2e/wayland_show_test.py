#!/usr/bin/env python3
"""The standalone show on a Wayland desktop (sway, headless, two outputs),
started as a desktop starts it: no QT_QPA_PLATFORM, so the program finds
Wayland itself. Every output shows a page, each from its own place in the
list; a key ends the show, pointer moves as the exit conditions say; an
output plugged in while it runs gets a page; another window given the
keyboard never leaves a show running that keys cannot end. Nothing goes
to X11 (the show's DISPLAY is a trap that counts who connects), and Qt warns
of no grab.

Usage: wayland_show_test.py <program> <parent window program> <virtual pointer program> <scenario>
Exit status 77 (skipped) where the desktop cannot be made (not root, no sway).
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip, sandbox_works  # noqa: E402
from saver_harness import check, fail, run_scenario  # noqa: E402
from wayland_desktop import SwayDesktop  # noqa: E402

PROGRAM, WINDOW_PROGRAM, POINTER_PROGRAM, SCENARIO = sys.argv[1:5]
OUTPUTS = [(1024, 768), (800, 600)]
COLOURS = {"red": (0xff, 0, 0), "green": (0, 0xff, 0), "blue": (0, 0, 0xff)}
PAGE = "<!doctype html><html style='background:#%02x%02x%02x;height:100%%'><title>%s</title><body></body></html>"
QUIET = {"WebRandom": 0, "MouseMove": 0, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0,
         "OnlyEscKeyExit": 0, "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}


def wait_until(condition, seconds, interval=0.2):
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(interval)


class X11Trap:
    """An X display that only counts the connections made to it, where Xlib
    looks for one (the abstract socket first, then the file)."""

    def __init__(self):
        self.connections = 0
        self.sockets = []
        for number in range(700, 800):
            path = "/tmp/.X11-unix/X%d" % number
            if os.path.exists(path):
                continue
            try:
                abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                abstract.bind("\0" + path)
            except OSError:
                continue
            named = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            named.bind(path)
            os.chmod(path, 0o777)
            self.path, self.display = path, ":%d" % number
            self.sockets = [abstract, named]
            break
        else:
            fail("no free X display number for the trap")
        for listener in self.sockets:
            listener.listen(8)
            threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()

    def close(self):
        for listener in self.sockets:
            listener.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass


class WaylandShow:
    """A saver folder the desktop's user may read, with local pages of the
    colours given, and the show started on the desktop."""

    def __init__(self, desktop, settings, colours=("red", "green"), start=True):
        self.desktop = desktop
        self.work = tempfile.mkdtemp(prefix="websaver-wl-show-")
        os.chmod(self.work, 0o755)
        self.program = os.path.join(self.work, "Web Saver")
        built = os.path.dirname(os.path.realpath(PROGRAM))
        shutil.copy(os.path.join(built, "websaver"), self.program)
        shutil.copy(os.path.join(built, "libmpegdll.so"), self.work)
        pages = []
        for name in colours:
            path = os.path.join(self.work, name + ".html")
            with open(path, "w") as page:
                page.write(PAGE % (COLOURS[name] + (name,)))
            pages.append(path)
        lines = ["[Set]"] + ["%s=%s" % item for item in settings.items()] + ["", "[Web]"]
        lines += ["%s=1" % page for page in pages]
        with open(os.path.join(self.work, "Web Saver.002"), "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.x11 = X11Trap()
        env = {"DISPLAY": self.x11.display}
        if not sandbox_works(desktop.user):
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.env = env
        self.process = self.run("/s", stderr_path=self.stderr_path) if start else None

    def run(self, *arguments, stderr_path=None, **kwargs):
        """The saver's program on the desktop with those arguments."""
        return self.desktop.start([self.program] + list(arguments), env=self.env, stdin=open(os.devnull),
                                  stdout=open(os.devnull, "w"), stderr=open(stderr_path or os.devnull, "w"),
                                  **kwargs)

    def shows(self, output):
        """The colour name of the page the output shows, or None."""
        shot = self.desktop.screenshot(output)
        for name, colour in COLOURS.items():
            if shot.share(colour) > 0.95:
                return name
        return None

    def wait_for_pages(self, outputs, timeout=40):
        """The page each output shows, once every one shows one."""
        seen = {}

        def every_output_shows_one():
            for output in outputs:
                seen[output] = self.shows(output)
            return all(seen.values())
        check(wait_until(every_output_shows_one, timeout),
              "not every output shows a page: %s\n%s" % (seen, self.stderr()))
        return seen

    def show_windows(self):
        return [w for w in self.desktop.windows() if w["pid"] == self.process.pid]

    def ended_within(self, seconds):
        try:
            self.process.wait(timeout=seconds)
            return True
        except Exception:
            return False

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def check_clean_end(self):
        check(self.process.returncode == 0, "status %s" % self.process.returncode)
        check(self.x11.connections == 0, "the show connected to X11 %d times" % self.x11.connections)
        check("grabbing" not in self.stderr(), "Qt warned of a grab:\n" + self.stderr())
        for output in self.desktop.outputs():
            name = output["name"]
            check(self.desktop.wait_for_share(self.desktop.BACKGROUND, 0.99, name) > 0.99,
                  "%s still covered after the show" % name)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.x11.close()
        shutil.rmtree(self.work, ignore_errors=True)


def check_native(show):
    # Each window a Wayland surface of its own: full-screen shell windows,
    # or layer surfaces (which are not in sway's tree); never XWayland's.
    windows = show.show_windows()
    check(all(w["shell"] == "xdg_shell" and w["fullscreen"] for w in windows),
          "the show's windows are not native full-screen ones: %s" % windows)


def every_output_shows_a_page():
    with SwayDesktop(OUTPUTS) as desktop:
        show = WaylandShow(desktop, QUIET)
        try:
            seen = show.wait_for_pages(["HEADLESS-1", "HEADLESS-2"])
            check(sorted(seen.values()) == ["green", "red"], "the outputs did not start apart in the list: %s" % seen)
            check_native(show)
            desktop.type_text("a")
            check(show.ended_within(15), "a key did not end the show")
            show.check_clean_end()
        finally:
            show.close()


# name: MouseMove, ends
POINTER_CASES = {
    "pointer_moves_end": (1, True),
    "pointer_moves_do_not_count": (0, False),
}


def pointer_moves(case):
    move, ends = POINTER_CASES[case]
    with SwayDesktop(OUTPUTS, pointer_program=POINTER_PROGRAM) as desktop:
        show = WaylandShow(desktop, dict(QUIET, MouseMove=move))
        try:
            # Only the first output's page: with a pointer plugged in, sway
            # 1.7's headless outputs leave the other output's first frame
            # undrawn until the pointer passes over it.
            show.wait_for_pages(["HEADLESS-1"])
            time.sleep(2.5)  # the first tolerance period of mouse moves is over
            check(show.process.poll() is None, "the show ended by itself:\n" + show.stderr())
            for step in range(25):
                desktop.move_pointer(300 + 7 * step, 300 + (5 if step % 2 else -5))
            if ends:
                check(show.ended_within(15), "pointer moves did not end the show")
                show.check_clean_end()
            else:
                check(not show.ended_within(3), "pointer moves ended the show")
                desktop.type_text("a")
                check(show.ended_within(15), "a key did not end the show")
        finally:
            show.close()


def added_output_gets_a_page():
    with SwayDesktop(OUTPUTS) as desktop:
        show = WaylandShow(desktop, QUIET, colours=("red",))
        try:
            show.wait_for_pages(["HEADLESS-1", "HEADLESS-2"])
            added = desktop.add_output(640, 480)
            check(wait_until(lambda: show.shows(added) == "red", 40),
                  "the output plugged in shows no page (%s)\n%s" % (show.shows(added), show.stderr()))
            check(show.shows("HEADLESS-1") == "red" and show.shows("HEADLESS-2") == "red",
                  "an output lost its page")
            desktop.type_text("a")
            check(show.ended_within(15), "a key did not end the show")
            show.check_clean_end()
        finally:
            show.close()


def unplugged_outputs_then_a_key():
    # Two outputs plugged in while the show runs and unplugged again: the
    # first key after that ends the show.
    with SwayDesktop(OUTPUTS) as desktop:
        if not desktop.can_remove_outputs():
            raise Skip("sway %d.%d cannot unplug an output" % desktop.version())
        show = WaylandShow(desktop, dict(QUIET, KeyboardPress=1), colours=("red",))
        try:
            show.wait_for_pages(["HEADLESS-1", "HEADLESS-2"])
            added = [desktop.add_output(640, 480), desktop.add_output(800, 600)]
            check(wait_until(lambda: all(show.shows(name) == "red" for name in added), 40),
                  "the outputs plugged in show no page\n" + show.stderr())
            for name in added:
                desktop.remove_output(name)
            time.sleep(0.5)
            desktop.type_text("a")
            check(show.ended_within(10), "the first key after the outputs went did not end the show")
            show.check_clean_end()
        finally:
            show.close()


def swaylock_ends_the_show(when):
    # swaylock tells no other program that it locks: the show ends when the
    # compositor stops showing it (and gives the keyboard to the lock),
    # whether the lock comes while the show runs or was there before it.
    with SwayDesktop(OUTPUTS) as desktop:
        if desktop.version() < (1, 8) or not shutil.which("swaylock"):
            raise Skip("no swaylock on the session-lock protocol here (sway %d.%d)" % desktop.version())

        def lock():
            return desktop.start(["swaylock", "--color", "000000"], stdout=open(os.devnull, "w"),
                                 stderr=open(os.devnull, "w"))
        if when == "before":
            lock()
            check(desktop.wait_for_share((0, 0, 0), 0.99, "HEADLESS-1", timeout=20) > 0.99, "swaylock did not lock")
        show = WaylandShow(desktop, dict(QUIET, KeyboardPress=1), colours=("red",))
        try:
            if when == "while":
                show.wait_for_pages(["HEADLESS-1", "HEADLESS-2"])
                lock()
            check(show.ended_within(30), "the show ran on under swaylock\n" + show.stderr())
            check(show.process.returncode == 0, "status %s" % show.process.returncode)
            if when == "before":
                check("the screen is locked or blanked" in show.stderr(), "the show said nothing:\n" + show.stderr())
        finally:
            show.close()


def another_window_takes_the_keyboard():
    # Alt+Tab to another window: where the show is an ordinary full-screen
    # window, losing the keyboard ends it; on the overlay layer the keyboard
    # stays with the show, so a key still ends it.
    with SwayDesktop(OUTPUTS) as desktop:
        show = WaylandShow(desktop, dict(QUIET, KeyboardPress=1))
        try:
            show.wait_for_pages(["HEADLESS-1", "HEADLESS-2"])
            layered = not show.show_windows()
            _, other = desktop.start_window([desktop.reachable(WINDOW_PROGRAM)])
            desktop.focus(other)
            if layered:
                check(not show.ended_within(3), "the show on the overlay layer ended without input")
                desktop.type_text("a")
                check(show.ended_within(15), "a key did not end the show on the overlay layer")
            else:
                check(show.ended_within(15), "the show ran on without the keyboard")
            check(show.process.returncode == 0, "status %s" % show.process.returncode)
        finally:
            show.close()


def ended_within(process, seconds, what):
    """The process's exit status once it ends; a failure, with the process
    killed, when it has not ended in seconds."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("%s did not end within %d s" % (what, seconds))


def preview_says_why():
    # A preview asked for on Wayland has no X11 window to draw in: one line
    # says so and the run ends, as it always did, with status 0.
    with SwayDesktop(OUTPUTS) as desktop:
        show = WaylandShow(desktop, QUIET, start=False)
        try:
            err = os.path.join(show.work, "preview-stderr.txt")
            preview = show.run("/p", "0x1234", stderr_path=err)
            status = ended_within(preview, 30, "the preview without a window")
            said = open(err).read()
            check(status == 0, "status %d: %s" % (status, said))
            check("websaver: /p: the preview shows inside an X11 window, which a Wayland session has none of" in said,
                  "the preview said: %r" % said)
        finally:
            show.close()


def dialog_takes_the_keyboard():
    # The settings dialog started from a shell has the keyboard: Escape,
    # typed without a click first, closes it.
    with SwayDesktop(OUTPUTS) as desktop:
        show = WaylandShow(desktop, QUIET, start=False)
        try:
            dialog, _ = desktop.start_window([show.program, "/c"], env=show.env, platform=None)
            focused = desktop.wait_for_window(lambda w: w["pid"] == dialog.pid and w.get("focused"), 10)
            check(focused, "the dialog came up without the keyboard: %s" % desktop.windows())
            desktop.press_key("Escape")
            ended_within(dialog, 15, "the dialog, on Escape,")
        finally:
            show.close()


SCENARIOS = {
    "unplugged_outputs_then_a_key": unplugged_outputs_then_a_key,
    "swaylock_while_the_show_runs": lambda: swaylock_ends_the_show("while"),
    "swaylock_before_the_show": lambda: swaylock_ends_the_show("before"),
    "dialog_takes_the_keyboard": dialog_takes_the_keyboard,
    "preview_says_why": preview_says_why,
    "every_output_shows_a_page": every_output_shows_a_page,
    "added_output_gets_a_page": added_output_gets_a_page,
    "another_window_takes_the_keyboard": another_window_takes_the_keyboard,
}
for name in POINTER_CASES:
    SCENARIOS[name] = lambda name=name: pointer_moves(name)

run_scenario(SCENARIOS, SCENARIO)
