#!/usr/bin/env python3
"""A page that keeps a picker of its own open cannot keep the user in the
show: each page below reopens its picker every 300 ms (date and time of
every kind, colour, drop-down list, suggestions list, file), as a hostile
page would, once a key or a click gave it the right to. The first Escape
after that ends the show, on the only screen and with the pointer on the
second of two, with only Escape counting and with other exit conditions.
So does the first Escape while the user drags a page's link.

Usage: popups_test.py <program> <case>: <kind>.<screens>.<variant>, or drag
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import OtherClient, Saver, check, fail, run_scenario, wait_until  # noqa: E402

PROGRAM, CASE = sys.argv[1], sys.argv[2]

FULL = 'style="position:fixed;left:0;top:0;width:100vw;height:100vh;font-size:40px;margin:0"'
# A drop-down list opens below itself, so it has room there.
TOP = 'style="position:fixed;left:0;top:0;width:100vw;height:60px;font-size:40px;margin:0"'
# The page's element of each kind and the key that gives the page its
# right to open a picker (on a drop-down list the key opens it itself).
KINDS = {
    "date":           ('<input type="date" id="d" %s>' % FULL, "a"),
    "time":           ('<input type="time" id="d" %s>' % FULL, "a"),
    "datetime-local": ('<input type="datetime-local" id="d" %s>' % FULL, "a"),
    "month":          ('<input type="month" id="d" %s>' % FULL, "a"),
    "week":           ('<input type="week" id="d" %s>' % FULL, "a"),
    "color":          ('<input type="color" id="d" %s>' % FULL, "a"),
    "select":         ('<select id="d" %s><option>a</option><option>b</option><option>c</option></select>' % TOP,
                       "space"),
    "datalist":       ('<input id="d" list="l" %s><datalist id="l"><option value="apple"><option value="apricot">'
                       '<option value="avocado"></datalist>' % FULL, "a"),
    "file":           ('<input type="file" id="d" %s>' % FULL, "a"),
}
# The kinds the engine shows in a window of its own; colour and file
# choosers are refused before they show.
WINDOW_KINDS = {"date", "time", "datetime-local", "month", "week", "select", "datalist"}

# Every 300 ms the page opens its picker again, whatever closed it; it
# reports each time the engine let it.
PAGE = """<!doctype html><html style="background:#000;height:100%%"><head><title>picker</title></head>
<body style="height:100%%;margin:0" onload="fetch('/report?shown')">%s
<script>
const d = document.getElementById('d');
if (d.tagName == 'SELECT') d.focus();
let reported = 0;
setInterval(() => {
  try {
    if (d.showPicker) d.showPicker();
    if (reported++ < 3) fetch('/report?opened');
  } catch (e) {}
}, 300);
addEventListener('keydown', e => fetch('/report?key=' + encodeURIComponent(e.key)));
addEventListener('mousedown', e => fetch('/report?down'));
</script></body></html>"""

# (MouseMove, MousePress, KeyboardPress, ShowCursor, OnlyEscKeyExit) and
# what gives the page its right to the picker; neither ends the show.
VARIANTS = {
    "only_escape_key":   ((1, 1, 1, 0, 1), "key"),
    "only_escape_click": ((1, 1, 1, 0, 1), "click"),
    # Clicks reach the page; any key ends the show.
    "keys_click":        ((0, 0, 1, 0, 0), "click"),
    # Nothing else ends the show: Escape must.
    "all_off_key":       ((0, 0, 0, 0, 0), "key"),
    # Only mouse moves end the show, Escape not.
    "moves_key":         ((1, 0, 0, 0, 0), "key"),
}
SCREENS = {"one": None, "second": ["1024x768", "1280x800"]}
# One row a kind: on the only screen with each exit mode and each way to
# give the page its right in turn, and with the pointer on the second of two
# screens. There keys reach the show through the primary screen's window,
# and so does the pointer, which the show holds there on X11: a page on the
# second screen gets no click, so those rows give their right by a key.
VARIANT_ORDER = ["only_escape_key", "only_escape_click", "keys_click", "all_off_key"]
CASES = {}
for index, kind in enumerate(KINDS):
    CASES["%s.one.%s" % (kind, VARIANT_ORDER[index % 4])] = kind
    CASES["%s.second.%s" % (kind, ["all_off_key", "only_escape_key"][index % 2])] = kind
# Moves at a picker count as well.
CASES["date.one.moves_key"] = "date"
CASES["week.second.moves_key"] = "week"


def settings_of(conditions):
    move, press, key, cursor, only_escape = conditions
    return {"MouseMove": move, "MousePress": press, "KeyboardPress": key, "ShowCursor": cursor,
            "OnlyEscKeyExit": only_escape, "WebInterval": 60, "WebMaxInterval": 60, "PlayMusic": 0,
            "WebShowStatus": 0, "WebRandom": 0}


def run(kind, screens, variant):
    element, key = KINDS[kind]
    conditions, trigger = VARIANTS[variant]
    settings = settings_of(conditions)
    sizes = SCREENS[screens]
    with Saver(PROGRAM, settings, screens=sizes) as saver:
        with open(os.path.join(saver.server.folder, "picker.html"), "w") as page:
            page.write(PAGE % element)
        saver.write_settings(settings, web=[saver.server.url("/picker.html")])
        if sizes:
            # The pointer on the second screen, whose window shows the page too.
            x, width, height = int(sizes[0].split("x")[0]), *(int(n) for n in sizes[1].split("x"))
            at = (x + width // 2, 30)
        else:
            at = (640, 30)
        saver.x("xdotool", "mousemove", str(at[0]), str(at[1]))
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/report?shown", len(sizes or [1]), 40), "the page never showed")
        other = OtherClient(saver.display.name)
        try:
            check(wait_until(other.input_held, 10), "the show never held the keyboard and the pointer")
            before = set(other.shown_windows())
            # Given again while it has not reached the page: a key just
            # after the page showed may come before the page has the focus.
            action, report = (["key", key], "/report?key=") if trigger == "key" else (["click", "1"], "/report?down")
            for _ in range(5):
                saver.x("xdotool", *action)
                if saver.wait_for_requests(report, 1, 2):
                    break
            check(saver.server.paths(report), "the %s never reached the page" % trigger)
            if kind in WINDOW_KINDS:
                check(wait_until(lambda: set(other.shown_windows()) - before, 10),
                      "the %s picker never opened a window" % kind)
            else:
                check(saver.wait_for_requests("/report?opened", 1, 10), "the page never asked for its picker")
            time.sleep(1)  # the picker was opened again at least twice
            check(saver.process.poll() is None, "the show ended on the %s: %s" % (trigger, saver.stderr()))
            if variant == "moves_key":
                for step in range(25):
                    saver.x("xdotool", "mousemove_relative", "--", "6", "4" if step % 2 else "-4")
                    time.sleep(0.02)
                check(saver.ended_within(3), "mouse moves did not end the show within 3 s while the page "
                      "reopened its %s picker" % kind)
            else:
                saver.x("xdotool", "key", "Escape")
                check(saver.ended_within(3), "the first Escape did not end the show within 3 s while the page "
                      "reopened its %s picker" % kind)
            check(saver.process.returncode == 0, "status %d" % saver.process.returncode)
            check(saver.errors() == [], "errors: %s" % saver.errors())
        finally:
            other.close()


# A page whose link the user drags: the drag's own loop would take every
# key and click until it ends. The page reports the drag's start.
DRAG_PAGE = """<!doctype html><html style="background:#000;height:100%%"><head><title>drag</title></head>
<body style="height:100%%;margin:0" onload="fetch('/report?shown')">
<a href="http://127.0.0.1:1/elsewhere" style="position:fixed;left:0;top:0;width:100vw;height:100vh;display:block;
font-size:200px;color:#fff" ondragstart="fetch('/report?dragged')">drag me</a></body></html>"""


def drag():
    settings = settings_of(VARIANTS["only_escape_click"][0])
    with Saver(PROGRAM, settings) as saver:
        with open(os.path.join(saver.server.folder, "drag.html"), "w") as page:
            page.write(DRAG_PAGE)
        saver.write_settings(settings, web=[saver.server.url("/drag.html")])
        saver.x("xdotool", "mousemove", "300", "120")
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/report?shown", 1, 40), "the page never showed")
        time.sleep(1)
        saver.x("xdotool", "mousedown", "1")
        for _ in range(10):
            saver.x("xdotool", "mousemove_relative", "--", "15", "10")
            time.sleep(0.05)
        check(saver.wait_for_requests("/report?dragged", 1, 10), "the page's link was never dragged")
        time.sleep(1)
        check(saver.process.poll() is None, "the show ended on the drag: " + saver.stderr())
        saver.x("xdotool", "key", "Escape")
        ended = saver.ended_within(3)
        saver.x("xdotool", "mouseup", "1", check_result=False)
        check(ended, "the first Escape did not end the show within 3 s after the page's link was dragged")
        check(saver.process.returncode == 0, "status %d" % saver.process.returncode)


# On the only screen: a page on the second screen gets no press on X11 (above).
CASES["drag"] = "drag"


def main():
    if CASE not in CASES:
        fail("no case %s" % CASE)
    if CASES[CASE] == "drag":
        run_scenario({CASE: drag}, CASE)
        return
    kind, screens, variant = CASE.rsplit(".", 2)
    run_scenario({CASE: lambda: run(kind, screens, variant)}, CASE)


main()
