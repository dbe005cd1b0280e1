#!/usr/bin/env python3
"""A saver installed for everyone: an ordinary user may not write its folder,
so OK in the settings dialog keeps their choices in their own file
(~/.config/websaver/<saver name>.002). The file beside the program stays as
it was; the next settings dialog and show use the user's choices; and a page
the builder adds to the file beside the program afterwards is shown.

Usage: user_settings_test.py <program>
"""
import os
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, ScreenPixels, check  # noqa: E402

PROGRAM = sys.argv[1]

ORIGINAL = {"ScrName": "Everyone's Pages", "WebInterval": 60, "WebMaxInterval": 60, "WebRandom": 1,
            "WebShowStatus": 0, "PlayMusic": 0, "MouseMove": 0, "MousePress": 1, "KeyboardPress": 1,
            "ShowCursor": 0, "OnlyEscKeyExit": 0}
DIALOG = "^Web Saver Setting - Everyone's Pages$"


def read_only(saver):
    os.chmod(saver.settings_path, 0o444)
    os.chmod(saver.folder, 0o555)


def settings_dialog(saver, *keys):
    """Opens the settings dialog as the user, types keys, presses Enter (OK)
    and waits for the dialog to end."""
    saver.start("/c")
    dialog = saver.wait_for_window(DIALOG)
    saver.x("xdotool", "windowfocus", "--sync", str(dialog))
    for key in keys:
        if key.startswith("type:"):
            saver.x("xdotool", "type", key[5:])
        else:
            saver.x("xdotool", "key", key)
    saver.x("xdotool", "key", "Return")
    # A failed save keeps the dialog open with a message.
    check(saver.ended_within(20), "OK did not close the dialog: " + saver.stderr())
    check(saver.process.returncode == 0, "the dialog ended with status %d" % saver.process.returncode)


def user_values(path):
    values = {}
    for line in open(path, newline=""):
        key, equals, value = line.strip().partition("=")
        if equals:
            values[key] = value
    return values


def main():
    with Saver(PROGRAM, ORIGINAL) as saver:
        pages = [saver.server.url("/page/first"), saver.server.url("/page/second")]
        saver.write_settings(ORIGINAL, web=pages)
        saver.run_as_ordinary_user()
        read_only(saver)
        original = open(saver.settings_path, "rb").read()
        user_file = os.path.join(saver.home, ".config", "websaver", "Web Saver.002")

        # On the page "Options": Normalize (list order), an interval of 2 s
        # and the status bar, by keyboard as a user would.
        settings_dialog(saver, "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "ctrl+a", "type:2", "Tab",
                        "space")
        check(open(saver.settings_path, "rb").read() == original, "the file beside the program changed")
        check(os.path.exists(user_file), "no file of the user's own: %s" % saver.stderr())
        info = os.stat(user_file)
        check(info.st_uid == saver.user[0], "the user's file is not the user's")
        check(stat.S_IMODE(os.stat(os.path.dirname(user_file)).st_mode) == 0o700,
              "the user's settings folder is open to others")
        chosen = user_values(user_file)
        check(chosen.get("WebRandom") == "0" and chosen.get("WebInterval") == "2"
              and chosen.get("WebShowStatus") == "1", "the user's file holds %s" % chosen)
        # Only what the dialog changes: no content lists, no names, and not
        # the music switch, which it hides while the Music list is empty.
        content = open(user_file).read()
        check("[Web]" not in content and "ScrName" not in content and "WebMaxInterval" not in content,
              "the user's file holds more than the dialog's keys: %r" % content)
        check("PlayMusic" not in chosen, "the hidden music switch went into the user's file: %s" % chosen)

        # The next dialog shows the user's choices: OK at once keeps them.
        settings_dialog(saver)
        check(user_values(user_file) == chosen, "the next dialog did not show the user's choices: %s"
              % user_values(user_file))
        check(open(saver.settings_path, "rb").read() == original, "the file beside the program changed")

        # The builder adds a page for everyone.
        os.chmod(saver.folder, 0o755)
        os.chmod(saver.settings_path, 0o644)
        saver.write_settings(ORIGINAL, web=pages + [saver.server.url("/page/added")])
        read_only(saver)

        # The show: the pages in list order, 2 s each, with the status bar.
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/page/", 3, 40), "the show did not move on within its interval: %s"
              % saver.server.paths("/page/"))
        shown = saver.server.paths("/page/")[:3]
        check(shown == ["/page/first", "/page/second", "/page/added"],
              "the show did not follow the user's list order or missed the added page: %s" % shown)
        pixels = ScreenPixels(saver.display.name)
        try:
            bar_black = pixels.share(0, 792, 1280, 8, (0, 0, 0))
        finally:
            pixels.close()
        check(bar_black < 0.5, "no status bar along the bottom (%.2f black)" % bar_black)
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(10), "Escape did not end the show")
        check(saver.errors() == [], "errors: %s" % saver.errors())
        check(open(saver.settings_path, "rb").read() != original, "the builder's change was lost")
        os.chmod(saver.folder, 0o755)
    print("passed: user settings")


main()
