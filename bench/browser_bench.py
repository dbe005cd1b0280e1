#!/usr/bin/env python3
"""The browser host against Debian's Chromium in kiosk mode, in one run.

Both show the demo's three pages (clock, drawings, reading), served from
127.0.0.1 with a few lines added at their end: once a page has loaded and
painted two frames it sets its title to "painted-<n>", tells the page server
(GET /report?<run>-<n>) on every 25th page, and, for Chromium's page
cycle, goes on to the next page itself. The page server logs each request
with the same monotonic clock as this script, so "first paint" is the time
from starting the process to its first page's report. Memory is the sum of
PSS (/proc/<pid>/smaps_rollup) over the process tree; CPU is the sum of
utime + stime (with the children's) over the tree.

Besides the browser host ("websaver", the show's TEmbeddedWB through the
driver) it measures a bare Qt WebEngine viewer ("viewer": a QWebEngineView
in a frameless full-screen window, through the same driver) where the frame
path is in question, and the real show (the program started with /s, its
page timer running) where the show's own timers count.

Parts, in this order (BENCH_PARTS, a comma-separated subset):
  paint    first paint, five runs each, alternating;
  cache    first paint of a page with 50 resources, each answered after a
           delay by a server that works on a few requests at a time
           (tests/support/cacheable_site.py): the real show's first show
           (an empty store and cache) against its second (a warm disk
           cache), and the same for Chromium with a persistent profile
           (--user-data-dir), BENCH_RUNS times each, alternating;
  animate  CPU while a page animates (bench/pages/canvas.html, a full-screen
           canvas redrawn every frame, and the demo clock), and the frames
           per second the page was given, alternating the sides;
  static   CPU and memory while the static page (reading) shows: the host,
           the real show and Chromium, BENCH_RUNS times each, alternating;
           and the wake-ups per second of each process's threads (their
           voluntary context switches), which a loaded machine hardly
           changes, unlike the CPU figures at this size;
  cycle    page changes round the demo pages;
  music    the real show playing three tones (MP3, WAV, MP3), recorded from
           the null sink's monitor, BENCH_RUNS times: sound after the start
           (the median), gaps, lengths.

Usage: browser_bench.py <driver> <page server> <demo folder> [<program>]
(<program> is the show, build/websaver, for the real show's parts.)
BENCH_SITE_DELAY (ms, 100) and BENCH_SITE_WORKERS (6): the cache part's
server's delay for each answer and the answers it works on at once.
Settings from the environment: BENCH_RUNS (first-paint, static and music
runs, 5),
BENCH_STATIC_SECONDS (60), BENCH_CHANGES (500), BENCH_ANIMATE_SECONDS (20),
BENCH_ANIMATE_RUNS (2), BENCH_CYCLE_SIDES (websaver,chromium; add viewer),
BENCH_THREADS=1: the animate and cycle parts also give each side's processor time by
process and thread (sampled twice a second, so threads of renderers that
end meanwhile still count), and the driver's frames per change,
BENCH_ANIMATED: the animate part's pages (canvas.html,clock.html),
BENCH_PAGES: the pages the cycle goes round (clock.html,drawings.html,reading.html),
BENCH_TRIES: more sides for the animate and cycle parts, each
"<name>:<host>:<VAR>=<value>,..." separated by ";", <host> one of
websaver, viewer, quick, chromium; the variables go into its environment
(for example "viewer-sw:viewer:QT_QUICK_BACKEND=software"); BENCH_DRIVER
among them runs another build of the driver.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

DRIVER, PAGE_SERVER, DEMO = sys.argv[1:4]
PROGRAM = sys.argv[4] if len(sys.argv) > 4 else None
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
STATIC_SECONDS = float(os.environ.get("BENCH_STATIC_SECONDS", "60"))
CHANGES = int(os.environ.get("BENCH_CHANGES", "500"))
ANIMATE_SECONDS = float(os.environ.get("BENCH_ANIMATE_SECONDS", "20"))
ANIMATE_RUNS = int(os.environ.get("BENCH_ANIMATE_RUNS", "2"))
PARTS = os.environ.get("BENCH_PARTS", "paint,cache,animate,static,cycle,music").split(",")
SITE_DELAY = float(os.environ.get("BENCH_SITE_DELAY", "100")) / 1000
SITE_WORKERS = int(os.environ.get("BENCH_SITE_WORKERS", "6"))
CYCLE_SIDES = os.environ.get("BENCH_CYCLE_SIDES", "websaver,chromium").split(",")
THREADS = os.environ.get("BENCH_THREADS", "") not in ("", "0")
# With the breakdown every page reports, for the time each change took.
EVERY = "&every=1" if THREADS else ""
TRIES = [t for t in os.environ.get("BENCH_TRIES", "").split(";") if t.strip()]
ANIMATED = os.environ.get("BENCH_ANIMATED", "canvas.html,clock.html").split(",")
PAGES = os.environ.get("BENCH_PAGES", "clock.html,drawings.html,reading.html").split(",")
TICK = os.sysconf("SC_CLK_TCK")

REPORTER = """
<script>
(() => {
  const query = new URLSearchParams(location.search);
  const n = Number(query.get('n') || 0);
  const run = query.get('run') || '';
  const chain = Number(query.get('chain') || 0);
  const last = Number(query.get('last') || chain);
  const pages = %s;
  if (query.get('frames')) {
    // Counts the frames the page is given, and tells every five seconds.
    let frames = 0;
    const count = () => { ++frames; requestAnimationFrame(count); };
    requestAnimationFrame(count);
    setInterval(() => fetch('/report?' + run + '-frames-' + frames, {keepalive: true}), 5000);
  }
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
    document.title = 'painted-' + n;
    if (n %% Number(query.get('every') || 25) == 0 || n == last)
      fetch('/report?' + run + '-' + n, {keepalive: true});
    if (chain && n < chain)
      location.href = '/' + pages[(n + 1) %% pages.length] + '?run=' + run + '&chain=' + chain +
        (query.get('every') ? '&every=' + query.get('every') : '') + '&n=' + (n + 1);
  })));
})();
</script>
""" % repr(PAGES)


def chromium_command(profile, url):
    return ["chromium", "--kiosk", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-default-browser-check", "--password-store=basic",
            "--user-data-dir=" + profile, url]


class Server:
    def __init__(self, folder):
        self.state = tempfile.mkdtemp(prefix="browser-bench-server-")
        self.log = os.path.join(self.state, "requests.log")
        port_file = os.path.join(self.state, "port")
        self.process = subprocess.Popen(["python3", PAGE_SERVER, folder, self.log, port_file],
                                        stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def report_time(self, name):
        """The monotonic time of the request /report?<name>, or None."""
        try:
            with open(self.log) as f:
                for line in f:
                    at, _, path = line.strip().partition(" ")
                    if path == "/report?" + name:
                        return float(at)
        except FileNotFoundError:
            pass
        return None

    def reports(self, prefix):
        """(monotonic time, rest of the name) of every /report?<prefix>..."""
        found = []
        try:
            with open(self.log) as f:
                for line in f:
                    at, _, path = line.strip().partition(" ")
                    if path.startswith("/report?" + prefix):
                        found.append((float(at), path[len("/report?" + prefix):]))
        except FileNotFoundError:
            pass
        return found

    def wait_report(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.report_time(name)
            if at is not None:
                return at
            time.sleep(0.02)
        raise RuntimeError("no report %s within %d s" % (name, timeout))

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.state, ignore_errors=True)


def children():
    """Every process's parent, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
                parents[int(entry)] = int(stat[stat.rfind(")") + 2:].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    return parents


def tree(root):
    parents = children()
    pids, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in pids and pid not in pids:
                pids.add(pid)
                grew = True
    return [pid for pid in pids if pid in parents]


def pss_kb(root):
    total = 0
    for pid in tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def cpu_seconds(root):
    total = 0
    for pid in tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
            fields = stat[stat.rfind(")") + 2:].split()
            # utime, stime, cutime, cstime are fields 14 to 17.
            total += sum(int(v) for v in fields[11:15])
        except (OSError, ValueError):
            pass
    return total / TICK


def process_kind(pid, root):
    """The show's own process ("main") or the engine's helper by its --type."""
    if pid == root:
        return "main"
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arguments = f.read().rstrip(b"\0").split(b"\0")
    except OSError:
        return "gone"
    if len(arguments) == 1:
        # Chromium's helpers write their title over their arguments.
        arguments = arguments[0].split(b" ")
    for argument in arguments:
        if argument.startswith(b"--type="):
            kind = argument[len(b"--type="):].decode()
            if kind == "utility":
                for other in arguments:
                    if other.startswith(b"--utility-sub-type="):
                        return other[len(b"--utility-sub-type="):].decode().split(".")[-1]
            return kind
    return os.path.basename(arguments[0].decode(errors="replace")) or "other"


def tree_threads(root):
    """(pid, tid, process kind) of every thread of the tree."""
    parents = children()
    pids = tree(root)
    kinds = {pid: process_kind(pid, root) for pid in pids}
    for pid in pids:
        kind = kinds[pid]
        if kind == "zygote" and kinds.get(parents.get(pid)) == "zygote":
            # Qt WebEngine's renderers are forked from its zygote and keep
            # its arguments.
            kind = "renderer"
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            yield pid, int(tid), kind


def thread_ticks(root):
    """{(pid, tid): (process kind, thread name, utime + stime in clock ticks)}
    over the tree."""
    found = {}
    for pid, tid, kind in tree_threads(root):
        try:
            with open("/proc/%d/task/%d/stat" % (pid, tid)) as f:
                stat = f.read()
            name = stat[stat.find("(") + 1:stat.rfind(")")]
            fields = stat[stat.rfind(")") + 2:].split()
            found[(pid, tid)] = (kind, name, int(fields[11]) + int(fields[12]))
        except (OSError, ValueError, IndexError):
            pass
    return found


class ThreadSampler:
    """The processor time of every thread of the tree, sampled twice a
    second from a start: a thread that ends keeps its last sample."""

    def __init__(self, root):
        self.root, self.running = root, True
        self.first = thread_ticks(root)
        self.last = dict(self.first)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            time.sleep(0.5)
            self.last.update(thread_ticks(self.root))

    def stop(self):
        self.running = False
        self.thread.join()
        self.last.update(thread_ticks(self.root))
        # Seconds of a core by (process kind, thread name); a thread's
        # number with its name (a worker pool) folded into the name.
        used = {}
        for key, (kind, name, ticks) in self.last.items():
            start = self.first.get(key, (kind, name, 0))[2]
            name = re.sub(r"\d+$", "", name).rstrip(":/_ ") or name
            used[(kind, name)] = used.get((kind, name), 0.0) + (ticks - start) / TICK
        return used


def describe_threads(used, top=12):
    total = sum(used.values())
    lines = ["  %-12s %-28s %6.1f s  %4.1f %%" % (kind, name, seconds, 100 * seconds / total if total else 0)
             for (kind, name), seconds in sorted(used.items(), key=lambda t: -t[1])[:top] if seconds > 0]
    return "\n".join(lines + ["  %-41s %6.1f s" % ("all", total)])


def thread_sleeps(root):
    """{(pid, tid): (process kind, thread name, voluntary context switches)}
    over the tree. A thread switches voluntarily each time it goes back to
    sleep, so the count is its wake-ups; unlike the processor time it hardly
    depends on what the rest of the machine is doing."""
    found = {}
    for pid, tid, kind in tree_threads(root):
        try:
            with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
            found[(pid, tid)] = (kind, fields["Name"], int(fields["voluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return found


def wakeups_per_second(before, after, seconds):
    """{process kind: (wake-ups/s of all its threads, [(thread name, wake-ups/s), ...] busiest first)}"""
    kinds = {}
    for key, (kind, name, count) in after.items():
        if key in before:
            kinds.setdefault(kind, []).append((name, (count - before[key][2]) / seconds))
    return {kind: (sum(rate for _, rate in threads), sorted(threads, key=lambda t: -t[1]))
            for kind, threads in kinds.items()}


def mean_static(runs):
    """The static part's runs in one: CPU and wake-ups their means, memory
    its peak and the median of the steady figures."""
    merged = {"cpu": statistics.mean(r["cpu"] for r in runs), "runs": len(runs)}
    if "peak" in runs[0]:
        merged["peak"] = max(r["peak"] for r in runs)
        merged["steady"] = statistics.median(r["steady"] for r in runs)
    kinds = {}
    for run in runs:
        for kind, (_, threads) in run["wakeups"].items():
            for name, rate in threads:
                kinds.setdefault(kind, {}).setdefault(name, 0.0)
                kinds[kind][name] += rate / len(runs)
    merged["wakeups"] = {kind: (sum(names.values()), sorted(names.items(), key=lambda t: -t[1]))
                         for kind, names in kinds.items()}
    return merged


def describe_wakeups(label, rates):
    parts = []
    for kind, (total, threads) in sorted(rates.items(), key=lambda k: -k[1][0]):
        busy = ", ".join("%s %.2f" % t for t in threads[:3] if t[1] >= 0.05)
        parts.append("%s %.2f%s" % (kind, total, " (%s)" % busy if busy else ""))
    return ("%s wake-ups/s: %s" % (label, "; ".join(parts))).strip()


class Sampler:
    """Samples the tree's PSS four times a second."""

    def __init__(self, root):
        self.root, self.samples, self.running = root, [], True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.samples.append((time.monotonic(), pss_kb(self.root)))
            time.sleep(0.25)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak()

    def peak(self):
        return max((kb for _, kb in self.samples), default=0)

    def mean(self, start, end):
        """The mean of the samples taken between two moments."""
        inside = [kb for at, kb in self.samples if start <= at <= end]
        return sum(inside) / len(inside) if inside else 0


def stop(process):
    pids = tree(process.pid)
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass
    time.sleep(1)


class Side:
    """One way of showing pages: host is websaver, viewer or quick (the
    driver with BENCH_HOST) or chromium; environment adds variables."""

    def __init__(self, name, server, host=None, environment=None):
        self.name, self.server = name, server
        self.host = host or name
        self.env = dict(os.environ)
        self.env.update(environment or {})
        if self.host != "chromium":
            self.env["BENCH_HOST"] = self.host
        # A driver built otherwise (a changed host) for a try.
        self.driver = self.env.pop("BENCH_DRIVER", DRIVER)
        self.profile = tempfile.mkdtemp(prefix="browser-bench-profile-")

    def start_page(self, run, page, query=""):
        url = self.server.url("/%s?run=%s%s" % (page, run, query))
        if self.host != "chromium":
            return subprocess.Popen([self.driver, "show", url, "100000"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=self.env)
        return subprocess.Popen(chromium_command(self.profile, url + "&n=0"), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=self.env)

    def start_cycle(self, run, count):
        if self.host != "chromium":
            urls = [self.server.url("/%s?run=%s&last=%d%s" % (page, run, count, EVERY)) for page in PAGES]
            self.said = tempfile.NamedTemporaryFile(prefix="browser-bench-said-", mode="w+")
            return subprocess.Popen([self.driver, "cycle", str(count)] + urls, stdin=subprocess.PIPE,
                                    stdout=self.said, stderr=subprocess.DEVNULL, env=self.env)
        url = self.server.url("/%s?run=%s&chain=%d%s&n=0" % (PAGES[0], run, count, EVERY))
        return subprocess.Popen(chromium_command(self.profile, url), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=self.env)

    def animated_page(self, run, page):
        """CPU (% of a core) over ANIMATE_SECONDS while page animates, and
        the frames per second the page was given meanwhile."""
        process = self.start_page(run, page, "&frames=1")
        try:
            self.server.wait_report(run + "-0", 60)
            time.sleep(3)
            before, clock = cpu_seconds(process.pid), time.monotonic()
            threads = ThreadSampler(process.pid) if THREADS else None
            time.sleep(ANIMATE_SECONDS)
            used = cpu_seconds(process.pid) - before
            elapsed = time.monotonic() - clock
            if threads:
                print(describe_threads(threads.stop(), 6), flush=True)
            counts = [(at, int(n)) for at, n in self.server.reports(run + "-frames-")
                      if clock - 0.5 <= at <= clock + elapsed + 0.5]
            fps = ((counts[-1][1] - counts[0][1]) / (counts[-1][0] - counts[0][0])
                   if len(counts) >= 2 and counts[-1][0] > counts[0][0] else 0.0)
            return {"cpu": used / elapsed * 100, "fps": fps}
        finally:
            stop(process)

    def first_paint(self, run):
        started = time.monotonic()
        process = self.start_page(run, PAGES[0])
        try:
            return (self.server.wait_report(run + "-0", 60) - started) * 1000
        finally:
            stop(process)

    def static_page(self, run):
        started = time.monotonic()
        process = self.start_page(run, "reading.html")
        sampler = Sampler(process.pid)
        try:
            painted = self.server.wait_report(run + "-0", 60)
            time.sleep(5)
            # The memory sampler reads /proc only; it wakes nothing in the tree.
            before, clock = cpu_seconds(process.pid), time.monotonic()
            sleeps = thread_sleeps(process.pid)
            time.sleep(STATIC_SECONDS)
            used = cpu_seconds(process.pid) - before
            elapsed = time.monotonic() - clock
            wakeups = wakeups_per_second(sleeps, thread_sleeps(process.pid), elapsed)
            steady = pss_kb(process.pid)
            return {"paint": (painted - started) * 1000, "cpu": used / elapsed * 100,
                    "peak": sampler.stop(), "steady": steady, "wakeups": wakeups}
        finally:
            sampler.running = False
            stop(process)

    def page_cycle(self, run, count):
        """Memory over count page changes: the means over the first half of
        the changes (after a warm-up of 25) and over the second half, each
        across several of the browser host's page renewals, the peak, and
        the tree's memory at every 25th change."""
        process = self.start_cycle(run, count)
        sampler = Sampler(process.pid)
        memory, reached = {}, {}
        try:
            first = self.server.wait_report(run + "-0", 60)
            cpu_first = cpu_seconds(process.pid)
            threads = ThreadSampler(process.pid) if THREADS else None
            for n in sorted(set(list(range(25, count + 1, 25)) + [count])):
                reached[n] = self.server.wait_report("%s-%d" % (run, n), 600)
                memory[n] = pss_kb(process.pid)
            last = reached[count]
            cpu_used = cpu_seconds(process.pid) - cpu_first
            by_thread = threads.stop() if threads else None
            time.sleep(2)
            settled = pss_kb(process.pid)
            sampler.stop()
            reached[0] = first
            half = max(25, count // 2 // 25 * 25)
            # Short runs (under 100 changes) have no room for a warm-up.
            window = (25 if half > 25 else 0, half, half, count)
            return {"memory": memory, "settled": settled, "peak": sampler.peak(), "seconds": last - first, "cpu": cpu_used,
                    "early": sampler.mean(reached[window[0]], reached[window[1]]),
                    "late": sampler.mean(reached[window[2]], reached[window[3]]), "window": window,
                    "threads": by_thread, "frames": self.frames_drawn(), "by_page": self.change_times(run, count)}
        finally:
            sampler.running = False
            if process.stdin:
                process.stdin.close()
            stop(process)

    def change_times(self, run, count):
        """{page: median seconds of the changes to it}, when every page
        reported."""
        if not THREADS:
            return None
        at = {int(n): t for t, n in self.server.reports(run + "-") if n.isdigit()}
        times = {}
        for n in range(1, count + 1):
            if n in at and n - 1 in at:
                times.setdefault(PAGES[n % len(PAGES)], []).append(at[n] - at[n - 1])
        return {page: statistics.median(v) for page, v in times.items()}

    def frames_drawn(self):
        """The flushes the driver drew over its last cycle, or None."""
        said = getattr(self, "said", None)
        if said is None:
            return None
        said.flush()
        said.seek(0)
        for line in said:
            if line.startswith("frames "):
                return int(line.split()[1])
        return None

    def close(self):
        shutil.rmtree(self.profile, ignore_errors=True)


# The real show, quiet: no input ends it, one page, no page changes.
SHOW_SETTINGS = {"MouseMove": 0, "MousePress": 0, "KeyboardPress": 0, "ShowCursor": 0, "OnlyEscKeyExit": 1,
                 "WebInterval": 3600, "WebMaxInterval": 3600, "WebShowStatus": 0, "PlayMusic": 0,
                 "WebHideScrollBar": 1, "WebFlatBorder": 1}
TONES = [("one.mp3", 880, 1.0), ("two.wav", 440, 2.5), ("three.mp3", 660, 1.0)]


def real_show(settings, web, music=()):
    from saver_harness import Saver
    return Saver(PROGRAM, settings, web=web, music=music, width=1920, height=1080)


def show_static(server, run):
    """CPU (% of a core) of the real show while the static page shows, and
    the wake-ups of its threads."""
    with real_show(SHOW_SETTINGS, [server.url("/reading.html?run=%s&n=0" % run)]) as saver:
        saver.start("/s")
        server.wait_report(run + "-0", 60)
        time.sleep(5)
        pid = saver.process.pid
        before, clock, sleeps = cpu_seconds(pid), time.monotonic(), thread_sleeps(pid)
        time.sleep(STATIC_SECONDS)
        used = cpu_seconds(pid) - before
        elapsed = time.monotonic() - clock
        return {"cpu": used / elapsed * 100, "wakeups": wakeups_per_second(sleeps, thread_sleeps(pid), elapsed)}


def heard_segments(path, window=0.01):
    """[start, end, hertz] of each stretch of one tone in the recording."""
    with wave.open(path) as recording:
        rate, channels = recording.getframerate(), recording.getnchannels()
        samples = memoryview(recording.readframes(recording.getnframes())).cast("h")[::channels]
    step = int(rate * window)
    segments = []
    for i in range(0, len(samples) - step, step):
        chunk = samples[i:i + step]
        level = sum(abs(v) for v in chunk) / step
        if level < 1000:
            continue
        crossings = sum(1 for a, b in zip(chunk, chunk[1:]) if (a < 0) != (b < 0))
        hertz = crossings / 2 / window
        tone = min(TONES, key=lambda t: abs(t[1] - hertz))[1]
        at = i / rate
        if segments and segments[-1][2] == tone and at - segments[-1][1] < 0.05:
            segments[-1][1] = at + window
        else:
            segments.append([at, at + window, tone])
    # A stray window at a tone's edge is no tone of its own.
    return [s for s in segments if s[1] - s[0] > 0.05]


def sink_keeps_pace(sink="nullsink", seconds=8):
    """Waits until the sink renders no more than 50 ms ahead; False when it
    still does after the given time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        listing = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout
        ours = listing.split("Name: " + sink + "\n", 1)[-1] if ("Name: " + sink + "\n") in listing else ""
        found = re.search(r"^\s*Latency: (\d+) usec", ours, re.M)
        if found and int(found.group(1)) < 50000:
            return True
        time.sleep(0.1)
    return False


def music_transitions():
    """The real show playing the three tones once: when the first sound
    came after the start, how long each tone sounded, the gaps between."""
    from sound_check import tone
    settings = dict(SHOW_SETTINGS, PlayMusic=1, LoopMusic=0, RandomMusic=0)
    with real_show(settings, [], [name for name, _, _ in TONES]) as saver:
        for name, hertz, seconds in TONES:
            tone(os.path.join(saver.folder, name), hertz, seconds)
        saver.write_settings(settings, web=["about:blank"], music=[name for name, _, _ in TONES])
        recording = os.path.join(saver.work, "heard.wav")
        # A low latency: a recorder with the default one raises the sink's
        # latency to seconds, which delays every stream it hears.
        recorder = subprocess.Popen(["parec", "-d", "nullsink.monitor", "--latency-msec=20", "--file-format=wav",
                                     "--rate=44100", "--channels=2", "--format=s16le", recording],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # When the recording began, from the first data that arrived.
            began = None
            for _ in range(500):
                size = os.path.getsize(recording) if os.path.exists(recording) else 0
                if size > 44 + 4410:
                    began = time.monotonic() - (size - 44) / (4 * 44100.0)
                    break
                time.sleep(0.01)
            if began is None:
                raise RuntimeError("the recorder recorded nothing")
            # A null sink woken up by the recorder renders up to two seconds
            # ahead at first, and sound that starts meanwhile is heard that
            # much late (a real device does not): wait until it keeps pace,
            # and take the recording's start again then.
            if sink_keeps_pace():
                size = os.path.getsize(recording)
                began = time.monotonic() - (size - 44) / (4 * 44100.0)
            time.sleep(0.5)
            started = time.monotonic() - began
            saver.start("/s")
            time.sleep(2 + sum(t[2] for t in TONES) + 3)
        finally:
            recorder.send_signal(signal.SIGINT)
            recorder.wait()
        segments = heard_segments(recording)
    result = {"first": None, "lengths": [], "gaps": [], "segments": segments}
    if segments:
        result["first"] = segments[0][0] - started
        result["lengths"] = [round(s[1] - s[0], 2) for s in segments]
        result["gaps"] = [round(b[0] - a[1], 2) for a, b in zip(segments, segments[1:])]
    return result


def site_paints(site, start, label):
    """Starts a show of the site (start() gives its process), waits for its
    page to paint and ends it: the time from the start to the page's
    report, in ms, and what the site answered (fetched whole, 304, in all)."""
    since = time.monotonic()
    process = start()
    try:
        report = site.wait_painted(since, 120)
        if report is None:
            raise RuntimeError("%s: the site's page never painted" % label)
        # What arrived reaches the disk cache meanwhile.
        time.sleep(1.5)
    finally:
        stop(process)
    requests = site.site_requests(since)
    # The site's part: from the page's request to the last answer.
    answered = {"fetched": sum(1 for r in requests if r.status == 200),
                "checked": sum(1 for r in requests if r.status == 304), "requests": len(requests),
                "loading": (max(r.answered for r in requests) - min(r.at for r in requests)) * 1000}
    return (report[0] - since) * 1000, answered


def cache_runs(side, site):
    """First and second show of the site on a side ("websaver": the real
    show, its store and cache made anew; "chromium": kiosk mode with a new
    profile): {"first": (ms, answered), "second": (ms, answered)}."""
    if side == "chromium":
        profile = tempfile.mkdtemp(prefix="browser-bench-profile-")
        try:
            start = lambda: subprocess.Popen(chromium_command(profile, site.url()), stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
            return {show: site_paints(site, start, "chromium, %s show" % show) for show in ("first", "second")}
        finally:
            shutil.rmtree(profile, ignore_errors=True)
    with real_show(SHOW_SETTINGS, [site.url()]) as saver:
        start = lambda: saver.start("/s")
        return {show: site_paints(site, start, "websaver, %s show" % show) for show in ("first", "second")}


def cache_part():
    """The cache part's medians: {side: {"first": ms, "second": ms,
    "answered": {show: answers of the last run}}}."""
    from cacheable_site import CacheableSite
    site = CacheableSite(fresh=29, etag=10, dated=10, delay=SITE_DELAY, workers=SITE_WORKERS)
    sides = ["websaver", "chromium"]
    got = {side: [] for side in sides}
    try:
        # A start of each first, so that both find their files in the cache.
        for side in sides:
            cache_runs(side, site)
        for k in range(RUNS):
            for side in (sides if k % 2 == 0 else sides[::-1]):
                got[side].append(cache_runs(side, site))
                last = got[side][-1]
                print("%-9s 50 resources: first show %.0f ms (%s), second show %.0f ms (%s)" %
                      (side, last["first"][0], describe_answers(last["first"][1]), last["second"][0],
                       describe_answers(last["second"][1])), flush=True)
    finally:
        site.close()
    # The saving is taken run by run as well: the two shows of a run are
    # seconds apart, so a change of load falls on both alike.
    return {side: {"first": statistics.median(r["first"][0] for r in runs),
                   "second": statistics.median(r["second"][0] for r in runs),
                   "saved": statistics.median(r["first"][0] - r["second"][0] for r in runs),
                   "loading": {show: statistics.median(r[show][1]["loading"] for r in runs) for show in ("first", "second")},
                   "answered": {show: runs[-1][show][1] for show in ("first", "second")}}
            for side, runs in got.items()}


def describe_answers(answered):
    return "%d requests: %d fetched, %d answered 304, %.0f ms from the page's request to the last answer" % (
        answered["requests"], answered["fetched"], answered["checked"], answered["loading"])


def parse_tries(server):
    sides = []
    for text in TRIES:
        name, host, variables = (text.split(":", 2) + ["", ""])[:3]
        environment = dict(v.split("=", 1) for v in variables.split(",") if "=" in v)
        sides.append(Side(name.strip(), server, host.strip(), environment))
    return sides


def mb(kb):
    return kb / 1024.0


def ratio(a, b):
    return ("%.2f" % (a / b)) if b and b >= 0.05 else "-"


def main():
    folder = tempfile.mkdtemp(prefix="browser-bench-pages-")
    for page in sorted(set(PAGES + ["clock.html", "drawings.html", "reading.html", "canvas.html"])):
        source = os.path.join(HERE, "pages", page) if page == "canvas.html" else os.path.join(DEMO, page)
        with open(source, encoding="utf-8") as f:
            html = f.read()
        html = html.replace("</body>", REPORTER + "</body>") if "</body>" in html else html + REPORTER
        with open(os.path.join(folder, page), "w", encoding="utf-8") as f:
            f.write(html)
    server = Server(folder)
    ours, bare, theirs = Side("websaver", server), Side("viewer", server), Side("chromium", server)
    tries = parse_tries(server)
    every = [ours, bare, theirs] + tries
    results = {side.name: {} for side in every}
    music = None
    try:
        if "paint" in PARTS:
            sides = [ours, theirs]
            # One start each first, so that both find their files in the cache.
            for side in sides:
                side.first_paint("%s-warm" % side.name)
            paints = {side.name: [] for side in sides}
            for k in range(RUNS):
                for side in sides:
                    paints[side.name].append(side.first_paint("%s-paint%d" % (side.name, k)))
                    print("%-9s first paint %d: %.0f ms" % (side.name, k + 1, paints[side.name][-1]), flush=True)
            for side in sides:
                results[side.name]["paint"] = statistics.median(paints[side.name])
        if "cache" in PARTS and PROGRAM:
            cache = cache_part()
            for side, got in cache.items():
                results[side]["cache"] = got
        if "animate" in PARTS:
            for page in ANIMATED:
                for k in range(ANIMATE_RUNS):
                    # Alternating, and in turned order every other run, so
                    # that a change of load falls on every side alike.
                    order = [ours, bare, theirs] + tries
                    for side in (order if k % 2 == 0 else order[::-1]):
                        got = side.animated_page("%s-anim-%s-%d" % (side.name, page[:-5], k), page)
                        results[side.name].setdefault(page, []).append(got)
                        print("%-12s %-11s CPU %5.1f %% of a core, %4.1f frames/s" %
                              (side.name, page, got["cpu"], got["fps"]), flush=True)
        if "static" in PARTS:
            statics = {"host": [], "show": [], "chromium": []}
            for k in range(RUNS):
                for side, label in ((ours, "host"), (theirs, "chromium")):
                    print("%-9s one static page for %.0f s ..." % (side.name, STATIC_SECONDS), flush=True)
                    statics[label].append(side.static_page("%s-static%d" % (side.name, k)))
                if PROGRAM:
                    print("the real show, one static page for %.0f s ..." % STATIC_SECONDS, flush=True)
                    statics["show"].append(show_static(server, "show-static%d" % k))
                for label, runs in statics.items():
                    if runs:
                        print("  %-9s CPU %.2f %% of a core; %s" % (label, runs[-1]["cpu"],
                                                                  describe_wakeups("", runs[-1]["wakeups"])),
                              flush=True)
            results["websaver"]["static"] = mean_static(statics["host"])
            results["chromium"]["static"] = mean_static(statics["chromium"])
            if statics["show"]:
                results["websaver"]["show-static"] = mean_static(statics["show"])
        if "cycle" in PARTS:
            for side in [s for s in every if s.name in CYCLE_SIDES] + tries:
                print("%-9s %d page changes ..." % (side.name, CHANGES), flush=True)
                results[side.name]["cycle"] = side.page_cycle("%s-cycle" % side.name, CHANGES)
        if "music" in PARTS and PROGRAM:
            music = []
            for k in range(RUNS):
                print("the real show playing three tones ...", flush=True)
                music.append(music_transitions())
                if music[-1]["first"] is not None:
                    print("  first sound %.2f s after the start; gaps %s" % (music[-1]["first"], music[-1]["gaps"]),
                          flush=True)
    finally:
        for side in every:
            side.close()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)

    a, c = results["websaver"], results["chromium"]
    rows = []
    if "paint" in a:
        rows.append(("first paint, ms (median of %d)" % RUNS, a["paint"], c["paint"], True))
    if "cache" in a:
        rows += [("50 resources, first show (nothing kept), ms", a["cache"]["first"], c["cache"]["first"], True),
                 ("50 resources, second show (disk cache), ms", a["cache"]["second"], c["cache"]["second"], True),
                 ("  saved by the cache, ms (median of the runs)", a["cache"]["saved"], c["cache"]["saved"], False),
                 ("  site's part, first show, ms", a["cache"]["loading"]["first"],
                  c["cache"]["loading"]["first"], False),
                 ("  site's part, second show, ms", a["cache"]["loading"]["second"],
                  c["cache"]["loading"]["second"], False),
                 ("  second / first", a["cache"]["second"] / a["cache"]["first"],
                  c["cache"]["second"] / c["cache"]["first"], False)]
    if "animate" in PARTS:
        for page in ANIMATED:
            theirs_cpu = statistics.mean(r["cpu"] for r in c[page])
            theirs_fps = statistics.mean(r["fps"] for r in c[page])
            for side in [ours, bare] + tries:
                mine = statistics.mean(r["cpu"] for r in results[side.name][page])
                fps = statistics.mean(r["fps"] for r in results[side.name][page])
                rows.append(("CPU %%, %s, %s (%.0f frames/s)" % (page[:-5], side.name, fps), mine, theirs_cpu, True))
                # Under load a side that gets fewer frames also spends less:
                # the processor time per frame compares the work itself.
                if fps and theirs_fps:
                    rows.append(("  CPU ms per frame, %s" % side.name, mine * 10 / fps, theirs_cpu * 10 / theirs_fps,
                                 True))
            rows.append(("  (chromium: %.0f frames/s)" % theirs_fps, 0, 0, False))
    if "static" in a:
        rows += [
            ("peak memory, one page, MB PSS", mb(a["static"]["peak"]), mb(c["static"]["peak"]), True),
            ("memory, one page, steady, MB PSS", mb(a["static"]["steady"]), mb(c["static"]["steady"]), True),
            ("CPU, static page %.0f s x %d, host, %% of a core" % (STATIC_SECONDS, a["static"]["runs"]),
             a["static"]["cpu"], c["static"]["cpu"], True),
        ]
        if "show-static" in a:
            rows.append(("CPU, static page %.0f s x %d, real show /s, %%" % (STATIC_SECONDS, a["show-static"]["runs"]),
                         a["show-static"]["cpu"],
                         c["static"]["cpu"], True))
    if "cycle" in a:
        window = a["cycle"]["window"]
        rows += [
            ("memory, changes %d-%d (mean), MB" % window[:2], mb(a["cycle"]["early"]), mb(c["cycle"]["early"]), True),
            ("memory, changes %d-%d (mean), MB" % window[2:], mb(a["cycle"]["late"]), mb(c["cycle"]["late"]), True),
            ("growth between the two, MB", mb(a["cycle"]["late"] - a["cycle"]["early"]),
             mb(c["cycle"]["late"] - c["cycle"]["early"]), False),
            ("peak memory over the changes, MB", mb(a["cycle"]["peak"]), mb(c["cycle"]["peak"]), True),
        ]
        for side in every:
            if side.name != "chromium" and "cycle" in results[side.name]:
                rows.append(("time for %d changes, %s, s" % (CHANGES, side.name),
                             results[side.name]["cycle"]["seconds"], c["cycle"]["seconds"], True))
                rows.append(("  CPU over them, %s, s of a core" % side.name,
                             results[side.name]["cycle"]["cpu"], c["cycle"]["cpu"], True))
    print()
    print("| %-46s | %10s | %10s | %14s |" % ("measure", "websaver", "chromium", "ratio"))
    print("|%s|%s|%s|%s|" % ("-" * 48, "-" * 12, "-" * 12, "-" * 16))
    for name, x, y, show_ratio in rows:
        if not show_ratio and x == 0 and y == 0:
            print("| %-46s | %10s | %10s | %14s |" % (name, "", "", ""))
            continue
        # Small figures (a static page's CPU) keep their second decimal.
        figure = lambda v: "%10.2f" % v if abs(v) < 10 else "%10.1f" % v
        print("| %-46s | %s | %s | %14s |" % (name, figure(x), figure(y), ratio(x, y) if show_ratio else "-"))
    if "cycle" in a:
        for label in ("websaver", "chromium"):
            side = results[label]
            curve = " ".join("%d:%.0f" % (n, mb(kb)) for n, kb in sorted(side["cycle"]["memory"].items()))
            print("%s memory (MB) by changes: %s; settled %.0f" % (label, curve, mb(side["cycle"]["settled"])))
    if "cycle" in a:
        for side in every:
            got = results[side.name].get("cycle")
            if got and got["frames"]:
                print("%s frames per change: %.1f flushes to the X server" % (side.name, got["frames"] / CHANGES))
            if got and got.get("by_page"):
                print("%s seconds per change, median, by the page changed to: %s" %
                      (side.name, ", ".join("%s %.2f" % (p[:-5], got["by_page"][p]) for p in PAGES
                                            if p in got["by_page"])))
            if got and got["threads"]:
                print("%s processor time over the changes by process and thread:" % side.name)
                print(describe_threads(got["threads"]))
    if "static" in a:
        print()
        print("static page, wake-ups per second by process (busiest threads):")
        print("  " + describe_wakeups("host", a["static"]["wakeups"]))
        if "show-static" in a:
            print("  " + describe_wakeups("real show", a["show-static"]["wakeups"]))
        print("  " + describe_wakeups("chromium", c["static"]["wakeups"]))
    if "cache" in a:
        print()
        print("cache part (%d ms a request, %d at a time), what the site answered in the last run:" %
              (SITE_DELAY * 1000, SITE_WORKERS))
        for side in ("websaver", "chromium"):
            for show in ("first", "second"):
                print("  %-9s %s show: %s" % (side, show, describe_answers(results[side]["cache"]["answered"][show])))
    if music is not None:
        print()
        print("music (real show; tones %s):" % ", ".join("%s %d Hz %.1f s" % t for t in TONES))
        heard = [m for m in music if m["first"] is not None]
        if len(heard) < len(music):
            print("  nothing heard in %d of %d runs" % (len(music) - len(heard), len(music)))
        if heard:
            print("  first sound after the show started, s: median %.2f of %s (goal: within 0.3 s)" %
                  (statistics.median(m["first"] for m in heard), ", ".join("%.2f" % m["first"] for m in heard)))
            for m in heard:
                print("  heard: %s; gaps between tracks, s: %s (goal: at most 0.3 s)" %
                      (", ".join("%d Hz %.2f s" % (s[2], s[1] - s[0]) for s in m["segments"]),
                       ", ".join("%.2f" % g for g in m["gaps"])))


if __name__ == "__main__":
    main()
