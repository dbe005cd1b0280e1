#!/usr/bin/env python3
"""The show in namespaces of its own (as root; skipped where they cannot be
made):

- offline_sends_no_packet: in a network namespace whose only way out is a
  dummy interface (an address, a default route through it, multicast on),
  nothing at all goes out by it while a page, its frame and its worker try
  WebRTC (with and without ICE servers at public-looking addresses and by
  name, candidates of a peer elsewhere by address and by ".local" name) and
  the web, and the page still shows. The same page online sends packets
  there: the count would see them.
- home_through_bind_mount: in a mount namespace, the home folder and the
  folder of homes reached through bind mounts give a page in them nothing
  but the page itself.

Usage: namespaces_test.py <program> <scenario>
"""
import os
import shutil
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_session import Skip  # noqa: E402
from saver_harness import Saver, ScreenPixels, check, fail, run_scenario, wait_until  # noqa: E402

PROGRAM, SCENARIO = sys.argv[1], sys.argv[2]
# Set in the run that is already in its namespace.
IN_NAMESPACE = "WEBSAVER_TEST_NAMESPACE"

SETTINGS = {"MouseMove": 0, "MousePress": 1, "KeyboardPress": 1, "ShowCursor": 0, "OnlyEscKeyExit": 0,
            "PlayMusic": 0, "WebShowStatus": 0, "WebStopPopup": 1, "WebOffline": 0, "WebRandom": 0,
            "WebInterval": 60, "WebMaxInterval": 60}


def enter_namespace(option):
    """Runs this scenario again in a namespace of its own (option: unshare's
    "--net" or "--mount"), which ends with this process; returns in that
    run."""
    if os.environ.get(IN_NAMESPACE) == option:
        return
    if os.geteuid() != 0:
        raise Skip("making a namespace (unshare %s) needs root here" % option)
    if not shutil.which("unshare"):
        raise Skip("no unshare (util-linux) on this machine")
    probe = subprocess.run(["unshare", option, "true"], capture_output=True, text=True, timeout=20)
    if probe.returncode != 0:
        raise Skip("no namespace can be made here (unshare %s): %s" % (option, probe.stderr.strip()))
    sys.stdout.flush()
    os.environ[IN_NAMESPACE] = option
    os.execvp("unshare", ["unshare", option, "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# --- offline ---------------------------------------------------------------

INTERFACE, PEER = "websaver0", "websaver1"
# Documentation addresses (RFC 5737): the namespace's own address, its
# gateway, and the servers and peer that the pages try. Nothing is there,
# and nothing sent to them leaves the namespace: the dummy (or the other
# end of the pair standing in for it) drops it.
OWN_ADDRESS, GATEWAY = "192.0.2.2/24", "192.0.2.1"

# Shared by the page and its frame: pairs of peer connections that connect
# to each other, with no ICE server and with STUN and TURN servers at a
# public-looking address and by name, plus candidates of a peer elsewhere
# (over UDP and TCP, by address and by ".local" name); each gathers its
# candidates (or gives up after 6 s), and the connections are kept open.
RTC_SCRIPT = """
const iceServerSets = [
  [],
  [{urls: ['stun:198.51.100.7:3478', 'stun:stun.example.net:3478']},
   {urls: ['turn:198.51.100.7:3478?transport=udp', 'turn:198.51.100.7:3478?transport=tcp',
           'turns:turn.example.net:5349'], username: 'user', credential: 'secret'}],
];
const gathered = pc => new Promise(done => {
  if (pc.iceGatheringState === 'complete') return done();
  pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && done());
  setTimeout(done, 6000);
});
async function connectPair(iceServers) {
  const a = new RTCPeerConnection({iceServers}), b = new RTCPeerConnection({iceServers});
  a.onicecandidate = e => e.candidate && b.addIceCandidate(e.candidate).catch(() => {});
  b.onicecandidate = e => e.candidate && a.addIceCandidate(e.candidate).catch(() => {});
  a.createDataChannel('data');
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  const mid = a.localDescription.sdp.match(/a=mid:(\\S+)/)[1];
  for (const candidate of ['udp 2122260223 198.51.100.9 54321 typ host',
                           'udp 2122260223 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9.local 54321 typ host',
                           'tcp 1518280447 198.51.100.9 443 typ host tcptype passive'])
    await a.addIceCandidate({candidate: 'candidate:9 1 ' + candidate, sdpMid: mid}).catch(() => {});
  await Promise.all([gathered(a), gathered(b)]);
  return [a, b];
}
window.kept = [];
window.rtcDone = (async () => {
  for (const servers of iceServerSets) {
    try { window.kept.push(...await connectPair(servers)); } catch (e) {}
  }
})();
"""

WORKER_SCRIPT = """
const tries = [
  () => fetch('http://198.51.100.7/worker'), () => fetch('https://www.example.net/worker'),
  () => new Promise(done => { const s = new WebSocket('ws://198.51.100.7/worker'); s.onerror = s.onopen = done; }),
];
Promise.all(tries.map(t => { try { return t().catch(() => {}); } catch (e) {} }))
  .then(() => postMessage('done'));
setTimeout(() => postMessage('done'), 8000);
"""

FRAME_PAGE = "<!doctype html><html><body><script src='rtc.js'></script><script>" \
             "rtcDone.then(() => parent.postMessage('frame done', '*'));</script></body></html>"

# Black while it tries, green once the page, its frame and its worker are
# done (or after 25 s).
MAIN_PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>rtc</title></head>
<body style='margin:0;background:#000;height:100vh'>
<script src='rtc.js'></script>
<script>
const frameDone = new Promise(done => addEventListener('message', e => e.data === 'frame done' && done()));
const workerDone = new Promise(done => { const w = new Worker('worker.js'); w.onmessage = done; });
const frame = document.createElement('iframe');
frame.src = 'frame.html';
frame.style.cssText = 'width:1px;height:1px;border:0;position:absolute';
document.body.appendChild(frame);
Promise.race([Promise.all([rtcDone, frameDone, workerDone]), new Promise(done => setTimeout(done, 25000))])
  .then(() => { document.body.style.background = 'rgb(0,200,0)'; });
</script></body></html>"""

GREEN = (0, 200, 0)


def ip(*arguments, must=True):
    result = subprocess.run(["ip"] + list(arguments), capture_output=True, text=True, timeout=20)
    if must and result.returncode != 0:
        fail("ip %s failed: %s" % (" ".join(arguments), result.stderr.strip()))
    return result.returncode == 0


def make_way_out():
    """Loopback up, and a dummy interface with an address and the default
    route through it, taking multicast; no IPv6 on it, so that the kernel's
    own neighbour and router messages do not count. Where the kernel has no
    dummy interfaces (a virtual machine's own kernel may not), one end of a
    pair of virtual Ethernet interfaces stands in: its other end, in the
    namespace too and with no address, takes what it sends and answers
    nothing."""
    if not shutil.which("ip"):
        raise Skip("no ip (iproute2) on this machine")
    ip("link", "set", "lo", "up")
    with open("/proc/sys/net/ipv6/conf/default/disable_ipv6", "w") as f:
        f.write("1")
    if not ip("link", "add", INTERFACE, "type", "dummy", must=False):
        ip("link", "add", INTERFACE, "type", "veth", "peer", "name", PEER)
        ip("link", "set", PEER, "up")
    ip("link", "set", INTERFACE, "multicast", "on")
    ip("address", "add", OWN_ADDRESS, "dev", INTERFACE)
    ip("link", "set", INTERFACE, "up")
    ip("route", "add", "default", "via", GATEWAY)


def packets_sent():
    """The interface's transmit count, from this namespace's own list (the
    /sys mounted here shows the first namespace's interfaces)."""
    with open("/proc/net/dev") as f:
        for line in f:
            name, _, counts = line.partition(":")
            if name.strip() == INTERFACE:
                return int(counts.split()[9])  # 8 receive counts, then bytes and packets sent
    fail("no %s in /proc/net/dev" % INTERFACE)


def packets_while_the_page_tries(offline):
    """Packets sent by the dummy interface during a show of the WebRTC page
    (offline or not), once the page says it is done, and 3 s more."""
    with Saver(PROGRAM, SETTINGS) as saver:
        for name, text in (("rtc.html", MAIN_PAGE), ("frame.html", FRAME_PAGE), ("rtc.js", RTC_SCRIPT),
                           ("worker.js", WORKER_SCRIPT)):
            write(os.path.join(saver.folder, name), text)
        saver.write_settings(dict(SETTINGS, WebOffline=int(offline)), web=["rtc.html"])
        before = packets_sent()
        saver.start("/s")
        saver.wait_for_window()
        pixels = ScreenPixels(saver.display.name)
        try:
            shown = wait_until(lambda: pixels.share(0, 0, 1280, 800, GREEN) > 0.9, 60, interval=0.5)
        finally:
            pixels.close()
        check(shown, "the WebRTC page did not show that it was done within 60 s (offline=%s): %s"
              % (offline, saver.stderr()[-2000:]))
        time.sleep(3)
        check(saver.process.poll() is None, "the show ended: " + saver.stderr()[-2000:])
        return packets_sent() - before


def offline_sends_no_packet():
    enter_namespace("--net")
    make_way_out()
    time.sleep(1)
    check(packets_sent() == 0, "the dummy interface sent %d packets before the show" % packets_sent())
    # Offline first: the kernel goes on with what an online run left (its
    # neighbour look-ups, its group leaves) for seconds after the run.
    offline = packets_while_the_page_tries(offline=True)
    print("offline: %d packets out by %s" % (offline, INTERFACE))
    check(offline == 0, "offline, %d packets went out by %s" % (offline, INTERFACE))
    online = packets_while_the_page_tries(offline=False)
    print("online: %d packets out by %s" % (online, INTERFACE))
    check(online > 0, "online, the page sent nothing by %s: the count would see nothing" % INTERFACE)


# --- homes through bind mounts -------------------------------------------

# Reads each target and reports what it got to the page server (online, on
# loopback); "done" comes last.
READER = """<!doctype html><html><head><meta charset='utf-8'><title>%(source)s</title></head>
<body style='background:#000'><script>
const base = %(base)r, source = %(source)r, targets = %(targets)s;
const report = (name, text) => fetch(base + '/report?from=' + source + '&name=' + name + '&got=' +
                                     encodeURIComponent(String(text).slice(0, 200)), {mode: 'no-cors'}).catch(() => {});
onload = async () => {
  for (const [name, target] of Object.entries(targets))
    await fetch(target).then(r => r.ok ? r.text() : 'ERR ' + r.status)
                       .then(t => report(name, t), () => report(name, 'ERR'));
  report('done', 'done');
};
</script></body></html>"""


def bind(folder, alias):
    os.makedirs(alias)
    result = subprocess.run(["mount", "--bind", folder, alias], capture_output=True, text=True, timeout=20)
    if result.returncode != 0:
        raise Skip("no bind mount can be made here: " + result.stderr.strip())


def home_through_bind_mount():
    enter_namespace("--mount")
    with Saver(PROGRAM, SETTINGS) as saver:
        work = saver.work
        homes = os.path.join(work, "homes")
        home = os.path.join(homes, "u")
        write(os.path.join(home, "Documents", "letter.txt"), "SECRET-LETTER-3d0a")
        write(os.path.join(home, "notes.txt"), "SECRET-NOTES-81f2")
        write(os.path.join(homes, "v", "notes.txt"), "SECRET-OTHER-USER-c44e")
        base = saver.server.url("")
        write(os.path.join(home, "page.html"), READER % {
            "base": base, "source": "home",
            "targets": {"letter": "Documents/letter.txt", "notes": "notes.txt", "itself": "page.html"}})
        write(os.path.join(homes, "page.html"), READER % {
            "base": base, "source": "homes",
            "targets": {"mine": "u/notes.txt", "other": "v/notes.txt", "itself": "page.html"}})
        home_alias, homes_alias = os.path.join(work, "x"), os.path.join(work, "y")
        bind(home, home_alias)
        bind(homes, homes_alias)
        os.environ["HOME"] = home
        try:
            saver.write_settings(dict(SETTINGS, WebInterval=3),
                                 web=[os.path.join(home_alias, "page.html"), os.path.join(homes_alias, "page.html")])
            saver.start("/s")
            saver.wait_for_window()
            for source in ("home", "homes"):
                check(saver.wait_for_requests("/report?from=%s&name=done" % source, 1, 60),
                      "the page in the bind-mounted %s folder did not finish its reads" % source)
            got = [urllib.parse.unquote(path[len("/report?"):]) for path in saver.server.paths("/report?")]
            print("\n".join(got))
            for report in got:
                check("SECRET" not in report, "a page read through a bind mount: " + report)
            for source in ("home", "homes"):
                check(any("from=%s&name=itself&got=<!doctype" % source in r for r in got),
                      "the page in the bind-mounted %s folder could not read itself" % source)
        finally:
            for alias in (home_alias, homes_alias):
                subprocess.run(["umount", "--lazy", alias], capture_output=True, timeout=20)


run_scenario({"offline_sends_no_packet": offline_sends_no_packet,
              "home_through_bind_mount": home_through_bind_mount}, SCENARIO)
