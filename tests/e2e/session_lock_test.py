#!/usr/bin/env python3
"""A show never runs under the desktop's lock screen: it ends when logind
locks the session or a screen-saver service says its lock screen is up, and
does not start while the session is locked. The announcers are stand-ins on
private buses (tests/support/lock_announcers.py) that send the desktops'
real messages; signals from anyone but the owner of the name count for
nothing.

Usage: session_lock_test.py <program> <scenario>
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from private_bus import Announcers, PrivateBus  # noqa: E402
from saver_harness import Saver, check, run_scenario  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

QUIET = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}


class Desktop:
    """The buses and the announcers, and the program's environment pointed at them."""

    def __enter__(self):
        self.system = PrivateBus()
        self.session = PrivateBus()
        self.announcers = Announcers(self.system, self.session)
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = self.system.address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.session.address
        os.environ.pop("XDG_SESSION_ID", None)
        return self

    def impostor(self, bus, path, signal, *arguments):
        """A signal sent by a program that does not own the announcer's name."""
        address = self.system.address if bus == "system" else self.session.address
        subprocess.check_call(["dbus-send", "--bus=" + address, "--type=signal", path, signal] + list(arguments))

    def __exit__(self, *exc):
        self.announcers.close()
        self.system.close()
        self.session.close()


def show(saver):
    saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
    saver.start("/s")
    saver.wait_for_window()


def ends_on(command):
    def scenario():
        with Desktop() as desktop, Saver(PROGRAM, QUIET) as saver:
            show(saver)
            if command.startswith("active "):
                # Not active is no lock.
                desktop.announcers.send(command[:-1] + "0")
                check(not saver.ended_within(2), "the show ended on ActiveChanged(false)")
            desktop.announcers.send(command)
            check(saver.ended_within(10), "the show ran on after: " + command)
            check(saver.process.returncode == 0, "the show ended with status %d" % saver.process.returncode)
            check(not saver.errors(), "errors: %s" % saver.errors())
    return scenario


def others_cannot_end_it():
    with Desktop() as desktop, Saver(PROGRAM, QUIET) as saver:
        show(saver)
        desktop.impostor("session", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged",
                         "boolean:true")
        desktop.impostor("session", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged",
                         "boolean:true")
        desktop.impostor("system", "/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session.Lock")
        check(not saver.ended_within(3), "a signal from a program that owns no announcer's name ended the show")
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(8), "Escape did not end the show")


def locked_at_start():
    with Desktop() as desktop, Saver(PROGRAM, QUIET) as saver:
        desktop.announcers.send("hint 1")
        saver.write_settings(QUIET, web=[saver.server.url("/page/one")])
        saver.start("/s")
        check(saver.ended_within(15), "the show started in a locked session")
        check(saver.process.returncode == 0, "the show ended with status %d" % saver.process.returncode)
        check(not saver.server.paths("/page/"), "a page was loaded in a locked session")
        check("websaver: the session is locked: no show under the lock screen" in saver.stderr(),
              "the show said nothing of the lock: " + saver.stderr())


SCENARIOS = {
    "logind_lock": ends_on("lock"),
    "freedesktop_screensaver": ends_on("active org.freedesktop.ScreenSaver 1"),
    "gnome_screensaver": ends_on("active org.gnome.ScreenSaver 1"),
    "others_cannot_end_it": others_cannot_end_it,
    "locked_at_start": locked_at_start,
}

run_scenario(SCENARIOS, SCENARIO)
