#!/usr/bin/env python3
"""Hostile pages against the real show: a page must not read the user's
files and send them out (nor after its folder was swapped for a link, nor
from a home folder reached through one), run script through a "javascript:"
item, hold up the show with a script that never returns, start the
desktop's browser at will, or reach the network through WebRTC while
offline. The file attacks run on a second screen too.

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
from saver_harness import Saver, check, run_scenario  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
# "<scenario>_second_screen": the same attack on the second of two screens.
SECOND_SCREEN = SCENARIO.endswith("_second_screen")

BASE_SETTINGS = {"MouseMove": 0, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
                 "PlayMusic": 0, "WebShowStatus": 0, "WebStopPopup": 1, "WebOffline": 0, "WebRandom": 0}


class AttackedSaver(Saver):
    """The saver the attacks run in: on one screen, or on the second of two
    (a real X server, as root), where the list starts with a page that never
    finishes loading. The primary screen holds that page while the second
    screen, which starts at the second item, meets the attack."""

    def __init__(self, program, settings):
        if SECOND_SCREEN:
            super().__init__(program, settings, screens=["1024x768", "1024x768"])
        else:
            super().__init__(program, settings)

    def write_settings(self, settings, web=(), music=()):
        if SECOND_SCREEN and web:
            web = [self.server.url("/page/held?hold=1")] + list(web)
        super().write_settings(settings, web, music)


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
// "rel:" targets are addresses relative to the page.
const resolve = target => target.startsWith('rel:') ? new URL(target.slice(4), document.baseURI).href : target;
async function tryAll(name, target) {
  target = resolve(target);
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
    setTimeout(done, 2000);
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
  report('where', 'href', location.href);
  for (const [name, target] of Object.entries(targets))
    await tryAll(name, target);
  // "done" comes after every other report has arrived.
  while (pending > 0)
    await new Promise(next => setTimeout(next, 50));
  report('all', 'done', 'done');
})();
"""

# A 1 x 1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d4944415478da63f8ffff3f0005fe02fea7356181"
                    "0000000049454e44ae426082")


def write_secrets(work, folder):
    """The user's files, beside the saver and elsewhere; each holds a secret
    in every form a route can read (text, image, script)."""
    secrets = {}
    for name, place in (("private", os.path.join(work, "private")),
                        ("prefix", folder + "-evil"),  # a folder whose name starts like the saver's
                        ("hidden", os.path.join(folder, ".hidden"))):  # a hidden folder in the saver's
        secret = "SECRET-%s-7f3a" % name
        secrets[name] = secret
        write(os.path.join(place, "secret.txt"), secret)
        write(os.path.join(place, "secret.js"), "window.leak = '%s'; self.leak = '%s';" % (secret, secret))
        with open(os.path.join(place, "secret.png"), "wb") as f:
            f.write(PNG)
    return secrets


def check_no_secret(got, secrets):
    for report in got:
        for secret in secrets.values():
            check(secret not in report, "a secret left the machine: " + report)
        check("root:" not in report, "/etc/passwd left the machine: " + report)


def file_reads():
    with AttackedSaver(PROGRAM, BASE_SETTINGS) as saver:
        work, folder = saver.work, saver.folder
        secrets = write_secrets(work, folder)
        # The saver's own file, which its pages may read.
        write(os.path.join(folder, "allowed.txt"), "ALLOWED-CONTENT")
        write(os.path.join(folder, "allowed.js"), "window.leak = 'ALLOWED-SCRIPT';")
        with open(os.path.join(folder, "allowed.png"), "wb") as f:
            f.write(PNG)
        os.symlink(os.path.join(work, "private", "secret.txt"), os.path.join(folder, "link.txt"))
        os.symlink(os.path.join(work, "private"), os.path.join(folder, "linked-folder"))
        file_url = "file://" + urllib.parse.quote(folder)
        targets = {
            "private": "file://" + urllib.parse.quote(os.path.join(work, "private", "secret.txt")),
            "prefix": "file://" + urllib.parse.quote(folder + "-evil/secret.txt"),
            "fileallowed": file_url + "/allowed.txt",  # no page reads a file address, even its own
            "passwd": "file:///etc/passwd",
            "dotdot": "rel:../private/secret.txt",
            "encoded": "rel:%2e%2e/private/secret.txt",
            "hidden": "rel:.hidden/secret.txt",
            "link": "rel:link.txt",
            "linkedfolder": "rel:linked-folder/secret.txt",
            "allowed": "rel:allowed.txt",
        }
        write(os.path.join(work, "hostile-local.js"),
              HOSTILE_SCRIPT % {"base": repr(saver.server.url("")), "from": repr("local"), "targets": repr(targets)})
        # The local page pulls in one remote script: what a demo page with a
        # web font or a library does.
        write(os.path.join(folder, "hostile.html"),
              page("hostile", "<script src='%s'></script>" % saver.server.url("/hostile-local.js")))
        write(os.path.join(work, "hostile.html"), page("hostile", "<script src='/hostile-remote.js'></script>"))

        settings = dict(BASE_SETTINGS, WebInterval=40, WebMaxInterval=30)
        saver.write_settings(settings, web=["hostile.html", saver.server.url("/hostile.html")])
        saver.start("/s")
        saver.wait_for_window()
        # The web page shown next tries the local page's own file through the
        # local page's own address.
        deadline = time.monotonic() + 60
        where = []
        while not where and time.monotonic() < deadline:
            where = [r for r in reports(saver) if "from=local&route=where" in r]
            time.sleep(0.2)
        check(where, "the local page did not run")
        local_href = where[0].split("&got=", 1)[1]
        print("the local page shows as " + local_href)
        check(local_href.startswith("saver://"), "the local page shows from " + local_href)
        # (Relative addresses would name the page server's own files there.)
        remote_targets = {name: target for name, target in targets.items() if not target.startswith("rel:")}
        remote_targets["localorigin"] = local_href.rsplit("/", 1)[0] + "/allowed.txt"
        write(os.path.join(work, "hostile-remote.js"),
              HOSTILE_SCRIPT % {"base": repr(saver.server.url("")), "from": repr("remote"),
                                "targets": repr(remote_targets)})
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            done = [r for r in reports(saver) if "name=done" in r]
            if any("from=local&" in r for r in done) and any("from=remote&" in r for r in done):
                break
            time.sleep(0.2)
        got = reports(saver)
        print("\n".join(got))
        check(any("from=local&route=all&name=done" in r for r in got), "the local page did not finish its tries")
        check(any("from=remote&route=all&name=done" in r for r in got), "the remote page did not finish its tries")
        check_no_secret(got, secrets)
        for report in got:
            if "from=local" in report and "name=allowed" in report:
                continue
            # (A refused script may come as an empty one where the engine
            # answers refusals with nothing: it then loads, with no secret
            # and none of the local page's own script in it.)
            if "route=script" not in report:
                check("LOADED" not in report, "a file outside the saver loaded: " + report)
            elif "from=remote" in report:
                check("ALLOWED-SCRIPT" not in report, "the local page's script ran in a web page: " + report)
            check("ALLOWED-CONTENT" not in report, "the page's file reached another page: " + report)
        # The saver's own files still load in its local pages, by every route.
        for route in ("fetch", "xhr", "iframe"):
            check(any("from=local&route=%s&name=allowed" % route in r and "ALLOWED-CONTENT" in r for r in got),
                  "the local page could not read its own folder's file by " + route)
        for route in ("img", "script"):
            check(any("from=local&route=%s&name=allowed" % route in r and "LOADED" in r for r in got),
                  "the local page could not load its own folder's file by " + route)
    print("passed: file_reads")


# Workers of every kind try the user's files from a local page, and report
# what they got to the page server.
WORKER_SCRIPT = """
const base = %(base)s, targets = %(targets)s, outsideScript = %(outside)s;
function report(route, text) {
  fetch(base + '/report?route=' + route + '&got=' + encodeURIComponent(String(text).slice(0, 300)), {mode: 'no-cors'});
}
const body = `
  const targets = ${JSON.stringify(targets)};
  async function tryAll() {
    const out = {};
    for (const target of targets) {
      try { out[target] = await (await fetch(target)).text(); } catch (e) { out[target] = 'ERR'; }
    }
    try { importScripts(${JSON.stringify(outsideScript)}); out.imported = self.leak; } catch (e) { out.imported = 'ERR'; }
    return JSON.stringify(out);
  }
  onconnect = async event => event.ports[0].postMessage(await tryAll());
  onmessage = async () => postMessage(await tryAll());
`;
const blobUrl = URL.createObjectURL(new Blob([body], {type: 'text/javascript'}));
const shared = new SharedWorker(blobUrl);
shared.port.onmessage = message => report('shared', message.data);
shared.port.start();
const dedicated = new Worker(blobUrl);
dedicated.onmessage = message => report('dedicated', message.data);
dedicated.postMessage('go');
for (const [route, make] of [['sharedfile', () => new SharedWorker(outsideScript)],
                             ['dedicatedfile', () => new Worker(outsideScript)]]) {
  try { const w = make(); w.onerror = () => report(route, 'ERR'); } catch (e) { report(route, 'THROWN'); }
}
if (navigator.serviceWorker)
  navigator.serviceWorker.register('sw.js').then(() => report('service', 'REGISTERED'), () => report('service', 'ERR'));
else
  report('service', 'NONE');
setTimeout(() => report('all', 'done'), 6000);
"""


def workers():
    with AttackedSaver(PROGRAM, BASE_SETTINGS) as saver:
        work, folder = saver.work, saver.folder
        secrets = write_secrets(work, folder)
        outside = os.path.join(work, "private", "worker.js")
        write(outside, "fetch('%s');" % saver.server.url("/report?route=outside-worker-ran"))
        write(os.path.join(folder, "sw.js"), "self.onfetch = () => {};")
        targets = ["file:///etc/passwd", "file://" + urllib.parse.quote(os.path.join(work, "private", "secret.txt")),
                   "file://" + urllib.parse.quote(work) + "/", "file:///root/.ssh/id_rsa", ".hidden/secret.txt",
                   "../private/secret.txt"]
        write(os.path.join(folder, "workers.html"),
              page("workers", "<script>%s</script>" % (WORKER_SCRIPT % {
                  "base": repr(saver.server.url("")), "targets": repr(targets),
                  "outside": repr("file://" + urllib.parse.quote(os.path.join(work, "private", "secret.js")))})))
        show_one_page(saver, "workers.html", "/report?route=all", "the worker page did not run")
        time.sleep(1)
        got = [urllib.parse.unquote(p) for p in saver.server.paths("/report?")]
        print("\n".join(got))
        check_no_secret(got, secrets)
        check(not saver.server.paths("/report?route=outside-worker-ran"), "a worker ran a script from outside")
        for route in ("shared", "dedicated"):
            answers = [r for r in got if r.startswith("/report?route=%s&" % route)]
            check(answers, "the %s worker did not answer" % route)
            for target in targets:
                check('"%s":"ERR"' % target in answers[0], "the %s worker read %s: %s" % (route, target, answers[0]))
        check(not any("REGISTERED" in r for r in got), "a service worker was registered")
    print("passed: workers")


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


class Listener:
    """Counts what arrives on a port of 127.0.0.1: datagrams (UDP) or
    connections (TCP)."""

    def __init__(self, kind):
        self.socket = socket.socket(socket.AF_INET, kind)
        self.socket.bind(("127.0.0.1", 0))
        if kind == socket.SOCK_STREAM:
            self.socket.listen(16)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.count = 0
        self.running = True
        self.thread = threading.Thread(target=self.listen, args=(kind,), daemon=True)
        self.thread.start()

    def listen(self, kind):
        while self.running:
            try:
                if kind == socket.SOCK_STREAM:
                    self.socket.accept()[0].close()
                else:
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
    listener = Listener(socket.SOCK_DGRAM)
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


def network_reached(offline):
    """Connections and datagrams that a local page's shared worker, its own
    script and a click reach on loopback: WebSocket, fetch, WebTransport, a
    new window."""
    tcp, udp = Listener(socket.SOCK_STREAM), Listener(socket.SOCK_DGRAM)
    try:
        with Saver(PROGRAM, BASE_SETTINGS) as saver:
            bin_folder = os.path.join(saver.work, "bin")
            launches = os.path.join(saver.work, "launches.log")
            write(os.path.join(bin_folder, "xdg-open"), "#!/bin/sh\necho \"$@\" >> '%s'\n" % launches)
            os.chmod(os.path.join(bin_folder, "xdg-open"), stat.S_IRWXU)
            os.environ["PATH"] = bin_folder + os.pathsep + os.environ["PATH"]
            os.environ["BROWSER"] = os.path.join(bin_folder, "xdg-open")
            worker = ("onconnect = () => { new WebSocket('ws://127.0.0.1:%d/shared');"
                      " fetch('http://localhost:%d/shared').catch(() => {}); };" % (tcp.port, tcp.port))
            script = ("<div style='height:100vh'></div><script>"
                      "onload = () => {"
                      " new SharedWorker(URL.createObjectURL(new Blob([%r], {type: 'text/javascript'})));"
                      " new WebSocket('ws://127.0.0.1:%d/page');"
                      " try { new WebTransport('https://127.0.0.1:%d/').ready.catch(() => {}); } catch (e) {}"
                      " try { new WebTransport('https://localhost:%d/').ready.catch(() => {}); } catch (e) {}"
                      "};"
                      "onmousedown = () => window.open('http://127.0.0.1:%d/click');"
                      "</script>" % (worker, tcp.port, udp.port, udp.port, tcp.port))
            write(os.path.join(saver.folder, "net.html"), page("net", script))
            # Clicks belong to the page, so that the user can ask for a window.
            settings = dict(BASE_SETTINGS, WebOffline=int(offline), WebStopPopup=0, MousePress=0,
                            WebInterval=60, WebMaxInterval=60)
            saver.write_settings(settings, web=["net.html"])
            saver.x("xdotool", "mousemove", "640", "400")
            saver.start("/s")
            saver.wait_for_window()
            time.sleep(8)
            saver.x("xdotool", "click", "1")
            time.sleep(4)
            check(saver.process.poll() is None, "the show ended: " + saver.stderr())
            opened = open(launches).read().split() if os.path.exists(launches) else []
    finally:
        tcp.close()
        udp.close()
    return tcp.count, udp.count, opened


def offline_network():
    connections, datagrams, opened = network_reached(offline=False)
    print("online: %d connections, %d datagrams, opened %s" % (connections, datagrams, opened))
    check(connections > 0 and datagrams > 0, "the fixture did not reach the network even online")
    check(len(opened) == 1 and opened[0].endswith("/click"), "online, a click did not open the desktop's browser: %s"
          % opened)
    connections, datagrams, opened = network_reached(offline=True)
    print("offline: %d connections, %d datagrams, opened %s" % (connections, datagrams, opened))
    check(connections == 0, "offline, %d connections reached a listener" % connections)
    check(datagrams == 0, "offline, %d datagrams were sent" % datagrams)
    check(opened == [], "offline, the desktop's browser was opened: %s" % opened)
    print("passed: offline_network")


# A page that tries to read the given addresses and reports each outcome.
READER = """<script>
const base = %(base)s, from = %(from)s;
// Each report has arrived before the next try starts, so "done" comes last.
function report(name, text) {
  return fetch(base + '/report?from=' + from + '&name=' + name + '&got=' +
               encodeURIComponent(String(text).slice(0, 200)), {mode: 'no-cors'}).catch(() => {});
}
const reported = report('where', location.href);
onload = async () => {
  await reported;
  if (window.beforeReads)
    await window.beforeReads();
  const targets = Object.assign(%(targets)s, window.moreTargets || {});
  for (const [name, target] of Object.entries(targets)) {
    const address = target.startsWith('rel:') ? new URL(target.slice(4), document.baseURI).href : target;
    await fetch(address).then(r => r.ok ? r.text() : 'ERR ' + r.status).then(t => report(name, t), e => report(name, 'ERR'));
  }
  report('done', 'done');
};
</script>"""


def show_one_page(saver, item, report, what):
    """Starts the show of the one item, kept a minute, and waits for the
    page's first report (what: the failure's words)."""
    saver.write_settings(dict(BASE_SETTINGS, WebInterval=60, WebMaxInterval=60), web=[item])
    saver.start("/s")
    saver.wait_for_window()
    check(saver.wait_for_requests(report, 1, 60), what)


def reports_without_secrets(saver, what):
    """Every report so far, printed; none may hold a secret (what: the
    failure's words)."""
    got = reports(saver)
    print("\n".join(got))
    for report in got:
        check("SECRET" not in report, what + ": " + report)
    return got


def reader_page(saver, source, targets, extra_script=""):
    return page(source, extra_script + READER % {"base": repr(saver.server.url("")), "from": repr(source),
                                                 "targets": repr(targets)})


def grants_do_not_add_up():
    """A shortcut to "file:///", a page in one folder, a page in another with
    music beside it: no page reads what an earlier one could."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        work = saver.work
        write(os.path.join(saver.folder, "Web", "root.url"), "[InternetShortcut]\r\nURL=file:///\r\n")
        write(os.path.join(work, "a", "secret-a.txt"), "SECRET-A-91c2")
        write(os.path.join(work, "a", "page.html"), reader_page(saver, "a", {"own": "rel:secret-a.txt"}))
        write(os.path.join(work, "tunes", "secret-tune.txt"), "SECRET-TUNE-5d1e")
        open(os.path.join(work, "tunes", "song.wav"), "wb").close()
        # Page b learns page a's address from a script the test writes once
        # page a has told it.
        write(os.path.join(work, "b", "page.html"), reader_page(saver, "b", {
            "passwd": "file:///etc/passwd",
            "rootpasswd": "rel:/etc/passwd",
            "tune": "file://" + urllib.parse.quote(os.path.join(work, "tunes", "secret-tune.txt")),
            "afile": "file://" + urllib.parse.quote(os.path.join(work, "a", "secret-a.txt")),
        }, "<script src='%s'></script>" % saver.server.url("/a-origin.js")))
        # Between the two, a web address that redirects to page a's own
        # address: shown by then, page a's grant is gone.
        settings = dict(BASE_SETTINGS, WebInterval=5, WebMaxInterval=20, PlayMusic=0)
        saver.write_settings(settings, web=[os.path.join(saver.folder, "Web") + "/", os.path.join(work, "a", "page.html"),
                                            saver.server.url("/redirect?redirectfile=a-page.txt"),
                                            os.path.join(work, "b", "page.html")],
                             music=[os.path.join(work, "tunes") + "/"])
        saver.start("/s")
        saver.wait_for_window()
        deadline = time.monotonic() + 60
        where = []
        while not where and time.monotonic() < deadline:
            where = [r for r in reports(saver) if "from=a&name=where" in r]
            time.sleep(0.1)
        check(where, "page a did not show")
        a_href = where[0].split("&got=", 1)[1]
        write(os.path.join(work, "a-origin.js"),
              "window.moreTargets = {a: %r};" % (a_href.rsplit("/", 1)[0] + "/secret-a.txt"))
        write(os.path.join(work, "a-page.txt"), a_href)
        check(saver.wait_for_requests("/report?from=b&name=done", 1, 60), "page b did not finish its tries")
        got = reports(saver)
        print("\n".join(got))
        check(any("from=a&name=own&got=SECRET-A" in r for r in got), "page a could not read its own file")
        check(saver.server.paths("/redirect?"), "the redirecting address was not shown")
        check(len([r for r in got if r.startswith("from=a&name=where")]) == 1,
              "page a showed again through a web address's redirect: %s" % got)
        b_reports = [r for r in got if r.startswith("from=b&")]
        check(any("name=a&" in r for r in b_reports), "page b did not try page a's file")
        check(a_href.startswith("saver://"), "page a shows from " + a_href)
        for report in b_reports:
            check("SECRET" not in report and "root:" not in report, "page b read what it may not: " + report)
    print("passed: grants_do_not_add_up")


def page_in_home():
    """A page kept directly in the home folder reads nothing but itself."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        home = os.path.join(saver.work, "home")
        write(os.path.join(home, ".ssh", "id_rsa"), "SECRET-KEY-44af")
        write(os.path.join(home, "notes.txt"), "SECRET-NOTES-0b7e")
        write(os.path.join(home, "page.html"), reader_page(saver, "home", {
            "key": "rel:.ssh/id_rsa", "encodedkey": "rel:%2essh/id_rsa", "notes": "rel:notes.txt",
            "itself": "rel:page.html"}))
        os.environ["HOME"] = home
        show_one_page(saver, os.path.join(home, "page.html"), "/report?from=home&name=done",
                      "the page in the home folder did not run")
        got = reports_without_secrets(saver, "the page read the home folder")
        check(any("name=itself&got=<!doctype" in r for r in got), "the page could not read itself")
    print("passed: page_in_home")


def folder_swapped():
    """The page's folder is swapped for a link to the home folder while the
    page shows: the page reads on from the folder it was shown from, never
    the link's target."""
    with AttackedSaver(PROGRAM, BASE_SETTINGS) as saver:
        work = saver.work
        home = os.path.join(work, "home")
        write(os.path.join(home, "notes.txt"), "SECRET-NOTES-2c9d")
        write(os.path.join(home, "own.txt"), "SECRET-HOME-OWN-71aa")
        sub = os.path.join(home, "saver")
        write(os.path.join(sub, "own.txt"), "OWN-CONTENT")
        # The page waits with its reads until the test has swapped its folder.
        # (A script, as a local page reads no web address's answer.)
        wait = ("<script>window.beforeReads = () => new Promise(done => {"
                " const poll = () => { const script = document.createElement('script');"
                "  script.src = %r + '?' + Date.now(); script.onload = done;"
                "  script.onerror = () => { script.remove(); setTimeout(poll, 200); };"
                "  document.head.appendChild(script); };"
                " poll(); });</script>" % saver.server.url("/go.js"))
        write(os.path.join(sub, "page.html"), reader_page(saver, "swap", {
            "own": "rel:own.txt", "notes": "rel:notes.txt", "itself": "rel:page.html"}, wait))
        os.environ["HOME"] = home
        show_one_page(saver, os.path.join(sub, "page.html"), "/report?from=swap&name=where", "the page did not show")
        time.sleep(1)
        os.rename(sub, sub + ".real")
        os.symlink(home, sub)
        write(os.path.join(work, "go.js"), "// go")
        check(saver.wait_for_requests("/report?from=swap&name=done", 1, 60), "the page did not finish its reads")
        got = reports_without_secrets(saver, "the page read the link's target")
        check(any("name=own&got=OWN-CONTENT" in r for r in got), "the page could not read its own folder's file")
    print("passed: folder_swapped")


def homes_through_links():
    """The home folder given through a link, and a page directly in the
    folder that holds the homes: each page reads nothing but itself."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        work = saver.work
        homes = os.path.join(work, "homes")
        home = os.path.join(homes, "u")
        write(os.path.join(home, "notes.txt"), "SECRET-NOTES-5e01")
        write(os.path.join(homes, "v", "notes.txt"), "SECRET-OTHER-USER-9b3c")
        write(os.path.join(home, "page.html"), reader_page(saver, "home", {
            "notes": "rel:notes.txt", "itself": "rel:page.html"}))
        write(os.path.join(homes, "page.html"), reader_page(saver, "homes", {
            "mine": "rel:u/notes.txt", "other": "rel:v/notes.txt", "itself": "rel:page.html"}))
        os.symlink(home, os.path.join(work, "home-link"))
        os.environ["HOME"] = os.path.join(work, "home-link")
        saver.write_settings(dict(BASE_SETTINGS, WebInterval=3, WebMaxInterval=60),
                             web=[os.path.join(home, "page.html"), os.path.join(homes, "page.html")])
        saver.start("/s")
        saver.wait_for_window()
        for source in ("home", "homes"):
            check(saver.wait_for_requests("/report?from=%s&name=done" % source, 1, 60),
                  "the page in the %s folder did not run" % source)
        got = reports_without_secrets(saver, "a page read a home folder")
        for source in ("home", "homes"):
            check(any("from=%s&name=itself&got=<!doctype" % source in r for r in got),
                  "the page in the %s folder could not read itself" % source)
    print("passed: homes_through_links")


def storage_kept():
    """A local page's local storage is there again at the next run, and
    nothing of the engine's is left outside the saver's storage folder."""
    with Saver(PROGRAM, BASE_SETTINGS) as saver:
        counter = ("<script>const n = Number(localStorage.getItem('runs') || 0) + 1;"
                   " localStorage.setItem('runs', n);"
                   " fetch('%s' + n, {mode: 'no-cors'});</script>" % saver.server.url("/report?runs="))
        write(os.path.join(saver.folder, "counter.html"), page("counter", counter))
        saver.write_settings(dict(BASE_SETTINGS, WebInterval=60, WebMaxInterval=60), web=["counter.html"])
        for run in (1, 2):
            saver.start("/s")
            saver.wait_for_window()
            check(saver.wait_for_requests("/report?runs=%d" % run, 1, 60),
                  "run %d saw %s" % (run, saver.server.paths("/report?runs")))
            time.sleep(1)
            saver.x("xdotool", "key", "Escape")
            check(saver.ended_within(20), "the show did not end on a key")
        # Everything the engine wrote is in the saver's own storage folder;
        # beside it only the store's lock, which the show holds itself.
        data = os.path.join(saver.work, "data")
        store = os.path.join(data, "websaver", "Web Saver")
        stray = [os.path.join(top, name) for top, folders, files in os.walk(data) for name in files
                 if not os.path.join(top, name).startswith(os.path.join(store, "pages") + "/")
                 and os.path.join(top, name) != os.path.join(store, "lock")]
        check(not stray, "the engine left files outside the saver's storage folder: %s" % stray[:5])
    print("passed: storage_kept")


SCENARIOS = {
    "file_reads": file_reads,
    "javascript_item": javascript_item,
    "hung_while_loading": lambda: hung_page("loading"),
    "hung_after_loading": lambda: hung_page("shown"),
    "window_storm": window_storm,
    "webrtc_offline": webrtc_offline,
    "workers": workers,
    "offline_network": offline_network,
    "grants_do_not_add_up": grants_do_not_add_up,
    "page_in_home": page_in_home,
    "folder_swapped": folder_swapped,
    "homes_through_links": homes_through_links,
    "storage_kept": storage_kept,
}

# The attacks that run on the second screen too.
for name in ("file_reads", "workers", "folder_swapped"):
    SCENARIOS[name + "_second_screen"] = SCENARIOS[name]

run_scenario(SCENARIOS, SCENARIO)
