#!/usr/bin/env python3
"""A page shown again loads from the saver's disk cache what has not changed.

The site (tests/support/cacheable_site.py) serves a page with 31 resources
as ordinary sites do: pictures fresh for a day, scripts and style sheets to
be checked again each time (by ETag, by Last-Modified), and one script that
changes between the shows. Each show is a process of its own, ended once its
page has painted.

What "fetched" means here: a request answered 200 with the whole resource.
A conditional request (If-None-Match, If-Modified-Since) answered 304 is a
check, not a fetch: the resource comes from the disk cache. A resource the
cache holds as fresh is not asked for at all.

  second_show_fetches_only_what_changed  the first show fetches the page and
      every resource; the second fetches only the script that changed,
      checks the page and the others that must be checked (each answered
      304, so each came from the cache on disk), asks for no fresh picture,
      and its page runs the new script;
  each_screen_shows_again_from_its_cache  the same on two screens (a real
      X server: needs root), each screen's browser with a cache of its own;
  offline_show_asks_nothing  with a warm cache, an offline show asks the
      server for nothing; the next show online still finds its cache;
  another_saver_fetches_anew  another saver of the same user showing the
      same page fetches everything itself: one saver's cache is its own.

Usage: cache_test.py <program> <scenario>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cacheable_site import CacheableSite  # noqa: E402
from saver_harness import Saver, check, run_scenario, saver_name, stop  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 60, "WebMaxInterval": 30, "WebShowStatus": 0, "PlayMusic": 0}


class Run:
    def __init__(self, screens=None):
        # screens: sizes for a real X server with that many screens, each
        # showing the page in a browser of its own.
        self.site = CacheableSite()
        self.screens = len(screens) if screens else 1
        self.saver = Saver(PROGRAM, SETTINGS, screens=screens)
        self.saver.write_settings(SETTINGS, web=[self.site.url()])

    def show(self, settings=SETTINGS, painted=True):
        """One show, a process of its own, ended (as the system ends it,
        SIGTERM) once its page has painted and a moment more, or after a
        few seconds where it is not to paint. Its pages' reports (one a
        screen) and the site's requests meanwhile."""
        self.saver.write_settings(settings, web=[self.site.url()])
        since = time.monotonic()
        show = self.saver.start("/s")
        report = self.site.wait_painted(since, 40 if painted else 6, self.screens)
        if painted:
            check(report is not None, "the page did not report it had painted on each screen: %s\n%s"
                  % (self.site.painted(since), self.saver.stderr()[-2000:]))
        # A moment past the paint, as any show runs; what must leave the
        # cache whole is the show's end, not this pause.
        time.sleep(1.0)
        check(show.poll() is None, "the show ended by itself\n" + self.saver.stderr()[-2000:])
        stop(show, timeout=10)
        return [fields for _, fields in self.site.painted(since)], self.site.site_requests(since)

    def as_saver(self, name):
        """From now on the shows are another saver's, of the same user, in
        the same folder."""
        program = os.path.join(self.saver.folder, name)
        os.symlink(os.path.realpath(PROGRAM), program)
        self.saver.program = program
        self.saver.settings_path = os.path.join(self.saver.folder, saver_name(name) + ".002")

    def check_loaded(self, reports, what):
        loaded = [report["loaded"] for report in reports]
        check(loaded == [str(self.site.resource_count())] * self.screens,
              "%s: %s of %d resources loaded" % (what, loaded, self.site.resource_count()))
        versions = [report["version"] for report in reports]
        check(versions == [str(self.site.version)] * self.screens,
              "%s ran version %s of the changed script, not %d" % (what, versions, self.site.version))

    def check_everything_fetched(self, reports, requests, what):
        """Each screen fetched everything once, whole."""
        self.check_loaded(reports, what)
        expected = sorted(["/site.html", "/changing.js"] + list(self.site.resources)) * self.screens
        expected.sort()
        fetched = sorted(r.path for r in requests if r.status == 200 and not r.conditional)
        check(fetched == expected and len(requests) == len(expected),
              "%s did not fetch each resource once a screen, whole: %s" % (what, requests))

    def check_only_the_change_fetched(self, reports, requests, what):
        """Each screen fetched what changed, checked the rest that must be
        checked from its own cache, and asked nothing else."""
        self.check_loaded(reports, what)
        fetched = [r.path for r in requests if r.status == 200]
        check(fetched == ["/changing.js"] * self.screens, "%s fetched more than what changed: %s" % (what, fetched))
        checked = sorted(r.path for r in requests if r.status == 304 and r.conditional)
        expected = sorted(["/site.html"] + self.site.paths("etag") + self.site.paths("dated")) * self.screens
        expected.sort()
        check(checked == expected, "%s did not check each kept resource once from its cache: %s" % (what, requests))
        asked_fresh = [r.path for r in requests if r.path in self.site.paths("fresh")]
        check(asked_fresh == [], "%s asked again for pictures still fresh: %s" % (what, asked_fresh))

    def close(self):
        self.saver.close()
        self.site.close()


def second_show_fetches_only_what_changed():
    run = Run()
    try:
        reports, requests = run.show()
        run.check_everything_fetched(reports, requests, "the first show")
        run.site.change()
        reports, requests = run.show()
        run.check_only_the_change_fetched(reports, requests, "the second show")
        print("second show: %d requests, %d answered 304, 1 fetched" %
              (len(requests), len([r for r in requests if r.status == 304])))
    finally:
        run.close()


def offline_show_asks_nothing():
    run = Run()
    try:
        run.show()
        since = time.monotonic()
        run.show(dict(SETTINGS, WebOffline=1), painted=False)
        asked = run.site.site_requests(since) + run.site.reports(since)
        check(asked == [], "offline, the show asked the server: %s" % asked)
        check(not [line for line in run.saver.errors() if "cache" in line.lower()],
              "the offline show complained of its cache: %s" % run.saver.errors())
        run.site.change()
        reports, requests = run.show()
        run.check_only_the_change_fetched(reports, requests, "the show after the offline one")
    finally:
        run.close()


def each_screen_shows_again_from_its_cache():
    run = Run(screens=["1280x800", "1024x768"])
    try:
        reports, requests = run.show()
        run.check_everything_fetched(reports, requests, "the first show on two screens")
        run.site.change()
        reports, requests = run.show()
        run.check_only_the_change_fetched(reports, requests, "the second show on two screens")
    finally:
        run.close()


def another_saver_fetches_anew():
    run = Run()
    try:
        run.show()
        run.as_saver("Other Saver")
        reports, requests = run.show()
        run.check_everything_fetched(reports, requests, "another saver's first show")
        stores = os.path.join(run.saver.work, "cache", "websaver")
        caches = sorted(name for name in os.listdir(stores) if os.path.isdir(os.path.join(stores, name, "cache")))
        check(len(caches) == 2, "the two savers do not have a cache each: %s" % os.listdir(stores))
    finally:
        run.close()


SCENARIOS = {f.__name__: f for f in (second_show_fetches_only_what_changed, offline_show_asks_nothing,
                                     each_screen_shows_again_from_its_cache, another_saver_fetches_anew)}
run_scenario(SCENARIOS, SCENARIO)
