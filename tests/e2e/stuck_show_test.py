#!/usr/bin/env python3
"""A show whose main thread is stuck still ends on SIGTERM, SIGINT and SIGHUP,
and within three seconds the screen is as it was.

The show's second page is a local file on a share that has stopped
answering (tests/support/slow_file_fs.py with --open-delay: opening the
file waits a minute), and the show opens a local page's file on its main
thread. Escape then does nothing. The signal still restores the screen
within three seconds: the show's window gone, its keyboard and pointer
grabs let go, the X server's screen saver no longer suspended (with a
one-second saver time it comes on again), the browser's processes gone.
A thread waiting on such a share cannot even be killed, so the process
itself ends as soon as the share lets it go, with 128 plus the signal's
number.

Usage: stuck_show_test.py <program> <SIGTERM|SIGINT|SIGHUP>
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip  # noqa: E402
from saver_harness import OtherClient, Saver, check, fail, run_scenario, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
SLOW_FILE_FS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "slow_file_fs.py")
SETTINGS = {"KeyboardPress": 1, "MouseMove": 0, "MousePress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 0,
            "WebInterval": 3, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0, "WebRandom": 0}
PAGE = "<!doctype html><html style='background:#000'><title>stuck</title></html>"
# What the X server's screen-saver extension says of its saver (XScreenSaverQueryInfo).
SAVER_ON = 1


class ScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


class ServerSaver(OtherClient):
    """Another program's view of the display: the grabs, and the state of
    the server's own screen saver."""

    def declare(self, xlib):
        super().declare(xlib)
        self.xss = ctypes.CDLL("libXss.so.1")
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ScreenSaverInfo)]

    def saver_state(self):
        info = ScreenSaverInfo()
        if not self.xss.XScreenSaverQueryInfo(self.display, self.root, ctypes.byref(info)):
            fail("the X server has no screen-saver extension")
        return info.state


class StuckShare:
    """The page's file on a FUSE share whose opens wait a minute."""

    def __init__(self, saver):
        self.folder = os.path.join(saver.work, "share")
        os.makedirs(self.folder)
        source = os.path.join(saver.work, "stuck.html")
        with open(source, "w") as page:
            page.write(PAGE)
        self.log = open(os.path.join(saver.work, "share.log"), "w+")
        # Debian's own Python, which has python3-fusepy.
        self.process = subprocess.Popen(["/usr/bin/python3", SLOW_FILE_FS, source, self.folder, "--open-delay", "60",
                                         "--trace"], stdout=subprocess.DEVNULL, stderr=self.log)
        self.page = os.path.join(self.folder, "stuck.html")
        if not wait_until(lambda: os.path.ismount(self.folder) or self.process.poll() is not None, 15):
            fail("the share was not mounted within 15 s")
        if self.process.poll() == 77:
            raise Skip("no FUSE here: " + self.trace())
        check(self.process.poll() is None, "the share ended: " + self.trace())

    def trace(self):
        self.log.seek(0)
        return self.log.read()

    def close(self):
        # Its open may wait on for the rest of its minute: ended at once, and
        # the mount taken away behind it. The kernel then fails what waits.
        if self.log.closed:
            return
        self.process.kill()
        self.process.wait()
        for command in (["fusermount3", "-u", "-z", self.folder], ["fusermount", "-u", "-z", self.folder],
                        ["umount", "-l", self.folder]):
            if not os.path.ismount(self.folder):
                break
            subprocess.call(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log.close()


def session_processes(pid):
    """The processes still alive in the show's session (it starts one)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == pid and fields[0] != "Z":  # its session, not a zombie
            found.append(int(entry))
    return found


def described(pids):
    """The processes with their names and states, for a message."""
    found = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                head, tail = stat.read().rsplit(")", 1)
            found.append("%d %s %s" % (pid, head.split("(", 1)[1], tail.split()[0]))
        except OSError:
            pass
    return ", ".join(found)


def stuck_show_ends(number):
    name = signal.Signals(number).name
    with Saver(PROGRAM, SETTINGS) as saver:
        share = StuckShare(saver)
        other = ServerSaver(saver.display.name)
        try:
            saver.write_settings(SETTINGS, web=[saver.server.url("/page/one"), share.page])
            # The server's saver comes on after a second of no input, unless
            # a client suspends it.
            saver.x("xset", "s", "1", "1")
            saver.start("/s")
            saver.wait_for_window()
            check(saver.wait_for_requests("/page/one", 1, 30), "the first page was never asked for")
            check(wait_until(lambda: "open waits" in share.trace(), 20),
                  "the show never opened its local page: " + share.trace() + saver.stderr()[-2000:])
            # Stuck: the share holds the show's main thread, and its keys go unread.
            saver.x("xdotool", "key", "Escape")
            time.sleep(2.5)
            check(saver.process.poll() is None, "the show ended on Escape: its main thread was not stuck")
            check(other.input_held(), "the show held no grabs before the signal")
            check(other.saver_state() != SAVER_ON, "the server's saver came on during the show")
            helpers = [pid for pid in session_processes(saver.process.pid) if pid != saver.process.pid]
            check(helpers, "no browser processes beside the show")

            signalled = time.monotonic()
            saver.process.send_signal(number)

            def shown_windows():
                return saver.x("xdotool", "search", "--onlyvisible", "--name", "^WebFullscreenForm$",
                               check_result=False).split()

            def restored():
                return (not shown_windows() and other.keyboard_grab() == OtherClient.GRAB_SUCCESS
                        and other.pointer_grab() == OtherClient.GRAB_SUCCESS)

            check(wait_until(restored, 3, 0.05), "3 s after %s: windows %s, keyboard grab %d, pointer grab %d "
                  "(1: still grabbed)" % (name, shown_windows(), other.keyboard_grab(), other.pointer_grab()))
            took = time.monotonic() - signalled
            # Its own second of no input on top, and a moment for the server to notice.
            check(wait_until(lambda: other.saver_state() == SAVER_ON, 3 - took + 1.5, 0.05),
                  "the server's saver stayed suspended after %s" % name)
            check(wait_until(lambda: not set(helpers) & set(session_processes(saver.process.pid)), 3),
                  "the browser's processes outlived the show: %s"
                  % described(set(helpers) & set(session_processes(saver.process.pid))))
            print("screen restored %.2f s after %s" % (took, name))

            # The share lets the stuck thread go: the process ends at once.
            share.close()
            check(saver.ended_within(5), "the show did not end once the share let it go")
            status = saver.process.returncode
            check(status == 128 + number, "the show ended with status %d, not %d" % (status, 128 + number))
        finally:
            other.close()
            if saver.process and saver.process.poll() is None:
                os.killpg(saver.process.pid, signal.SIGKILL)
            share.close()
            if saver.process:
                saver.process.wait()


SCENARIOS = {name: (lambda number=number: stuck_show_ends(number))
             for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                                  ("SIGHUP", signal.SIGHUP))}
run_scenario(SCENARIOS, SCENARIO)
