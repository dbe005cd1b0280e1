#!/usr/bin/python3
"""logind and GDM as GNOME Shell asks them, on the bus the desktop takes for
the system bus, where no systemd runs: gnome-shell does not start without
logind's session, and keeps its lock screen off without the display
manager. One session, "c1" on seat0, of the given user; the session's Lock
and Unlock, LockedHint as the shell sets it, and an inhibitor lock for
whoever asks.

Usage: logind_stand_in.py <bus address> <uid> <user name>
Prints "ready" once it owns both names, then a line for each lock change
("LockedHint true|false", "Lock", "Unlock"); ends when standard input closes.
"""
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIN = "org.freedesktop.login1"
SESSION_ID = "c1"
SESSION_PATH = "/org/freedesktop/login1/session/" + SESSION_ID
SEAT = ("seat0", dbus.ObjectPath("/org/freedesktop/login1/seat/seat0"))


def say(*words):
    print(*words, flush=True)


class Properties(dbus.service.Object):
    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        found = self.properties()
        if interface != self.interface or name not in found:
            raise dbus.exceptions.DBusException("no property " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return found[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == self.interface else {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        pass

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Session(Properties):
    interface = LOGIN + ".Session"
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, bus, path, user):
        super().__init__(bus, path)
        self.bus, self.user, self.locked = bus, user, False

    def properties(self):
        return {"Id": SESSION_ID, "User": dbus.Struct((dbus.UInt32(self.user[0]), dbus.ObjectPath(self.user[2]))),
                "Name": self.user[1], "Seat": dbus.Struct(SEAT), "Active": True, "LockedHint": self.locked,
                "IdleHint": False, "Class": "user", "Type": "wayland", "Remote": False, "State": "active",
                "Display": "", "Service": "gdm-password", "Desktop": "gnome", "Leader": dbus.UInt32(os.getpid()),
                "VTNr": dbus.UInt32(2), "TTY": "tty2", "Scope": "session-%s.scope" % SESSION_ID}

    @dbus.service.method(LOGIN + ".Session", in_signature="b")
    def SetLockedHint(self, locked):
        self.locked = bool(locked)
        say("LockedHint", "true" if self.locked else "false")
        self.PropertiesChanged(self.interface, {"LockedHint": self.locked}, [])

    @dbus.service.method(LOGIN + ".Session", in_signature="b")
    def SetIdleHint(self, idle):
        pass

    @dbus.service.method(LOGIN + ".Session")
    def Lock(self):
        self.send("Lock")

    @dbus.service.method(LOGIN + ".Session")
    def Unlock(self):
        self.send("Unlock")

    @dbus.service.method(LOGIN + ".Session")
    def Activate(self):
        pass

    @dbus.service.method(LOGIN + ".Session", in_signature="s")
    def SetType(self, kind):
        pass

    def send(self, name):
        # From the session's own path, whichever path was asked.
        say(name)
        self.bus.send_message(dbus.lowlevel.SignalMessage(SESSION_PATH, self.interface, name))


class User(Properties):
    interface = LOGIN + ".User"
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, bus, path, user):
        super().__init__(bus, path)
        self.user = user

    def properties(self):
        session = dbus.Struct((SESSION_ID, dbus.ObjectPath(SESSION_PATH)))
        return {"UID": dbus.UInt32(self.user[0]), "GID": dbus.UInt32(self.user[0]), "Name": self.user[1],
                "Display": session, "State": "active", "Sessions": dbus.Array([session], signature="(so)"),
                "RuntimePath": os.environ.get("XDG_RUNTIME_DIR", "")}


class Manager(Properties):
    interface = LOGIN + ".Manager"

    def __init__(self, bus, path, user, session):
        super().__init__(bus, path)
        self.user, self.session, self.inhibitors = user, session, []

    def properties(self):
        return {"IdleHint": False, "PreparingForSleep": False, "PreparingForShutdown": False}

    @dbus.service.method(LOGIN + ".Manager", in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(LOGIN + ".Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(LOGIN + ".Manager", in_signature="u", out_signature="o")
    def GetUser(self, uid):
        return dbus.ObjectPath(self.user[2])

    @dbus.service.method(LOGIN + ".Manager", out_signature="a(susso)")
    def ListSessions(self):
        return [(SESSION_ID, dbus.UInt32(self.user[0]), self.user[1], SEAT[0], dbus.ObjectPath(SESSION_PATH))]

    @dbus.service.method(LOGIN + ".Manager", in_signature="s")
    def LockSession(self, session_id):
        self.session.send("Lock")

    @dbus.service.method(LOGIN + ".Manager", in_signature="s")
    def UnlockSession(self, session_id):
        self.session.send("Unlock")

    @dbus.service.method(LOGIN + ".Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        # The lock lasts while its read end is open: kept for good.
        read_end, write_end = os.pipe()
        self.inhibitors.append(read_end)
        return dbus.types.UnixFd(write_end)

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanSuspend(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanPowerOff(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanReboot(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanHibernate(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanHybridSleep(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanSuspendThenHibernate(self):
        return "na"

    @dbus.service.method(LOGIN + ".Manager", out_signature="s")
    def CanRebootToBootLoaderMenu(self):
        return "na"

    @dbus.service.signal(LOGIN + ".Manager", signature="b")
    def PrepareForSleep(self, starting):
        pass

    @dbus.service.signal(LOGIN + ".Manager", signature="b")
    def PrepareForShutdown(self, starting):
        pass


class DisplayManager(Properties):
    interface = "org.gnome.DisplayManager.Manager"

    def properties(self):
        return {"Version": "48.0"}

    @dbus.service.method("org.gnome.DisplayManager.Manager", in_signature="a{sv}")
    def RegisterSession(self, details):
        pass


def main():
    address, uid, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    user = (uid, name, "/org/freedesktop/login1/user/_%d" % uid)
    session = Session(bus, SESSION_PATH, user)
    owner = User(bus, user[2], user)
    # The same objects under the paths logind gives the caller's own.
    session.add_to_connection(bus, "/org/freedesktop/login1/session/self")
    owner.add_to_connection(bus, "/org/freedesktop/login1/user/self")
    Manager(bus, "/org/freedesktop/login1", user, session)
    DisplayManager(bus, "/org/gnome/DisplayManager/Manager")
    names = [dbus.service.BusName(LOGIN, bus), dbus.service.BusName("org.gnome.DisplayManager", bus)]
    loop = GLib.MainLoop()

    def input_closed(source, condition):
        if not sys.stdin.readline():
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, input_closed)
    say("ready")
    loop.run()
    del names


if __name__ == "__main__":
    main()
