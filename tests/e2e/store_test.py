#!/usr/bin/env python3
"""What pages keep from show to show: the saver's store.

A loopback site signs in on a visit (a session cookie, HttpOnly, with no
Expires) and tells in its log whether a later request brought the cookie
back. A show ended by a key keeps the session cookie for the next show, and
so does one ended by SIGTERM, the store's files private to the user; a
garbage cookie database is reported with one line, the show runs, and the
next sign-in works; a link in place of the saver's store is refused with
one line, the show runs keeping nothing and nothing behind the link is
touched; a link in place of the cookie database is removed with one line,
nothing behind it read or written; while the store is held alone (as the
sign-in window holds it) a show says why and does not start, and starts
once it is free.

Usage: store_test.py <program> <scenario>
"""
import fcntl
import http.server
import os
import shutil
import signal
import socketserver
import stat
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, listing, run_scenario, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 30, "WebMaxInterval": 30, "WebShowStatus": 0, "PlayMusic": 0}
TOKEN = "s3cr3t-session"
PAGE = "<!doctype html><html style='background:%s;height:100%%'><title>%s</title><body></body></html>"


class SignInSite:
    """/signin answers with a session cookie; /page says whether it came back."""

    def __init__(self):
        self.seen = []  # (path, whether the session cookie came with it)
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                signed_in = "sid=" + TOKEN in (self.headers.get("Cookie") or "")
                site.seen.append((self.path, signed_in))
                body = (PAGE % ("#22bb44" if signed_in or self.path == "/signin" else "#ee2222", self.path)).encode()
                self.send_response(200)
                if self.path == "/signin":
                    self.send_header("Set-Cookie", "sid=%s; Path=/; HttpOnly" % TOKEN)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def visits(self, path):
        return [signed_in for seen_path, signed_in in self.seen if seen_path == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Run:
    def __init__(self, screens=None):
        self.saver = Saver(PROGRAM, SETTINGS, screens=screens)
        self.site = SignInSite()
        self.data = os.path.join(self.saver.work, "data", "websaver", "Web Saver")
        self.pages = os.path.join(self.data, "pages")

    def show(self, path, end_by_key=False, screens=1):
        """A show of the site's path, until the site saw it and a moment after,
        ended by SIGTERM as a session's end does (or by a key, an exit
        condition); its messages."""
        self.saver.write_settings(SETTINGS, web=[self.site.url(path)])
        before = len(self.site.visits(path))
        process = self.saver.start("/s")
        self.saver.wait_for_window()
        check(wait_until(lambda: len(self.site.visits(path)) >= before + screens, 30),
              "the show did not load %s\n%s" % (path, self.saver.stderr()[-2000:]))
        # The page is shown, its cookie taken in.
        wait_until(lambda: False, 2)
        if end_by_key:
            self.saver.x("xdotool", "key", "Escape")
            check(self.saver.ended_within(15), "Escape did not end the show")
        else:
            process.send_signal(signal.SIGTERM)
            check(self.saver.ended_within(15), "SIGTERM did not end the show")
        return self.saver.errors()

    def cookie_database(self):
        """The name of the engine's cookie database in the first screen's
        storage (its place differs between the engine's versions)."""
        databases = [name for name in ("Cookies", "Network/Cookies")
                     if os.path.isfile(os.path.join(self.pages, name))]
        check(databases, "the engine kept no cookie database: %s" % sorted(listing(self.pages)))
        return databases[0]

    def signed_in_next_time(self):
        self.show("/signin")
        self.show("/page")
        return self.site.visits("/page")[-1]

    def close(self):
        self.site.close()
        self.saver.close()


def private_files(folder):
    loose = []
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            mode = os.lstat(path).st_mode
            want = 0o700 if stat.S_ISDIR(mode) else 0o600
            if not stat.S_ISLNK(mode) and stat.S_IMODE(mode) != want:
                loose.append("%s %o" % (path, stat.S_IMODE(mode)))
    return loose


def session_cookie_kept():
    run = Run()
    try:
        messages = run.show("/signin", end_by_key=True)
        check(messages == [], "a first show had something to say: %s" % messages)
        run.show("/page")
        check(run.site.visits("/page") == [True],
              "the session cookie of the first show did not come back in the second: %s" % run.site.seen)
        check(private_files(run.data) == [], "files of the store are open to others: %s" % private_files(run.data))
        cache = os.path.join(run.saver.work, "cache", "websaver", "Web Saver", "cache")
        check(os.path.isdir(cache) and private_files(cache) == [], "the cache is not private: %s"
              % private_files(cache))
    finally:
        run.close()


def damaged_cookie_database():
    run = Run()
    try:
        run.show("/signin")
        databases = [run.cookie_database()]
        with open(os.path.join(run.pages, databases[0]), "wb") as garbage:
            garbage.write(b"\x5a" * 8192)
        messages = run.show("/page")
        check(run.site.visits("/page") == [False], "a garbage cookie database still signed in: %s" % run.site.seen)
        check(len(messages) == 1 and "cookie store" in messages[0] and "damaged" in messages[0],
              "not one line for the damaged cookie database: %s" % messages)
        check(run.signed_in_next_time(), "the next sign-in did not hold: %s" % run.site.seen)
        check(run.saver.errors() == [], "the mended store had more to say: %s" % run.saver.errors())
    finally:
        run.close()


def link_in_place_of_the_store():
    run = Run()
    try:
        bait = os.path.join(run.saver.work, "bait")
        os.makedirs(bait)
        with open(os.path.join(bait, "kept"), "w") as kept:
            kept.write("kept")
        os.makedirs(os.path.dirname(run.data))
        os.symlink(bait, run.data)
        messages = run.show("/signin")
        check(messages == ["websaver: %s is a link, not the user's own folder: the show keeps nothing of its pages"
                           % run.data], "not the one line for the link: %s" % messages)
        run.show("/page")
        check(run.site.visits("/page") == [False], "a refused store kept the cookie: %s" % run.site.seen)
        check(sorted(os.listdir(bait)) == ["kept"], "the show wrote behind the link: %s" % os.listdir(bait))
    finally:
        run.close()


def link_in_place_of_the_cookies():
    # The cookie database moved out of the store and a link left in its
    # place: the engine would sign in from the file behind the link and
    # write it there. The link goes, with one line; nothing behind it is
    # read or written.
    run = Run()
    try:
        run.show("/signin")
        databases = [run.cookie_database()]
        bait = os.path.join(run.saver.work, "bait")
        os.makedirs(bait)
        link = os.path.join(run.pages, databases[0])
        os.rename(link, os.path.join(bait, "Cookies"))
        os.symlink(os.path.join(bait, "Cookies"), link)
        kept = {name: open(os.path.join(bait, name), "rb").read() for name in os.listdir(bait)}
        messages = run.show("/page")
        check(run.site.visits("/page") == [False], "the show signed in from behind the link: %s" % run.site.seen)
        check(messages == ["websaver: the page storage %s held links or special files, which are removed: "
                           "its pages may start signed out" % run.pages], "not the one line for the link: %s" % messages)
        check(not os.path.islink(link), "the link is still in the store")
        check({name: open(os.path.join(bait, name), "rb").read() for name in os.listdir(bait)} == kept,
              "the show wrote behind the link: %s" % os.listdir(bait))
        check(run.signed_in_next_time(), "the next sign-in did not hold: %s" % run.site.seen)
    finally:
        run.close()


def show_waits_for_the_sign_in_window():
    run = Run()
    try:
        os.makedirs(run.data, mode=0o700)
        holder = open(os.path.join(run.data, "lock"), "a")
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run.saver.write_settings(SETTINGS, web=[run.site.url("/signin")])
        process = run.saver.start("/s")
        check(run.saver.ended_within(30), "the show did not end while the store was held")
        check(process.returncode == 0, "the show ended with %s" % process.returncode)
        check(run.saver.errors() == ['websaver: the sign-in window of "Web Saver" is open: '
                                     'the show starts when it is closed'],
              "not the one line why: %s" % run.saver.errors())
        check(run.site.seen == [], "the held show loaded a page: %s" % run.site.seen)
        holder.close()
        check(run.signed_in_next_time(), "the show did not run once the store was free: %s" % run.site.seen)
    finally:
        run.close()


def other_screens_start_signed_in():
    # Each other screen starts from a copy of the first screen's storage,
    # made anew at each show: what the screen kept before goes. (Two screens
    # of a real X server: root, skipped otherwise.)
    run = Run(screens=["1280x800", "1024x768"])
    try:
        run.show("/signin", screens=2)
        other = os.path.join(run.data, "pages-1")
        check(os.path.isdir(other), "the second screen kept nothing: %s" % sorted(os.listdir(run.data)))
        for name in os.listdir(other):
            path = os.path.join(other, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
        with open(os.path.join(other, "stale"), "w") as stale:
            stale.write("of an earlier show")
        run.show("/page", screens=2)
        check(run.site.visits("/page") == [True, True],
              "not both screens signed in: %s" % run.site.seen)
        check(not os.path.exists(os.path.join(other, "stale")), "the second screen's old storage stayed")
        check(private_files(run.data) == [], "files of the store are open to others: %s" % private_files(run.data))
    finally:
        run.close()


run_scenario({f.__name__: f for f in (session_cookie_kept, damaged_cookie_database, link_in_place_of_the_store,
                                      link_in_place_of_the_cookies, show_waits_for_the_sign_in_window,
                                      other_screens_start_signed_in)}, SCENARIO)
