#!/usr/bin/python3
"""Stand-ins for the desktop's lock announcers, each on a private bus of its
own: logind's session (its Manager's session look-ups, the session's
LockedHint and its Lock signal) on the bus the program takes for the system
bus, and the freedesktop and GNOME screen-saver services (GetActive and
ActiveChanged) and GNOME's session manager (IsInhibited, for what holds idle
off) on its session bus. They send the real D-Bus messages the desktops
send.

Usage: lock_announcers.py <system bus address> <session bus address>
Commands on standard input, one a line: "lock" (logind's Lock), "hint 0|1"
(LockedHint), "active <service> 0|1" (ActiveChanged, the service
org.freedesktop.ScreenSaver or org.gnome.ScreenSaver), "inhibit 0|1" (an
application holds idle off, flag 8, or lets go). It prints "ready"
once it owns every name, and "done <command>" after each command.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIN = "org.freedesktop.login1"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
SCREEN_SAVERS = {"org.freedesktop.ScreenSaver": "/org/freedesktop/ScreenSaver",
                 "org.gnome.ScreenSaver": "/org/gnome/ScreenSaver"}


class Manager(dbus.service.Object):
    @dbus.service.method(LOGIN + ".Manager", in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(LOGIN + ".Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)


class Session(dbus.service.Object):
    locked_hint = False

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == LOGIN + ".Session" and name == "LockedHint":
            return dbus.Boolean(self.locked_hint)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.signal(LOGIN + ".Session", signature="")
    def Lock(self):
        pass


class SessionManager(dbus.service.Object):
    inhibited = 0

    @dbus.service.method("org.gnome.SessionManager", in_signature="u", out_signature="b")
    def IsInhibited(self, flags):
        return bool(self.inhibited & flags)


def screen_saver_class(interface):
    class ScreenSaver(dbus.service.Object):
        active = False

        @dbus.service.method(interface, in_signature="", out_signature="b")
        def GetActive(self):
            return self.active

        @dbus.service.signal(interface, signature="b")
        def ActiveChanged(self, active):
            pass

    return ScreenSaver


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    system = dbus.bus.BusConnection(sys.argv[1])
    session = dbus.bus.BusConnection(sys.argv[2])
    names = [dbus.service.BusName(LOGIN, system)]
    Manager(system, "/org/freedesktop/login1")
    login_session = Session(system, SESSION_PATH)
    savers = {}
    names.append(dbus.service.BusName("org.gnome.SessionManager", session))
    session_manager = SessionManager(session, "/org/gnome/SessionManager")
    for name, path in SCREEN_SAVERS.items():
        names.append(dbus.service.BusName(name, session))
        savers[name] = screen_saver_class(name)(session, path)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words == ["lock"]:
            login_session.Lock()
        elif words[:1] == ["hint"]:
            login_session.locked_hint = words[1] == "1"
        elif words[:1] == ["inhibit"]:
            session_manager.inhibited = 8 if words[1] == "1" else 0
        elif words[:1] == ["active"]:
            saver = savers[words[1]]
            saver.active = words[2] == "1"
            saver.ActiveChanged(saver.active)
        print("done", line.strip(), flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
