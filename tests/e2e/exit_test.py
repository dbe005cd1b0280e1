#!/usr/bin/env python3
"""The exit conditions with real input: xdotool moves, clicks and types on
the show's display, and the show ends or goes on. After a drop-down list of
the page was opened and an entry picked, the show still holds the keyboard
and the pointer, so Escape ends it whatever window comes up; and Escape
ends it after the page asked for a colour chooser.

Usage: exit_test.py <program> <case>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import OtherClient, Saver, check, fail  # noqa: E402

PROGRAM, CASE = sys.argv[1], sys.argv[2]

# A page that reports every button press it receives.
CLICK_PAGE = """<!doctype html><html style="background:#000;height:100%"><head><title>clicks</title></head>
<body style="height:100%;margin:0" onmousedown="fetch('/report?down=' + event.button)"></body></html>"""

# name: (MouseMove, MousePress, KeyboardPress, ShowCursor, OnlyEscKeyExit), input, ends, page sees a press
CASES = {
    "moves_do_not_count":      ((0, 1, 1, 0, 0), "many moves", False, False),
    "few_moves_are_tolerated": ((1, 1, 1, 0, 0), "few moves", False, False),
    "many_moves_end":          ((1, 1, 1, 0, 0), "many moves", True, False),
    "left_click_ends":         ((0, 1, 1, 0, 0), "click 1", True, False),
    "right_click_ends":        ((0, 1, 1, 0, 0), "click 3", True, False),
    "middle_click_does_not":   ((1, 1, 1, 0, 0), "click 2", False, True),
    "wheel_does_not":          ((0, 1, 1, 0, 0), "click 5", False, False),
    "click_off_reaches_page":  ((0, 0, 1, 0, 0), "click 1", False, True),
    "key_ends":                ((0, 1, 1, 0, 0), "key a", True, False),
    "alt_combination_ends":    ((0, 1, 1, 0, 0), "key alt+x", True, False),
    "f10_ends":                ((0, 1, 1, 0, 0), "key F10", True, False),
    "key_off":                 ((0, 0, 0, 0, 0), "key a", False, False),
    "cursor_any_key_ends":     ((0, 1, 0, 1, 0), "key a", True, False),
    "cursor_click_reaches":    ((1, 1, 1, 1, 0), "click 1", False, True),
    "cursor_moves_reach":      ((1, 1, 1, 1, 0), "many moves", False, False),
    "only_escape_ends":        ((1, 1, 0, 0, 1), "key Escape", True, False),
    "only_escape_other_key":   ((1, 1, 1, 0, 1), "key a", False, False),
    "only_escape_click":       ((1, 1, 1, 0, 1), "click 1", False, True),
    "all_off_nothing_ends":    ((0, 0, 0, 0, 0), "everything", False, True),
    # Nothing else would end it: the show holds the keyboard, so Escape must.
    "all_off_escape_ends":     ((0, 0, 0, 0, 0), "key Escape", True, False),
}


# A page with a drop-down list, which opens as a popup window of the
# program: the page reports what it shows and each entry chosen.
LIST_PAGE = """<!doctype html><html style="background:#000"><head><title>list</title></head>
<body onload="fetch('/report?shown')"><select style="position:absolute;left:100px;top:100px;width:300px;
font-size:24px" onchange="fetch('/report?picked=' + this.value)"><option>a</option><option>b</option>
<option>c</option><option>d</option></select></body></html>"""
LIST_AT = (250, 118)  # the middle of the closed list
LIST_ENTRIES = 4

# The show holds the keyboard and the pointer after a popup of the page has
# taken them and let them go, so keys reach it whatever window comes up.
# name: (MouseMove, MousePress, KeyboardPress, ShowCursor, OnlyEscKeyExit), how the entry is picked
LIST_CASES = {
    "only_escape_list_click": ((1, 1, 1, 0, 1), "click"),
    "only_escape_list_keys":  ((1, 1, 1, 0, 1), "keys"),
    "cursor_list_click":      ((1, 1, 1, 1, 0), "click"),
}


# A page that opens a colour chooser on any key but Escape and on any press,
# as a hostile page would, to keep the user in the show.
CHOOSER_PAGE = """<!doctype html><html style="background:#000;height:100%"><head><title>chooser</title></head>
<body style="height:100%;margin:0" onload="fetch('/report?shown')">
<input type="color" id="c" style="position:absolute;left:-100px">
<script>
const open = () => { document.getElementById('c').click(); fetch('/report?opened'); };
addEventListener('keydown', e => { if (e.key !== 'Escape') open(); });
addEventListener('mousedown', open);
</script></body></html>"""

# Where keys or presses reach the page, Escape still ends the show after
# the page asked for a colour chooser.
# name: (MouseMove, MousePress, KeyboardPress, ShowCursor, OnlyEscKeyExit), what opens the chooser
CHOOSER_CASES = {
    "only_escape_colour_chooser": ((1, 1, 1, 0, 1), "key space"),
    "cursor_colour_chooser":      ((1, 1, 1, 1, 0), "click 1"),
}


def show_settings(conditions):
    move, press, key, cursor, only_escape = conditions
    return {"MouseMove": move, "MousePress": press, "KeyboardPress": key, "ShowCursor": cursor,
            "OnlyEscKeyExit": only_escape, "WebInterval": 60, "WebMaxInterval": 60, "PlayMusic": 0,
            "WebShowStatus": 0}


def act(saver, action):
    if action == "few moves":
        for _ in range(3):
            saver.x("xdotool", "mousemove_relative", "--", "3", "0")
            time.sleep(0.05)
    elif action == "many moves":
        for step in range(25):
            saver.x("xdotool", "mousemove_relative", "--", "6", "4" if step % 2 else "-4")
            time.sleep(0.02)
    elif action == "everything":
        act(saver, "many moves")
        act(saver, "click 1")
        act(saver, "key a")
    else:
        verb, argument = action.split()
        saver.x("xdotool", verb, argument)


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def window_opened(other, before, seconds):
    """(window, geometry) of a window that came up since before; None when
    none came in that time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        opened = [item for item in other.shown_windows().items() if item[0] not in before]
        if opened:
            return opened[0]
        time.sleep(0.1)
    return None


def show_page(saver, settings, name, text):
    """Starts the show of the one page, which reports "shown" when it has
    loaded, and waits until it shows and the first tolerance period is
    over."""
    with open(saver.server.folder + "/" + name, "w") as page:
        page.write(text)
    saver.write_settings(settings, web=[saver.server.url("/" + name)])
    saver.x("xdotool", "mousemove", "640", "400")
    saver.start("/s")
    saver.wait_for_window()
    check(saver.wait_for_requests("/report?shown", 1, 30), "the page never showed")
    time.sleep(2.5)


def list_case():
    conditions, pick = LIST_CASES[CASE]
    settings = show_settings(conditions)
    with Saver(PROGRAM, settings) as saver:
        show_page(saver, settings, "list.html", LIST_PAGE)
        other = OtherClient(saver.display.name)
        try:
            check(wait_until(other.input_held, 5), "the show never held the keyboard and the pointer")
            before = other.shown_windows()
            saver.x("xdotool", "mousemove", str(LIST_AT[0]), str(LIST_AT[1]), "click", "1")
            opened = window_opened(other, before, 15)
            check(opened, "the list never opened")
            popup, (x, y, width, height) = opened
            if pick == "click":
                entry = y + height * 5 // (2 * LIST_ENTRIES)  # the middle of the third entry
                saver.x("xdotool", "mousemove", str(x + width // 2), str(entry), "click", "1")
            else:
                saver.x("xdotool", "key", "Down", "Down", "Return")
            check(saver.wait_for_requests("/report?picked=c", 1, 15),
                  "the third entry was not picked: %s" % saver.server.paths("/report"))
            check(wait_until(lambda: popup not in other.shown_windows(), 10), "the list stayed open")
            check(saver.process.poll() is None, "the show ended on the pick")

            check(wait_until(other.input_held, 2),
                  "the show let go after the list: another program's keyboard grab answered %d, its pointer "
                  "grab %d (1: already grabbed)" % (other.keyboard_grab(), other.pointer_grab()))
            # A program that comes up and takes the focus does not get the
            # Escape meant for the show.
            check(other.take_focus(), "the other program could not take the focus")
            saver.x("xdotool", "key", "Escape")
            check(saver.ended_within(8), "Escape did not end the show after the list")
            check(saver.process.returncode == 0, "status %d" % saver.process.returncode)
        finally:
            other.close()
    print("passed: " + CASE)


def chooser_case():
    conditions, action = CHOOSER_CASES[CASE]
    settings = show_settings(conditions)
    with Saver(PROGRAM, settings) as saver:
        show_page(saver, settings, "chooser.html", CHOOSER_PAGE)
        act(saver, action)
        check(saver.wait_for_requests("/report?opened", 1, 10), "the page never asked for the chooser")
        time.sleep(1)  # the chooser's request has reached the program
        check(saver.process.poll() is None, "the show ended on " + action)
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(2), "Escape did not end the show within 2 s after the page asked for a colour "
              "chooser")
        check(saver.process.returncode == 0, "status %d" % saver.process.returncode)
    print("passed: " + CASE)


def main():
    if CASE in LIST_CASES:
        list_case()
        return
    if CASE in CHOOSER_CASES:
        chooser_case()
        return
    if CASE not in CASES:
        fail("no case %s" % CASE)
    conditions, action, ends, page_sees_press = CASES[CASE]
    settings = show_settings(conditions)
    with Saver(PROGRAM, settings) as saver:
        with open(saver.server.folder + "/clicks.html", "w") as page:
            page.write(CLICK_PAGE)
        saver.write_settings(settings, web=[saver.server.url("/clicks.html")])
        saver.x("xdotool", "mousemove", "640", "400")
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/clicks.html", 1, 30), "the page was never asked for")
        time.sleep(2.5)  # the page is shown and the first tolerance period is over
        check(saver.process.poll() is None, "the show ended by itself: " + saver.stderr())

        act(saver, action)
        if ends:
            check(saver.ended_within(8), "the show did not end on " + action)
            check(saver.process.returncode == 0, "status %d" % saver.process.returncode)
        else:
            check(not saver.ended_within(2.5), "the show ended on " + action)
        presses = saver.server.paths("/report?down")
        if page_sees_press:
            check(presses, "the page never saw the press")
        elif action.startswith("click 1") or action.startswith("click 3"):
            check(not presses, "a counted press reached the page: %s" % presses)
    print("passed: " + CASE)


main()
