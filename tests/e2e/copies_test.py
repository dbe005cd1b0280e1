#!/usr/bin/env python3
"""A web page out of reach shows its last good copy: the show is never black
for want of a network.

A first show, with its pages served from loopback, leaves a copy of each in
the saver's cache; the server is then stopped, and the second show puts
each page's copy on the screen in its turn, with the note of its age in the
lower right corner. An item with no copy is passed over at once, not after
its load limit; with nothing reachable and no copies the screen is black,
the program nearly idle and its messages do not grow; offline, the copies
show and no request reaches the server; a damaged copy is passed over,
reported once and removed; on two screens each shows its own copy.

The store is the user's own or it is not used: a pipe in a copy's place is
passed over; a store folder that is a link, or another user's, or a link
swapped in and out while copies are written, is neither read nor written.
Pages that come through the redirects sites make (http to https, a bare
name to its "www." name, on loopback names) leave copies; a page redirected
to another site (a captive portal's) does not.

Usage: copies_test.py <program> <scenario>
"""
import http.server
import os
import pwd
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip  # noqa: E402
from saver_harness import Saver, ScreenPixels, check, listing, run_scenario, stop, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
RED, GREEN, BLUE, BLACK = (0xee, 0x22, 0x22), (0x22, 0xbb, 0x44), (0x22, 0x44, 0xee), (0, 0, 0)
WIDTH, HEIGHT = 1280, 800
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 4, "WebMaxInterval": 30, "WebShowStatus": 0, "PlayMusic": 0}
PAGE = "<!doctype html><html style='background:#%02x%02x%02x;height:100%%'><title>%s</title><body></body></html>"


STORE_REPORT = "websaver: page copies: "


def copy_name(item, width=WIDTH, height=HEIGHT):
    """The file of an item's copy, as the store names it: FNV-1a of the address."""
    mark = 14695981039346656037
    for byte in item.encode():
        mark = ((mark ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "%016x-%dx%d.png" % (mark, width, height)


def write_png(path, colour, width=WIDTH, height=HEIGHT):
    """A picture of one colour, as a copy of a page of that colour."""
    row = b"\0" + bytes(colour) * width
    chunks = [(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)),
              (b"IDAT", zlib.compress(row * height)), (b"IEND", b"")]
    with open(path, "wb") as picture:
        picture.write(b"\x89PNG\r\n\x1a\n")
        for kind, data in chunks:
            picture.write(struct.pack(">I", len(data)) + kind + data
                          + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def dead_address():
    """An address on loopback where nothing listens: the connection is refused."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return "http://127.0.0.1:%d/gone" % port


class Run:
    def __init__(self, screens=None):
        self.saver = Saver(PROGRAM, SETTINGS, screens=screens)
        self.pixels = ScreenPixels(self.saver.display.name)
        for name, colour in (("red", RED), ("green", GREEN)):
            with open(os.path.join(self.saver.work, name + ".html"), "w") as page:
                page.write(PAGE % (colour + (name,)))
        self.copies = os.path.join(self.saver.work, "cache", "websaver", "Web Saver", "copies")

    def page(self, name):
        return self.saver.server.url("/%s.html" % name)

    def share(self, colour, area=None):
        x, y, width, height = area or (0, 0, WIDTH, HEIGHT)
        return self.pixels.share(x, y, width, height, colour, tolerance=30)

    def shows(self, colour, seconds):
        """When colour covered most of the screen, within seconds; None if it did not."""
        if wait_until(lambda: self.share(colour) > 0.9, seconds):
            return time.monotonic()
        return None

    def copy_files(self):
        try:
            return sorted(os.listdir(self.copies))
        except OSError:
            return []

    def make_copies(self, names, screens=1):
        """A show with the server up, until each page left its copy on each screen."""
        self.saver.write_settings(SETTINGS, web=[self.page(name) for name in names])
        show = self.saver.start("/s")
        made = wait_until(lambda: len(self.copy_files()) == len(names) * screens, 20 + 8 * len(names), 0.3)
        stop(show)
        check(made, "the pages left no copies: %s\n%s" % (self.copy_files(), self.saver.stderr()[-2000:]))
        for name in self.copy_files():
            mode = os.stat(os.path.join(self.copies, name)).st_mode & 0o777
            check(mode == 0o600, "a copy is readable by others: %o" % mode)
        check(os.stat(self.copies).st_mode & 0o777 == 0o700, "the copies' folder is open to others")

    def close(self):
        self.pixels.close()
        self.saver.close()


def copies_show_when_the_server_is_gone():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        run.saver.server.close()
        show = run.saver.start("/s")
        red = run.shows(RED, 20)
        check(red, "the red page's copy did not show with the server gone\n" + run.saver.stderr()[-2000:])
        # The note in the lower right corner, the rest the page's colour.
        corner = (WIDTH - 240, HEIGHT - 60, 240, 60)
        check(run.share(RED, corner) < 0.95, "no note on the copy")
        check(run.share(RED, (0, 0, WIDTH - 300, HEIGHT - 100)) > 0.98, "the copy is not the page's picture")
        green = run.shows(GREEN, SETTINGS["WebInterval"] + 6)
        check(green, "the green page's copy did not follow the red one's")
        check(green - red > SETTINGS["WebInterval"] - 1.5, "the red copy showed only %.1f s" % (green - red))
        again = run.shows(RED, SETTINGS["WebInterval"] + 6)
        check(again, "the list did not come round to the red copy again")
        check(show.poll() is None, "the show ended")
        stop(show)
    finally:
        run.close()


def unreachable_without_copy_passed_at_once():
    run = Run()
    try:
        settings = dict(SETTINGS, WebInterval=30)
        run.saver.write_settings(settings, web=[dead_address(), run.page("green")])
        started = time.monotonic()
        show = run.saver.start("/s")
        green = run.shows(GREEN, 25)
        check(green, "the reachable page did not show\n" + run.saver.stderr()[-2000:])
        # Not after the item's display time of 30 s, nor its load limit.
        check(green - started < 20, "the page out of reach held the show %.1f s" % (green - started))
        stop(show)
    finally:
        run.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def nothing_reachable_rests_idle():
    run = Run()
    try:
        settings = dict(SETTINGS, WebInterval=2, WebMaxInterval=3)
        run.saver.write_settings(settings, web=[dead_address(), dead_address()])
        show = run.saver.start("/s")
        time.sleep(8)  # the engine has started and tried each item
        check(show.poll() is None, "the show ended")
        lines, cpu, at = len(run.saver.stderr().splitlines()), cpu_seconds(show.pid), time.monotonic()
        time.sleep(12)
        used = (cpu_seconds(show.pid) - cpu) / (time.monotonic() - at)
        print("the show used %.2f %% of a core" % (used * 100))
        # A show that spins (a retry loop, a page painted without end) takes
        # tens of per cent; one that tries a dead address every 2 to 3 s, its
        # store and disk cache asked each time, takes under 2 % of a quiet
        # core, and a little more on a loaded one.
        check(used < 0.04, "the show used %.1f %% of a core with nothing to show" % (used * 100))
        check(len(run.saver.stderr().splitlines()) == lines, "the messages grew:\n" + run.saver.stderr()[-2000:])
        check(run.share(BLACK) > 0.98, "the screen is not black with nothing to show")
        stop(show)
    finally:
        run.close()


def offline_shows_copies():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        before = len(run.saver.server.requests())
        settings = dict(SETTINGS, WebOffline=1)
        run.saver.write_settings(settings, web=[run.page("red"), run.page("green")])
        show = run.saver.start("/s")
        check(run.shows(RED, 20), "offline, the red page's copy did not show\n" + run.saver.stderr()[-2000:])
        check(run.shows(GREEN, SETTINGS["WebInterval"] + 6), "offline, the green page's copy did not show")
        stop(show)
        check(len(run.saver.server.requests()) == before, "offline, the show asked the server: %s"
              % run.saver.server.requests()[before:])
    finally:
        run.close()


def damaged_copy_passed_over():
    run = Run()
    try:
        run.make_copies(["red", "green"])
        run.saver.server.close()
        # One of the two copies damaged (the names are marks of the
        # addresses, so either may be the red page's): the show passes it
        # over and shows the other.
        path = os.path.join(run.copies, run.copy_files()[0])
        with open(path, "r+b") as copy:
            copy.seek(40)
            copy.write(b"\xff" * 4000)
        show = run.saver.start("/s")
        shown = wait_until(lambda: run.share(RED) > 0.9 or run.share(GREEN) > 0.9, 20)
        check(shown, "with one copy damaged, the other did not show\n" + run.saver.stderr()[-2000:])
        time.sleep(SETTINGS["WebInterval"] * 2 + 1)
        check(show.poll() is None, "the show ended over a damaged copy:\n" + run.saver.stderr()[-2000:])
        stop(show)
        # Reported once, not at every round, and removed, so that the next
        # good load of the page writes it anew.
        check(not os.path.exists(path), "the damaged copy was not removed")
        reports = [line for line in run.saver.errors() if "damaged" in line]
        check(len(reports) == 1, "the damaged copy was not reported once: %s" % run.saver.errors())
        noise = [line for line in run.saver.stderr().splitlines() if "libpng" in line]
        check(not noise, "the damaged copy left the decoder's messages: %s" % noise)
    finally:
        run.close()


def each_screen_its_own_copy():
    # Two screens of two sizes: each screen's walk starts at its own item and
    # goes round the list, leaving a copy of each page at its own size; with
    # the server gone each screen shows its own.
    run = Run(screens=["1280x800", "1024x768"])
    try:
        run.make_copies(["red", "green"], screens=2)
        sizes = sorted({name.split("-")[1] for name in run.copy_files()})
        check(len(run.copy_files()) == 4 and sizes == ["1024x768.png", "1280x800.png"],
              "not one copy per page and screen size: %s" % run.copy_files())
        run.saver.server.close()
        show = run.saver.start("/s")
        geometries = run.saver.display.geometries
        first, second = geometries["S0"], geometries["S1"]
        both = wait_until(lambda: run.share(RED, first) > 0.9 and run.share(GREEN, second) > 0.9, 20)
        check(both, "the screens did not show their own copies: %.2f red, %.2f green\n%s"
              % (run.share(RED, first), run.share(GREEN, second), run.saver.stderr()[-2000:]))
        stop(show)
    finally:
        run.close()


def pipe_in_a_copys_place():
    # Offline, with a pipe under the first page's copy's name: it is passed
    # over, the second page's copy shows in its turn, and the show still ends
    # at a key (its main thread never waits on the pipe).
    run = Run()
    try:
        red, green = "http://red.websaver.test/", "http://green.websaver.test/"
        os.makedirs(run.copies)
        os.mkfifo(os.path.join(run.copies, copy_name(red)))
        write_png(os.path.join(run.copies, copy_name(green)), GREEN)
        run.saver.write_settings(dict(SETTINGS, WebOffline=1), web=[red, green])
        show = run.saver.start("/s")
        check(run.shows(GREEN, 25), "the copy beside the pipe did not show\n" + run.saver.stderr()[-2000:])
        # Round the list again, past the pipe.
        time.sleep(SETTINGS["WebInterval"] * 2 + 1)
        check(show.poll() is None, "the show ended:\n" + run.saver.stderr()[-2000:])
        check(run.share(GREEN) > 0.9, "the copy beside the pipe no longer shows")
        run.saver.x("xdotool", "key", "Escape")
        check(run.saver.ended_within(8), "the show did not end at a key with a pipe among the copies")
        check(os.path.exists(os.path.join(run.copies, copy_name(red))), "the pipe was removed")
    finally:
        run.close()


class StoreBait:
    """A store of copies of this saver outside the user's cache, holding a
    blue copy of an address where nothing listens: what the show must never
    read (the blue picture) nor write to (any change in it)."""

    def __init__(self, run):
        self.run = run
        self.root = os.path.join(run.saver.work, "bait")
        self.websaver = os.path.join(self.root, "websaver")
        self.copies = os.path.join(self.websaver, "Web Saver", "copies")
        os.makedirs(self.copies, mode=0o700)
        self.dead = dead_address()
        write_png(os.path.join(self.copies, copy_name(self.dead)), BLUE)
        self.before = listing(self.root)

    def show_and_check(self, reports, during=None):
        """A show of the dead address and the red page (served) that goes
        round the list twice (during() called once its first copy could be
        written): the bait's copy never shows and the bait is as it was;
        reports: how many messages of the store are due."""
        run = self.run
        settings = dict(SETTINGS, WebInterval=2, WebMaxInterval=10)
        run.saver.write_settings(settings, web=[self.dead, run.page("red")])
        show = run.saver.start("/s")
        blue = []

        def red_loaded(times):
            if run.share(BLUE) > 0.5:
                blue.append(time.monotonic())
            return len(run.saver.server.paths("/red.html")) >= times and run.shows(RED, 0.2)

        check(wait_until(lambda: red_loaded(1), 30, 0.1), "the red page did not show\n" + run.saver.stderr()[-2000:])
        if during:
            during()
        # Twice more round the list: each time a copy of the red page is due
        # a second after it showed, and the dead address's copy is looked for.
        loaded = len(run.saver.server.paths("/red.html"))
        check(wait_until(lambda: red_loaded(loaded + 2), 30, 0.1),
              "the list did not go round twice\n" + run.saver.stderr()[-2000:])
        wait_until(lambda: red_loaded(loaded + 3), 2, 0.1)  # the last copy's time, still looking for blue
        check(show.poll() is None, "the show ended:\n" + run.saver.stderr()[-2000:])
        stop(show)
        check(not blue, "the copy of a store not the user's own showed")
        check(listing(self.root) == self.before, "a store not the user's own was written to: %s"
              % sorted(set(listing(self.root)) ^ set(self.before)))
        found = [line for line in run.saver.stderr().splitlines() if line.startswith(STORE_REPORT)]
        check(len(found) == reports, "%d messages of the store, not %d: %s" % (len(found), reports, found))


def store_link(step):
    """The store's folder at step (websaver or copies) is a link to the bait's."""
    def scenario():
        run = Run()
        try:
            bait = StoreBait(run)
            cache = os.path.join(run.saver.work, "cache")
            if step == "websaver":
                os.makedirs(cache)
                os.symlink(bait.websaver, os.path.join(cache, "websaver"))
            else:
                os.makedirs(os.path.dirname(run.copies))
                os.symlink(bait.copies, run.copies)
            bait.show_and_check(reports=1)
        finally:
            run.close()
    scenario.__name__ = "store_%s_is_a_link" % step
    return scenario


def store_of_another_user():
    # The copies' folder is another user's, open to all, with their picture
    # in it: for root, whom no access rights stop, as for anyone.
    if os.geteuid() != 0:
        raise Skip("only root can give a folder to another user")
    run = Run()
    try:
        bait = StoreBait(run)
        os.makedirs(os.path.dirname(run.copies))
        os.rename(bait.copies, run.copies)
        os.symlink(run.copies, bait.copies)
        nobody = pwd.getpwnam("nobody")
        for root, folders, files in os.walk(run.copies):
            for name in [root] + [os.path.join(root, f) for f in files]:
                os.chown(name, nobody.pw_uid, nobody.pw_gid)
        os.chmod(run.copies, 0o755)
        bait.root, bait.before = run.copies, listing(run.copies)
        bait.show_and_check(reports=1)
    finally:
        run.close()


def store_link_swapped_in():
    # Once the show has written a copy, its copies folder is swapped for a
    # link to the bait and back, over and over, while it writes more: the
    # copies go on into the folder it opened, never into the bait.
    run = Run()
    try:
        bait = StoreBait(run)
        aside = run.copies + ".aside"
        swapping = threading.Event()
        swaps = []

        def swap():
            while swapping.is_set():
                try:
                    os.rename(run.copies, aside)
                    os.symlink(bait.copies, run.copies)
                    time.sleep(0.02)
                    os.unlink(run.copies)
                    os.rename(aside, run.copies)
                    swaps.append(1)
                except OSError:
                    pass
                time.sleep(0.01)

        red_copy = os.path.join(run.copies, copy_name(run.page("red")))
        swapper = threading.Thread(target=swap, daemon=True)
        written = []

        def start_swapping():
            check(wait_until(lambda: os.path.exists(red_copy), 10), "the red page left no copy before the swaps")
            written.append(os.stat(red_copy).st_mtime_ns)
            swapping.set()
            swapper.start()

        try:
            bait.show_and_check(reports=0, during=start_swapping)
        finally:
            swapping.clear()
            if swapper.is_alive():
                swapper.join(5)
        check(len(swaps) > 10, "the folder was swapped only %d times" % len(swaps))
        check(os.stat(red_copy).st_mtime_ns > written[0], "no copy was written while the folder was swapped")
    finally:
        run.close()


class HttpsPages:
    """Pages of the work folder over https on 127.0.0.1, with a certificate
    of its own made for the names the test gives the engine."""

    def __init__(self, folder, names):
        key, certificate = os.path.join(folder, "tls.key"), os.path.join(folder, "tls.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=" + names[0], "-addext", "subjectAltName=" + ",".join("DNS:" + n for n in names),
                        "-keyout", key, "-out", certificate], check=True, capture_output=True, timeout=60)

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def redirects_of_the_same_site_keep_copies():
    # Loopback names for the engine alone (its own name rules; its own
    # trust of the test's certificate): websaver.test redirects to its https
    # address and to its www. name, and a third page to captive.test, a
    # site of its own.
    names = ["websaver.test", "www.websaver.test", "captive.test"]
    flags = os.environ.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
    os.environ["QTWEBENGINE_CHROMIUM_FLAGS"] = (flags + ' --host-resolver-rules="MAP *.test 127.0.0.1"'
                                                " --ignore-certificate-errors").strip()
    run = Run()
    pages = None
    try:
        with open(os.path.join(run.saver.work, "blue.html"), "w") as page:
            page.write(PAGE % (BLUE + ("blue",)))
        pages = HttpsPages(run.saver.work, names)
        port = run.saver.server.port
        targets = {"to-https": "https://websaver.test:%d/red.html" % pages.port,
                   "to-www": "http://www.websaver.test:%d/green.html" % port,
                   "to-portal": "http://captive.test:%d/blue.html" % port}
        for name, target in targets.items():
            with open(os.path.join(run.saver.work, name), "w") as f:
                f.write(target)
        items = {"red": "http://websaver.test:%d/red.html?redirectfile=to-https" % port,
                 "green": "http://websaver.test:%d/green.html?redirectfile=to-www" % port,
                 "blue": "http://websaver.test:%d/blue.html?redirectfile=to-portal" % port}
        settings = dict(SETTINGS, WebInterval=3)
        run.saver.write_settings(settings, web=[items["red"], items["green"], items["blue"]])
        show = run.saver.start("/s")
        shown = {}
        for colour, name in ((RED, "red"), (GREEN, "green"), (BLUE, "blue")):
            shown[name] = run.shows(colour, 40)
            check(shown[name], "the %s page did not show after its redirect\n%s\nrequests: %s"
                  % (name, run.saver.stderr()[-2000:], run.saver.server.paths()))
        # Each page's copy is due 1.5 s after it showed.
        wanted = {copy_name(items["red"]), copy_name(items["green"])}
        check(wait_until(lambda: wanted <= set(run.copy_files()), 10),
              "the pages redirected within their site left no copies: %s" % run.copy_files())
        time.sleep(max(0.0, shown["blue"] + 4 - time.monotonic()))
        check(copy_name(items["blue"]) not in run.copy_files(), "the page of another site was kept as a copy")
        check(show.poll() is None, "the show ended:\n" + run.saver.stderr()[-2000:])
        stop(show)
    finally:
        if pages:
            pages.close()
        run.close()
        os.environ["QTWEBENGINE_CHROMIUM_FLAGS"] = flags


SCENARIOS = {f.__name__: f for f in (copies_show_when_the_server_is_gone, unreachable_without_copy_passed_at_once,
                                     nothing_reachable_rests_idle, offline_shows_copies, damaged_copy_passed_over,
                                     each_screen_its_own_copy, pipe_in_a_copys_place, store_link("websaver"),
                                     store_link("copies"), store_of_another_user, store_link_swapped_in,
                                     redirects_of_the_same_site_keep_copies)}
run_scenario(SCENARIOS, SCENARIO)
