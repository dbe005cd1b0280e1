#!/usr/bin/env python3
"""Each page's zoom as the user keeps it for the saver: the show applies it
on every screen, leaves a page without one at its own size, and keeps it
through a redirect to another host. The zoomed page of a list item reports
half the screen's width.

Usage: zoom_test.py <program> <scenario>
"""
import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, run_scenario, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

QUIET = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
         "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "WebHideScrollBar": 1, "PlayMusic": 0}
SCREENS = ["1280x800", "1024x768"]
# The page's first script, in its head, its load event and every change of
# its size each report the width the page sees, with a mark of the page's
# own (one a screen).
PAGE = ("<!doctype html><html><head><title>%(name)s</title><script>"
        "var id = String(Math.random()).slice(2);"
        "function report(when) {"
        " new Image().src = '/report?page=%(name)s&when=' + when + '&w=' + innerWidth + '&id=' + id; }"
        "report('head'); addEventListener('load', function () { report('load'); });"
        "addEventListener('resize', function () { report('resize'); });"
        "</script></head><body style='background:#0a0'></body></html>")


def widths(saver):
    """{(page, when): [innerWidth, ...]} as the pages reported them."""
    reports = {}
    for path in saver.server.paths("/report"):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query)
        reports.setdefault((query["page"][0], query["when"][0]), []).append(int(query["w"][0]))
    return reports


def settled_widths(saver):
    """{page: sorted widths}, the last width each screen's page reported."""
    last = {}
    for path in saver.server.paths("/report"):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query)
        last[(query["page"][0], query["id"][0])] = int(query["w"][0])
    settled = {}
    for (page, _), width in last.items():
        settled.setdefault(page, []).append(width)
    return {page: sorted(found) for page, found in settled.items()}


def show_with_zooms(web, zooms, expected):
    """Shows the list web on two screens with the user's zooms kept as
    zooms ({address: per cent}) and checks that every page reports the
    widths expected ({page: sorted widths, one a screen}) once loaded."""
    config = tempfile.mkdtemp(prefix="websaver-zoom-config-")
    os.environ["XDG_CONFIG_HOME"] = config
    try:
        show_on_two_screens(web, zooms, expected, config)
    finally:
        shutil.rmtree(config, ignore_errors=True)


def show_on_two_screens(web, zooms, expected, config):
    with Saver(PROGRAM, QUIET, screens=SCREENS) as saver:
        for name in ("zoomed", "plain", "landing"):
            with open(os.path.join(saver.server.folder, name + ".html"), "w") as page:
                page.write(PAGE % {"name": name})
        with open(os.path.join(saver.server.folder, "elsewhere.txt"), "w") as target:
            # Another host of the same server: the name, not the address.
            target.write("http://localhost:%d/landing.html" % saver.server.port)
        items = [saver.server.url(path) for path in web]
        saver.write_settings(QUIET, web=items)
        os.makedirs(os.path.join(config, "websaver"))
        with open(os.path.join(config, "websaver", "Web Saver.002"), "w", newline="") as user:
            user.write("[Set]\r\nWebRandom=0\r\n\r\n[Zoom]\r\n")
            for path, percent in zooms.items():
                user.write("%s=%d\r\n" % (saver.server.url(path).replace("%", "%25").replace("=", "%3D"), percent))
        saver.start("/s")
        saver.wait_for_window()

        def all_reported():
            reports = widths(saver)
            return all(len(reports.get((page, when), [])) >= len(screen_widths)
                       for page, screen_widths in expected.items() for when in ("head", "load"))
        check(wait_until(all_reported, 40), "not every screen's page reported its width: %s (stderr: %s)"
              % (widths(saver), saver.stderr()[-2000:]))
        # The engine gives a page that starts in a renderer of its own its
        # zoom only as it commits: its first script, and on a loaded machine
        # its load event, may come before; the page is laid out again at its
        # zoom at once. What counts is the width each page settles at.
        def settled_as_expected():
            settled = settled_widths(saver)
            return all(len(settled.get(page, [])) == len(screen_widths)
                       and all(abs(w - e) <= 2 for w, e in zip(settled[page], screen_widths))
                       for page, screen_widths in expected.items())
        check(wait_until(settled_as_expected, 15), "the pages settled at widths %s, not %s"
              % (settled_widths(saver), expected))
        reports = widths(saver)
        for page in expected:
            print("the %s page saw widths %s in its first script, %s at load"
                  % (page, sorted(reports[(page, "head")]), sorted(reports[(page, "load")])))
        saver.x("xdotool", "key", "Escape")
        check(saver.ended_within(10), "Escape did not end the show")
        check(saver.errors() == [], "errors: %s" % saver.errors())


def zoomed_on_every_screen():
    # One item: both screens show it, each at 200 %.
    show_with_zooms(["/zoomed.html"], {"/zoomed.html": 200}, {"zoomed": [512, 640]})


def unzoomed_page_and_redirect_to_another_host():
    # The first screen shows the page without a zoom at its full width; the
    # second the item kept at 200 %, which lands on another host.
    show_with_zooms(["/plain.html", "/moved?redirectfile=elsewhere.txt"],
                    {"/moved?redirectfile=elsewhere.txt": 200, "/plain.html#unrelated-fragment": 100},
                    {"plain": [1280], "landing": [512]})


run_scenario({
    "zoomed_on_every_screen": zoomed_on_every_screen,
    "unzoomed_page_and_redirect_to_another_host": unzoomed_page_and_redirect_to_another_host,
}, SCENARIO)
