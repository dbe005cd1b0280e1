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

Usage: browser_bench.py <driver> <page server> <demo folder>
Settings from the environment: BENCH_RUNS (first-paint runs, 5),
BENCH_STATIC_SECONDS (60), BENCH_CHANGES (500).
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

DRIVER, PAGE_SERVER, DEMO = sys.argv[1:4]
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
STATIC_SECONDS = float(os.environ.get("BENCH_STATIC_SECONDS", "60"))
CHANGES = int(os.environ.get("BENCH_CHANGES", "500"))
PAGES = ["clock.html", "drawings.html", "reading.html"]
TICK = os.sysconf("SC_CLK_TCK")

REPORTER = """
<script>
(() => {
  const query = new URLSearchParams(location.search);
  const n = Number(query.get('n') || 0);
  const run = query.get('run') || '';
  const chain = Number(query.get('chain') || 0);
  const pages = %s;
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
    document.title = 'painted-' + n;
    if (n %% 25 == 0 || n == chain)
      fetch('/report?' + run + '-' + n, {keepalive: true});
    if (chain && n < chain)
      location.href = '/' + pages[(n + 1) %% pages.length] + '?run=' + run + '&chain=' + chain + '&n=' + (n + 1);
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
    def __init__(self, name, server):
        self.name, self.server = name, server
        self.profile = tempfile.mkdtemp(prefix="browser-bench-profile-")

    def start_page(self, run, page):
        url = self.server.url("/%s?run=%s" % (page, run))
        if self.name == "websaver":
            return subprocess.Popen([DRIVER, "show", url, "100000"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        return subprocess.Popen(chromium_command(self.profile, url + "&n=0"), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def start_cycle(self, run, count):
        if self.name == "websaver":
            urls = [self.server.url("/%s?run=%s" % (page, run)) for page in PAGES]
            return subprocess.Popen([DRIVER, "cycle", str(count)] + urls, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url = self.server.url("/%s?run=%s&chain=%d&n=0" % (PAGES[0], run, count))
        return subprocess.Popen(chromium_command(self.profile, url), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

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
            before, clock = cpu_seconds(process.pid), time.monotonic()
            time.sleep(STATIC_SECONDS)
            used = cpu_seconds(process.pid) - before
            elapsed = time.monotonic() - clock
            steady = pss_kb(process.pid)
            return {"paint": (painted - started) * 1000, "cpu": used / elapsed * 100,
                    "peak": sampler.stop(), "steady": steady}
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
            for n in range(25, count + 1, 25):
                reached[n] = self.server.wait_report("%s-%d" % (run, n), 600)
                memory[n] = pss_kb(process.pid)
            last = reached[count]
            time.sleep(2)
            settled = pss_kb(process.pid)
            sampler.stop()
            reached[0] = first
            half = max(25, count // 2 // 25 * 25)
            # Short runs (under 100 changes) have no room for a warm-up.
            window = (25 if half > 25 else 0, half, half, count)
            return {"memory": memory, "settled": settled, "peak": sampler.peak(), "seconds": last - first,
                    "early": sampler.mean(reached[window[0]], reached[window[1]]),
                    "late": sampler.mean(reached[window[2]], reached[window[3]]), "window": window}
        finally:
            sampler.running = False
            if process.stdin:
                process.stdin.close()
            stop(process)

    def close(self):
        shutil.rmtree(self.profile, ignore_errors=True)


def mb(kb):
    return kb / 1024.0


def main():
    folder = tempfile.mkdtemp(prefix="browser-bench-pages-")
    for page in PAGES:
        with open(os.path.join(DEMO, page), encoding="utf-8") as f:
            html = f.read()
        html = html.replace("</body>", REPORTER + "</body>") if "</body>" in html else html + REPORTER
        with open(os.path.join(folder, page), "w", encoding="utf-8") as f:
            f.write(html)
    server = Server(folder)
    sides = [Side("websaver", server), Side("chromium", server)]
    results = {side.name: {} for side in sides}
    try:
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
        for side in sides:
            print("%-9s one static page for %.0f s ..." % (side.name, STATIC_SECONDS), flush=True)
            results[side.name]["static"] = side.static_page("%s-static" % side.name)
        for side in sides:
            print("%-9s %d page changes ..." % (side.name, CHANGES), flush=True)
            results[side.name]["cycle"] = side.page_cycle("%s-cycle" % side.name, CHANGES)
    finally:
        for side in sides:
            side.close()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)

    ours, theirs = results["websaver"], results["chromium"]
    window = ours["cycle"]["window"]
    rows = [
        ("first paint, ms (median of %d)" % RUNS, ours["paint"], theirs["paint"], True),
        ("peak memory, one page, MB PSS", mb(ours["static"]["peak"]), mb(theirs["static"]["peak"]), True),
        ("memory, one page, steady, MB PSS", mb(ours["static"]["steady"]), mb(theirs["static"]["steady"]), True),
        ("CPU, static page %.0f s, %% of a core" % STATIC_SECONDS, ours["static"]["cpu"], theirs["static"]["cpu"], True),
        ("memory, changes %d-%d (mean), MB" % window[:2], mb(ours["cycle"]["early"]), mb(theirs["cycle"]["early"]), True),
        ("memory, changes %d-%d (mean), MB" % window[2:], mb(ours["cycle"]["late"]), mb(theirs["cycle"]["late"]), True),
        ("growth between the two, MB", mb(ours["cycle"]["late"] - ours["cycle"]["early"]),
         mb(theirs["cycle"]["late"] - theirs["cycle"]["early"]), False),
        ("peak memory over the changes, MB", mb(ours["cycle"]["peak"]), mb(theirs["cycle"]["peak"]), True),
        ("time for %d changes, s" % CHANGES, ours["cycle"]["seconds"], theirs["cycle"]["seconds"], True),
    ]
    print()
    print("| %-40s | %10s | %10s | %17s |" % ("measure", "websaver", "chromium", "websaver/chromium"))
    print("|%s|%s|%s|%s|" % ("-" * 42, "-" * 12, "-" * 12, "-" * 19))
    for name, a, b, ratio in rows:
        shown = ("%.2f" % (a / b)) if ratio and b >= 0.05 else "-"
        print("| %-40s | %10.1f | %10.1f | %17s |" % (name, a, b, shown))
    for label, side in (("websaver", ours), ("chromium", theirs)):
        curve = " ".join("%d:%.0f" % (n, mb(kb)) for n, kb in sorted(side["cycle"]["memory"].items()))
        print("%s memory (MB) by changes: %s; settled %.0f" % (label, curve, mb(side["cycle"]["settled"])))


if __name__ == "__main__":
    main()
