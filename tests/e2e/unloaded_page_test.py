#!/usr/bin/env python3
"""A page that could not be shown is unloaded while its copy shows: nothing
of it runs or fetches.

A first show leaves a green copy of the page. The page then turns red and
never finishes loading (a picture of it is held open by the server), while
its script asks the server for something every 200 ms, by fetch() and by
sendBeacon, and sends a beacon as it is left (pagehide). It also tries to
leave a service worker behind that would go on asking (a service worker
outlives its page). Past its load limit its green copy shows; from then on,
for as long as the copy shows, the server hears nothing more of the page.

Usage: unloaded_page_test.py <program> <scenario>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, ScreenPixels, check, run_scenario, stop, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
GREEN = (0x22, 0xbb, 0x44)
WIDTH, HEIGHT = 1280, 800
SETTINGS = {"WebRandom": 0, "MouseMove": 0, "MousePress": 0, "KeyboardPress": 1, "ShowCursor": 0,
            "OnlyEscKeyExit": 0, "WebInterval": 8, "WebMaxInterval": 3, "WebShowStatus": 0, "PlayMusic": 0}
GOOD = "<!doctype html><html style='background:#22bb44;height:100%'><title>good</title><body></body></html>"
BUSY = """<!doctype html><html style='background:#ee2222;height:100%'><title>busy</title><body>
<script>
let tick = 0;
setInterval(() => {
  tick += 1;
  fetch('/report?fetch=' + tick, {cache: 'no-store'}).catch(() => {});
  navigator.sendBeacon('/report?beacon=' + tick, 'x');
}, 200);
addEventListener('pagehide', () => navigator.sendBeacon('/report?pagehide', 'x'));
addEventListener('unload', () => navigator.sendBeacon('/report?unload', 'x'));
if (navigator.serviceWorker)
  navigator.serviceWorker.register('worker.js').then(r => {
    (r.installing || r.waiting || r.active).postMessage('stay');
    fetch('/report?worker=registered');
  }, () => fetch('/report?worker=refused'));
</script>
<img src='/held.png?hold=1'>
</body></html>"""
# Kept alive by its page's message for minutes, asking every 200 ms.
WORKER = """
let tick = 0;
setInterval(() => { tick += 1; fetch('/report?worker=' + tick, {cache: 'no-store'}).catch(() => {}); }, 200);
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('message', e => e.waitUntil(new Promise(done => setTimeout(done, 120000))));
"""


def unloaded_under_its_copy():
    with Saver(PROGRAM, SETTINGS) as saver:
        pixels = ScreenPixels(saver.display.name)
        try:
            page_file = os.path.join(saver.server.folder, "busy.html")
            copies = os.path.join(saver.work, "cache", "websaver", "Web Saver", "copies")
            with open(page_file, "w") as page:
                page.write(GOOD)
            with open(os.path.join(saver.server.folder, "worker.js"), "w") as worker:
                worker.write(WORKER)
            saver.write_settings(dict(SETTINGS, WebMaxInterval=30), web=[saver.server.url("/busy.html")])
            show = saver.start("/s")
            made = wait_until(lambda: os.path.isdir(copies) and os.listdir(copies), 30, 0.3)
            stop(show)
            check(made, "the page left no copy\n" + saver.stderr()[-2000:])

            with open(page_file, "w") as page:
                page.write(BUSY)
            saver.write_settings(SETTINGS, web=[saver.server.url("/busy.html")])
            saver.start("/s")
            saver.wait_for_window()
            check(saver.wait_for_requests("/report", 5, 20), "the busy page never ran\n" + saver.stderr()[-2000:])
            check(wait_until(lambda: pixels.share(0, 0, WIDTH, HEIGHT, GREEN, 30) > 0.9, 15),
                  "the copy did not show past the load limit\n" + saver.stderr()[-2000:])
            copy_seen = time.monotonic()
            before = [path for stamp, path in saver.server.requests() if path.startswith("/report")]
            check(len(before) >= 5, "the page reported too little to tell: %s" % before)
            check(any("worker=" in path for path in before), "the page never tried its worker: %s" % before)
            # The copy shows for WebInterval (8 s): watch most of it.
            time.sleep(5)
            check(pixels.share(0, 0, WIDTH, HEIGHT, GREEN, 30) > 0.9, "the copy no longer shows")
            # Its handlers for being left may run as it goes, as in any
            # browser; their beacons may land a moment later. Nothing else.
            after = [(round(stamp - copy_seen, 2), path) for stamp, path in saver.server.requests()
                     if stamp > copy_seen and path.startswith("/report")
                     and "pagehide" not in path and "unload" not in path]
            check(after == [], "the page still ran under its copy: %s" % after)
            check(saver.process.poll() is None, "the show ended: " + saver.stderr()[-2000:])
            print("%d reports before the copy, none while it showed" % len(before))
        finally:
            pixels.close()


SCENARIOS = {f.__name__: f for f in (unloaded_under_its_copy,)}
run_scenario(SCENARIOS, SCENARIO)
