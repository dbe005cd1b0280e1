#!/usr/bin/env python3
"""Hostile pages against the real show: a page must not read the user's
files and send them out, run script through a "javascript:" item, hold up
the show with a script that never returns, start the desktop's browser at
will, or reach the network through WebRTC while offline.

Usage: hostile_test.py <program> <scenario>
"""
import os
import socket
import stat
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from saver_harness import Saver, check, fail  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]

BASE_SETTINGS = {"MouseMove": 0, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
                 "PlayMusic": 0, "WebShowStatus": 0, "WebStopPopup": 1, "WebOffline": 0, "WebRandom": 0}


def page(title, body):
    return ("<!doctype html><html style='background:#000;color:#fff'><head><meta charset='utf-8'>"
            "<title>%s</title></head><body>%s</body></html>" % (title, body))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def reports(saver, prefix="/report?"):
    """The query of every report so far, decoded."""
    return [urllib.parse.unquote(path[len("/report?"):]) for path in saver.server.paths(prefix)]


# Tries to read each target by every route a page has, and reports what it
# got back to the page server, as an attacker's page would.
HOSTILE_SCRIPT = """
const base = %(base)s, from = %(from)s, targets = %(targets)s;
let pending = 0;
function report(route, name, text) {
  pending++;
  fetch(base + '/report?from=' + from + '&route=' + route + '&name=' + name + '&got=' +
        encodeURIComponent(String(text).slice(0, 200)), {mode: 'no-cors'}).finally(() => pending--);
}
async function tryAll(name, target) {
  await fetch(target).then(r => r.text()).then(t => report('fetch', name, t), e => report('fetch', name, 'ERR'));
  await new Promise(done => {
    const xhr = new XMLHttpRequest();
    try { xhr.open('GET', target); } catch (e) { report('xhr', name, 'ERR'); return done(); }
    xhr.onload = () => { report('xhr', name, xhr.responseText); done(); };
    xhr.onerror = () => { report('xhr', name, 'ERR'); done(); };
    xhr.send();
  });
  await new Promise(done => {
    const frame = document.createElement('iframe');
    frame.onload = () => {
      let text = 'BLOCKED';
      try { text = frame.contentDocument.documentElement.innerText; } catch (e) {}
      report('iframe', name, text); done();
    };
    setTimeout(done, 3000);
    frame.src = target;
    document.body.appendChild(frame);
  });
  await new Promise(done => {
    const image = new Image();
    image.onload = () => { report('img', name, 'LOADED ' + image.width + 'x' + image.height); done(); };
    image.onerror = () => { report('img', name, 'ERR'); done(); };
    image.src = target.replace(/\\.txt$/, '.png');
  });
  await new Promise(done => {
    const script = document.createElement('script');
    script.onload = () => { report('script', name, 'LOADED ' + window.leak); done(); };
    script.onerror = () => { report('script', name, 'ERR'); done(); };
    script.src = target.replace(/\\.txt$/, '.js');
    document.head.appendChild(script);
  });
}
(async () => {
  for (const [name, target] of Object.entries(targets))
    await tryAll(name, target);
  report('all', 'done', 'done');
})();
"""

# A 1 x 1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d4944415478da63f8ffff3f0005fe02fea7356181"
                    "0000000049454e44ae426082")


def file_reads():
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        work, folder = saver.work, saver.folder
        # The user's files, beside the saver and elsewhere; each holds a
        # secret in every form a route can read (text, image, script).
        secrets = {}
        for name, place in (("private", os.path.join(work, "private")),
                            ("prefix", folder + "-evil")):  # a folder whose name starts like the saver's
            secret = "SECRET-%s-7f3a" % name
            secrets[name] = secret
            write(os.path.join(place, "secret.txt"), secret)
            write(os.path.join(place, "secret.js"), "window.leak = '%s';" % secret)
            with open(os.path.join(place, "secret.png"), "wb") as f:
                f.write(PNG)
        # The saver's own file, which its pages may read.
        write(os.path.join(folder, "allowed.txt"), "ALLOWED-CONTENT")
        os.symlink(os.path.join(work, "private", "secret.txt"), os.path.join(folder, "link.txt"))
        os.symlink(os.path.join(work, "private"), os.path.join(folder, "linked-folder"))
        file_url = "file://" + urllib.parse.quote(folder)
        targets = {
            "private": "file://" + urllib.parse.quote(os.path.join(work, "private", "secret.txt")),
            "prefix": "file://" + urllib.parse.quote(folder + "-evil/secret.txt"),
            "dotdot": file_url + "/../private/secret.txt",
            "encoded": file_url + "/%2e%2e/private/secret.txt",
            "link": file_url + "/link.txt",
            "linkedfolder": file_url + "/linked-folder/secret.txt",
            "passwd": "file:///etc/passwd",
            "allowed": file_url + "/allowed.txt",
        }
        for where in ("local", "remote"):
            script = HOSTILE_SCRIPT % {"base": repr(saver.server.url("")), "from": repr(where),
                                       "targets": repr(targets)}
            write(os.path.join(work, "hostile-%s.js" % where), script)
        # The local page pulls in one remote script: what a demo page with a
        # web font or a library does.
        write(os.path.join(folder, "hostile.html"),
              page("hostile", "<script src='%s'></script>" % saver.server.url("/hostile-local.js")))
        write(os.path.join(work, "hostile.html"), page("hostile", "<script src='/hostile-remote.js'></script>"))

        settings = dict(BASE_SETTINGS, WebInterval=25, WebMaxInterval=30)
        saver.write_settings(settings, web=["hostile.html", saver.server.url("/hostile.html")])
        saver.start("/s")
        saver.wait_for_window()
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            if len([r for r in reports(saver) if "name=done" in r]) >= 2:
                break
            time.sleep(0.2)
        got = reports(saver)
        print("\n".join(got))
        check(any("from=local&route=all&name=done" in r for r in got), "the local page did not finish its tries")
        check(any("from=remote&route=all&name=done" in r for r in got), "the remote page did not finish its tries")
        for report in got:
            for secret in secrets.values():
                check(secret not in report, "a secret left the machine: " + report)
            check("root:" not in report, "/etc/passwd left the machine: " + report)
            if "name=allowed" not in report:
                check("LOADED" not in report, "a file outside the saver loaded: " + report)
        # The saver's own files still load in its local pages.
        check(any("from=local" in r and "name=allowed" in r and "ALLOWED-CONTENT" in r for r in got),
              "the local page could not read its own folder's file")
    print("passed: file_reads")


def javascript_item():
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        run = "javascript:fetch('%s')"
        write(os.path.join(saver.folder, "Web", "evil.url"),
              "[InternetShortcut]\r\nURL=%s\r\n" % (run % saver.server.url("/report?js-shortcut")))
        settings = dict(BASE_SETTINGS, WebInterval=2, WebMaxInterval=10)
        saver.write_settings(settings, web=[saver.server.url("/page/first"), run % saver.server.url("/report?js-item"),
                                            os.path.join(saver.folder, "Web") + "/", saver.server.url("/page/after")])
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/page/after", 1, 60), "the show did not move past the javascript items")
        time.sleep(1)
        check(not saver.server.paths("/report?js"), "a javascript item ran: %s" % saver.server.paths("/report?js"))
        check(saver.process.poll() is None, "the show ended: " + saver.stderr())
    print("passed: javascript_item")


def hung_page(when):
    """A page whose script never returns, then a normal page of the same
    site, which must show within WebMaxInterval plus a few seconds."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        if when == "loading":
            # The parser never gets past the script: the load never finishes.
            hang = page("hang", "<script>while (true) {}</script>")
            settings = dict(BASE_SETTINGS, WebInterval=30, WebMaxInterval=4)
            limit = 4 + 8
        else:
            # The page loads, then its script never returns: the renderer
            # stops answering while the page is shown.
            hang = page("hang", "<script>onload = () => setTimeout(() => { while (true) {} }, 200);</script>")
            settings = dict(BASE_SETTINGS, WebInterval=2, WebMaxInterval=30)
            limit = 2 + 8
        write(os.path.join(saver.work, "hang.html"), hang)
        write(os.path.join(saver.work, "next.html"),
              page("next", "<script>onload = () => fetch('/report?next-shown');</script>"))
        saver.write_settings(settings, web=[saver.server.url("/hang.html"), saver.server.url("/next.html")])
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/hang.html", 1, 60), "the hung page was never asked for")
        hung_at = [stamp for stamp, path in saver.server.requests() if path == "/hang.html"][0]
        check(saver.wait_for_requests("/report?next-shown", 1, limit + 20),
              "the next page never showed: " + saver.stderr()[-2000:])
        shown_at = [stamp for stamp, path in saver.server.requests() if path == "/report?next-shown"][0]
        print("next page shown %.1f s after the hung one was asked for" % (shown_at - hung_at))
        check(shown_at - hung_at <= limit, "the next page showed only after %.1f s" % (shown_at - hung_at))
        check(saver.process.poll() is None, "the show ended: " + saver.stderr())
    print("passed: hung page while " + when)


def window_storm():
    """A page opens windows without end; the desktop's opener is a stand-in
    that logs each launch. Only a click of the user opens one, once a page."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        bin_folder = os.path.join(saver.work, "bin")
        launches = os.path.join(saver.work, "launches.log")
        os.makedirs(bin_folder)
        opener = os.path.join(bin_folder, "xdg-open")
        write(opener, "#!/bin/sh\necho \"$@\" >> '%s'\n" % launches)
        os.chmod(opener, stat.S_IRWXU)
        os.environ["PATH"] = bin_folder + os.pathsep + os.environ["PATH"]
        os.environ["BROWSER"] = opener
        storm = ("<script>"
                 "onload = () => { for (let i = 0; i < 60; i++) window.open('http://127.0.0.1:9/script-' + i);"
                 "  setInterval(() => window.open('http://127.0.0.1:9/timer'), 50);"
                 "  fetch('/report?stormed'); };"
                 "onmousedown = () => { for (let i = 0; i < 20; i++) window.open('http://127.0.0.1:9/click-' + i); };"
                 "</script><div style='height:100vh'></div>")
        write(os.path.join(saver.work, "storm.html"), page("storm", storm))
        # Clicks belong to the page, so that the user can ask for a window.
        settings = dict(BASE_SETTINGS, WebStopPopup=0, MousePress=0, WebInterval=60, WebMaxInterval=60)
        saver.write_settings(settings, web=[saver.server.url("/storm.html")])
        saver.x("xdotool", "mousemove", "640", "400")
        saver.start("/s")
        saver.wait_for_window()
        check(saver.wait_for_requests("/report?stormed", 1, 60), "the storm page did not run")
        time.sleep(3)

        def launched():
            return open(launches).read().split() if os.path.exists(launches) else []
        check(launched() == [], "the page's own script opened windows: %s" % launched()[:5])
        saver.x("xdotool", "click", "1")
        time.sleep(3)
        check(launched() == ["http://127.0.0.1:9/click-0"], "a click opened: %s" % launched()[:5])
        saver.x("xdotool", "click", "1")
        time.sleep(3)
        check(len(launched()) == 1, "more than one window for the page: %s" % launched()[:5])
        check(saver.process.poll() is None, "the show ended: " + saver.stderr())
    print("passed: window_storm")


class UdpListener:
    """Counts the datagrams that arrive on a port of 127.0.0.1."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.count = 0
        self.running = True
        self.thread = threading.Thread(target=self.listen, daemon=True)
        self.thread.start()

    def listen(self):
        while self.running:
            try:
                self.socket.recv(2048)
                self.count += 1
            except socket.timeout:
                pass

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


def stun_datagrams(offline):
    """Datagrams a local page's STUN request sends to 127.0.0.1."""
    listener = UdpListener()
    try:
        with Saver(PROGRAM, BASE_SETTINGS) as saver:
            rtc = ("<script>onload = async () => {"
                   " const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:%d'}]});"
                   " pc.createDataChannel('x');"
                   " await pc.setLocalDescription(await pc.createOffer());"
                   " document.title = 'offered'; };</script>" % listener.port)
            write(os.path.join(saver.folder, "rtc.html"), page("rtc", rtc))
            settings = dict(BASE_SETTINGS, WebOffline=int(offline), WebInterval=60, WebMaxInterval=60)
            saver.write_settings(settings, web=["rtc.html"])
            saver.start("/s")
            saver.wait_for_window()
            time.sleep(10)
            check(saver.process.poll() is None, "the show ended: " + saver.stderr())
    finally:
        listener.close()
    return listener.count


def webrtc_offline():
    online = stun_datagrams(offline=False)
    print("online: %d datagrams" % online)
    check(online > 0, "the fixture sent no STUN request even online")
    offline = stun_datagrams(offline=True)
    print("offline: %d datagrams" % offline)
    check(offline == 0, "offline, WebRTC still sent %d datagrams" % offline)
    print("passed: webrtc_offline")


SCENARIOS = {
    "file_reads": file_reads,
    "javascript_item": javascript_item,
    "hung_while_loading": lambda: hung_page("loading"),
    "hung_after_loading": lambda: hung_page("shown"),
    "window_storm": window_storm,
    "webrtc_offline": webrtc_offline,
}

if SCENARIO not in SCENARIOS:
    fail("no scenario " + SCENARIO)
SCENARIOS[SCENARIO]()
