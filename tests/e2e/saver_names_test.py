#!/usr/bin/env python3
"""A saver's name is its program's whole file name, and its stores are its
own.

A saver named "News 2.0" reads "News 2.0.002", never "News 2.002" beside
it, and shows its page, made by hand or made in the maker's window; savers
whose names differ only where a storage name could lose the difference
("Q\\Z" and "Z", "News 2" and "News 2.0") keep apart what their pages
store, while each finds its own again at its next run; and a saver named
"savers" leaves the maker's folder of savers, beside its own storage in the
user's data folder, as it was.

Usage: saver_names_test.py <program> <scenario>
"""
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, ScreenPixels, check, listing, run_scenario, stop, wait_until  # noqa: E402

PROGRAM, SCENARIO = os.path.realpath(sys.argv[1]), sys.argv[2]
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 60, "WebMaxInterval": 60, "WebShowStatus": 0, "PlayMusic": 0}
GREEN, RED = (0x22, 0xbb, 0x44), (0xee, 0x22, 0x22)
WIDTH, HEIGHT = 1280, 800
COLOUR_PAGE = "<!doctype html><html style='background:#%02x%02x%02x;height:100%%'><body></body></html>"
# Reports what the page's origin had stored for the saver named in the
# address ("none" at first), then stores that name in its place.
STORE_PAGE = """<!doctype html><html style='background:#000'><body><script>
const me = new URLSearchParams(location.search).get('me');
const seen = localStorage.getItem('saver') || 'none';
localStorage.setItem('saver', me);
fetch('/report?me=' + encodeURIComponent(me) + '&seen=' + encodeURIComponent(seen));
</script></body></html>"""


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def write_settings(path, web):
    """A settings file as Saver.write_settings writes one, at path."""
    lines = ["[Set]"] + ["%s=%s" % item for item in SETTINGS.items()]
    lines += ["", "[Web]"] + ["%s=1" % item.replace("=", "**") for item in web]
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def shows(pixels, colour, seconds):
    return wait_until(lambda: pixels.share(0, 0, WIDTH, HEIGHT, colour, tolerance=30) > 0.9, seconds)


def colour_pages(saver):
    for name, colour in (("green", GREEN), ("red", RED)):
        write(os.path.join(saver.work, name + ".html"), COLOUR_PAGE % colour)


def add_program(saver, name, web):
    """Another saver in the saver's folder: the program linked in under name,
    its settings file beside it."""
    program = os.path.join(saver.folder, name)
    os.symlink(PROGRAM, program)
    write_settings(os.path.join(saver.folder, name + ".002"), web)
    return program


def stored_run(saver, program, me):
    """Runs program's show until its page reported what it found stored,
    then ends it with a key; what the page found."""
    report = "/report?me=" + urllib.parse.quote(me, safe="")
    asked = len(saver.server.paths(report))
    process = subprocess.Popen([program, "/s"], env=saver.environment(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=open(saver.stderr_path, "a"), start_new_session=True)
    try:
        check(wait_until(lambda: len(saver.server.paths(report)) > asked, 40),
              "the page of %r did not report; asked for: %s\n%s"
              % (me, saver.server.paths("/"), saver.stderr()[-2000:]))
        time.sleep(1)  # the engine keeps what was stored as the show ends
        saver.x("xdotool", "key", "Escape")
        process.wait(timeout=20)
    finally:
        stop(process)
    seen = saver.server.paths(report)[-1].partition("&seen=")[2]
    return urllib.parse.unquote(seen)


def saver_named(name):
    """A saver of that name whose processes all write to one file of
    standard error, in turn."""
    saver = Saver(PROGRAM, SETTINGS, name=name)
    saver.stderr_path = os.path.join(saver.work, "stderr.txt")
    return saver


def dotted_name_by_hand():
    """A saver named "News 2.0" beside a settings file "News 2.002" (red)
    shows its own page (green)."""
    with saver_named("News 2.0") as saver:
        colour_pages(saver)
        saver.write_settings(SETTINGS, web=[saver.server.url("/green.html")])
        write_settings(os.path.join(saver.folder, "News 2.002"), [saver.server.url("/red.html")])
        pixels = ScreenPixels(saver.display.name)
        try:
            saver.start("/s")
            check(shows(pixels, GREEN, 40), "the saver's page did not show: asked for %s\n%s"
                  % (saver.server.paths("/"), saver.stderr()[-2000:]))
            check(not saver.server.paths("/red"), "the show read News 2.002")
        finally:
            pixels.close()


class MakerWindow:
    """websaver --new on the saver's display, with the saver's data folder."""

    def __init__(self, saver, env):
        self.saver = saver
        self.env = env
        self.process = subprocess.Popen([PROGRAM, "--new"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=open(saver.stderr_path, "a"))
        self.window = self.wait_for("New web saver")

    def find(self, title):
        found = self.saver.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title,
                             check_result=False).split()
        return found[0] if found else None

    def wait_for(self, title):
        check(wait_until(lambda: self.find(title), 20),
              "no window titled %r appeared: %s" % (title, self.saver.stderr()[-2000:]))
        window = self.find(title)
        self.saver.x("xdotool", "windowfocus", "--sync", window)
        time.sleep(0.3)
        return window

    def keys(self, window, *keys):
        self.saver.x("xdotool", "windowfocus", "--sync", window)
        self.saver.x("xdotool", "key", "--clearmodifiers", *keys)
        time.sleep(0.2)

    def type(self, text):
        self.saver.x("xdotool", "type", "--delay", "20", text)
        time.sleep(0.2)

    def make(self, name, address):
        self.keys(self.window, "alt+n", "ctrl+a", "BackSpace")
        self.type(name)
        self.keys(self.window, "alt+a")
        dialog = self.wait_for("Add a web address")
        self.keys(dialog, "ctrl+a")
        self.type(address)
        self.keys(dialog, "Return")
        self.keys(self.window, "alt+m")

    def close(self):
        stop(self.process)


def dotted_name_from_the_maker():
    """A saver named "News 2.0" made in the maker's window shows its page."""
    with saver_named("Web Saver") as saver:
        colour_pages(saver)
        env = saver.environment()
        env["HOME"] = os.path.join(saver.work, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(saver.work, "config")
        os.makedirs(env["HOME"])
        maker = MakerWindow(saver, env)
        try:
            maker.make("News 2.0", saver.server.url("/green.html"))
            made = os.path.join(saver.work, "data", "websaver", "savers", "News 2.0")
            check(wait_until(lambda: os.path.exists(os.path.join(made, "News 2.0.002")), 10),
                  "the maker made no saver: %s\n%s" % (listing(os.path.join(saver.work, "data")),
                                                       saver.stderr()[-2000:]))
        finally:
            maker.close()
        pixels = ScreenPixels(saver.display.name)
        show = subprocess.Popen([os.path.join(made, "News 2.0"), "/s"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(saver.stderr_path, "a"),
                                start_new_session=True)
        try:
            check(shows(pixels, GREEN, 40), "the made saver's page did not show: asked for %s\n%s"
                  % (saver.server.paths("/"), saver.stderr()[-2000:]))
        finally:
            stop(show)
            pixels.close()


def storage_apart():
    """Q\\Z and Z, News 2 and News 2.0: a value one's page stored is not
    seen by another's, and each sees its own again."""
    with saver_named("Z") as saver:
        write(os.path.join(saver.work, "store.html"), STORE_PAGE)
        names = ["Z", "Q\\Z", "News 2", "News 2.0"]
        programs = {"Z": saver.program}
        saver.write_settings(SETTINGS, web=[saver.server.url("/store.html?me=Z")])
        for name in names[1:]:
            page = saver.server.url("/store.html?me=" + urllib.parse.quote(name))
            programs[name] = add_program(saver, name, [page])
        for name in names:
            seen = stored_run(saver, programs[name], name)
            check(seen == "none", "the saver %r found what %r stored" % (name, seen))
        # Each keeps its own: the first finds its value again.
        seen = stored_run(saver, programs["Z"], "Z")
        check(seen == "Z", "the saver 'Z' found %r at its second run, not its own value" % seen)
        stores = sorted(os.listdir(os.path.join(saver.work, "data", "websaver")))
        check(len(stores) == 4 and {"Z", "News 2", "News 2.0"} <= set(stores)
              and any(store.startswith("Q_Z~") for store in stores), "the savers' storage folders: %s" % stores)


def savers_leaves_the_makers_folder():
    """A saver named "savers" keeps its storage apart from the maker's
    folder of savers, which holds a made saver named "pages"."""
    with saver_named("savers") as saver:
        write(os.path.join(saver.work, "store.html"), STORE_PAGE)
        saver.write_settings(SETTINGS, web=[saver.server.url("/store.html?me=savers")])
        websaver = os.path.join(saver.work, "data", "websaver")
        made = os.path.join(websaver, "savers", "pages")
        os.makedirs(made)
        os.symlink(PROGRAM, os.path.join(made, "pages"))
        write_settings(os.path.join(made, "pages.002"), [saver.server.url("/store.html?me=pages")])
        before = listing(os.path.join(websaver, "savers"))
        check(stored_run(saver, saver.program, "savers") == "none", "the saver found a value stored before it")
        check(listing(os.path.join(websaver, "savers")) == before, "the maker's folder changed: %s"
              % sorted(set(listing(os.path.join(websaver, "savers"))) - set(before)))
        own = [store for store in os.listdir(websaver) if store != "savers"]
        check(len(own) == 1 and own[0].startswith("savers~") and os.listdir(os.path.join(websaver, own[0])),
              "the saver's storage is not beside the maker's folder: %s" % os.listdir(websaver))
        # The saver the maker made there runs with storage of its own.
        check(stored_run(saver, os.path.join(made, "pages"), "pages") == "none",
              "the made saver 'pages' found what 'savers' stored")


SCENARIOS = {
    "dotted_name_by_hand": dotted_name_by_hand,
    "dotted_name_from_the_maker": dotted_name_from_the_maker,
    "storage_apart": storage_apart,
    "savers_leaves_the_makers_folder": savers_leaves_the_makers_folder,
}

run_scenario(SCENARIOS, SCENARIO)
