#!/usr/bin/python3
"""A client of GNOME Shell on its session bus, as the desktop's own tools
are: keys through Mutter's remote-desktop session (as a remote-desktop
program sends them; the headless shell has no input devices of its own),
screenshots through the shell's Screenshot interface and its windows through
its Introspect interface, which answer only the owners of a few names (this
client owns those of GNOME's screenshot tool and of the desktop portal), and
the monitors' layout from Mutter's display configuration.

Usage: gnome_shell_client.py (on the shell's session bus, from the environment)
Commands on standard input, one a line:
  key <evdev key code>       the key pressed and let go
  shot <file>                a PNG of every monitor
  windows                    the windows the shell lists: title, wm_class, app_id,
                             focused, hidden, width, height
  monitors                   the logical monitors: [[x, y, width, height], ...]
It prints "ready" once it owns its name, then for each command "done"
and its answer in JSON, or "error" and why.
"""
import json
import sys
import time

import dbus

MUTTER = "org.gnome.Mutter"
# The names whose owners the shell lets take screenshots (GNOME's screenshot
# tool) and list the windows (the desktop portal).
ALLOWED_NAMES = ["org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gnome"]
REMOTE_DESKTOP = MUTTER + ".RemoteDesktop"
KEY_LEFTSHIFT = 42


class Client:
    def __init__(self):
        self.bus = dbus.SessionBus()
        for name in ALLOWED_NAMES:
            owned = self.bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
            if owned != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
                raise RuntimeError(name + " is owned by another client")
        # Mutter's remote-desktop session, which lasts while this client's
        # connection does, and its keyboard: the shell drops the first key
        # of a keyboard it has just made, so a Shift goes first.
        manager = dbus.Interface(self.bus.get_object(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop"),
                                 REMOTE_DESKTOP)
        path = manager.CreateSession()
        self.session = dbus.Interface(self.bus.get_object(REMOTE_DESKTOP, path), REMOTE_DESKTOP + ".Session")
        self.session.Start()
        self.key(KEY_LEFTSHIFT)

    def key(self, code):
        self.session.NotifyKeyboardKeycode(dbus.UInt32(int(code)), True)
        time.sleep(0.05)
        self.session.NotifyKeyboardKeycode(dbus.UInt32(int(code)), False)
        return True

    def shot(self, path):
        screenshot = dbus.Interface(self.bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                                    "org.gnome.Shell.Screenshot")
        success, written = screenshot.Screenshot(False, False, path, timeout=60)
        if not success:
            raise RuntimeError("the shell took no screenshot")
        return str(written)

    def windows(self):
        introspect = dbus.Interface(self.bus.get_object("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect"),
                                    "org.gnome.Shell.Introspect")
        found = []
        for _, properties in introspect.GetWindows().items():
            found.append({"title": str(properties.get("title", "")), "wm_class": str(properties.get("wm-class", "")),
                          "app_id": str(properties.get("app-id", "")), "focused": bool(properties["has-focus"]),
                          "hidden": bool(properties["is-hidden"]), "width": int(properties["width"]),
                          "height": int(properties["height"])})
        return found

    def monitors(self):
        config = dbus.Interface(self.bus.get_object(MUTTER + ".DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                                MUTTER + ".DisplayConfig")
        _, monitors, logical, _ = config.GetCurrentState()
        modes = {}
        for (connector, _, _, _), monitor_modes, _ in monitors:
            for mode in monitor_modes:
                if mode[6].get("is-current"):
                    modes[str(connector)] = (int(mode[1]), int(mode[2]))
        found = []
        for x, y, scale, _, _, members, _ in logical:
            width, height = modes[str(members[0][0])]
            found.append([int(x), int(y), int(round(width / scale)), int(round(height / scale))])
        return sorted(found)


def main():
    client = Client()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "key":
                answer = client.key(words[1])
            elif words[0] == "shot":
                answer = client.shot(words[1])
            elif words[0] == "windows":
                answer = client.windows()
            elif words[0] == "monitors":
                answer = client.monitors()
            else:
                raise RuntimeError("no command " + words[0])
            print("done", json.dumps(answer), flush=True)
        except Exception as error:  # the test says what went wrong
            print("error", str(error).replace("\n", " "), flush=True)


if __name__ == "__main__":
    main()
