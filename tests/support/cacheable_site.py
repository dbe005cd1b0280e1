"""A site on 127.0.0.1 whose page holds many resources, served as ordinary
sites serve them, for the runs that look at the browser's disk cache.

The page (/site.html) is "no-cache" with an ETag: a browser asks again each
time, and a browser that kept it is answered 304. Its resources come in
four kinds:
  fresh     pictures with "Cache-Control: max-age=86400": a browser that kept
            one does not ask for it again within the day;
  etag      scripts with "Cache-Control: no-cache" and an ETag: asked again
            with If-None-Match, answered 304 while unchanged;
  dated     style sheets with "Cache-Control: max-age=0" and Last-Modified:
            asked again with If-Modified-Since, answered 304;
  changing  one script (/changing.js, no-cache, an ETag of its version) whose
            content changes with Change(): the one a browser must fetch again.
Once the page has loaded and painted two frames it asks for
/report?painted&loaded=<resources that loaded>&version=<changing.js's version>.

Every request is logged with its time (time.monotonic()), the time of its
answer, its method, path, the status it was answered with and whether it
was conditional. A delay holds
every answer of the site (not the reports), and at most `workers` answers
are worked on at once, as a server with a pool of workers does.
"""
import email.utils
import hashlib
import http.server
import socketserver
import struct
import threading
import time
import zlib

LAST_MODIFIED = email.utils.formatdate(1700000000, usegmt=True)


class Request:
    def __init__(self, at, answered, method, path, status, conditional):
        self.at, self.answered = at, answered
        self.method, self.path, self.status, self.conditional = method, path, status, conditional

    def __repr__(self):
        return "%s %s %d%s" % (self.method, self.path, self.status, " (conditional)" if self.conditional else "")


def png(colour, size=16):
    """A small picture of one colour."""
    row = b"\0" + bytes(colour) * size
    chunks = [(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)),
              (b"IDAT", zlib.compress(row * size)), (b"IEND", b"")]
    return b"\x89PNG\r\n\x1a\n" + b"".join(
        struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        for kind, data in chunks)


class CacheableSite:
    def __init__(self, fresh=10, etag=10, dated=10, delay=0.0, workers=6, colour="22bb44"):
        self.delay = delay
        self.version = 1
        self.colour = colour
        self.requests = []
        self.lock = threading.Lock()
        self.pool = threading.Semaphore(workers)
        self.resources = {}
        for i in range(fresh):
            self.resources["/fresh/%d.png" % i] = ("fresh", "image/png", png(((i * 37) % 256, 120, 200)))
        for i in range(etag):
            self.resources["/etag/%d.js" % i] = ("etag", "text/javascript",
                                                 b"window.scripts = (window.scripts || 0) + 1; // %d\n" % i)
        for i in range(dated):
            self.resources["/dated/%d.css" % i] = ("dated", "text/css", b".d%d { margin: 0 }\n" % i)
        self.server = _Server(("127.0.0.1", 0), _Handler)
        self.server.site = self
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/site.html"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def paths(self, kind):
        return sorted(path for path, (k, _, _) in self.resources.items() if k == kind)

    def page(self):
        images = "".join("<img src='%s' width=16 height=16>" % p for p in self.paths("fresh"))
        scripts = "".join("<script src='%s'></script>" % p for p in self.paths("etag") + ["/changing.js"])
        styles = "".join("<link rel=stylesheet href='%s'>" % p for p in self.paths("dated"))
        sheets = len(self.paths("dated"))
        return ("""<!doctype html><html style='background:#%s;height:100%%'><head><meta charset='utf-8'>
<title>site</title><link rel=icon href='data:,'>%s</head><body>%s%s
<script>
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
  const images = [...document.images].filter(i => i.complete && i.naturalWidth > 0).length;
  const sheets = Math.min(document.styleSheets.length, %d);
  fetch('/report?painted&loaded=' + (images + sheets + (window.scripts || 0) + (window.version ? 1 : 0)) +
        '&version=' + (window.version || 0), {cache: 'no-store'});
})));
</script></body></html>""" % (self.colour, styles, images, scripts, sheets)).encode()

    def resource_count(self):
        return len(self.resources) + 1

    def change(self):
        """A new version of /changing.js."""
        self.version += 1

    def site_requests(self, since=0.0):
        """The requests of the page and its resources (not the reports) since a moment."""
        with self.lock:
            return [r for r in self.requests if r.at >= since and not r.path.startswith("/report")]

    def reports(self, since=0.0):
        with self.lock:
            return [r for r in self.requests if r.at >= since and r.path.startswith("/report")]

    def painted(self, since=0.0):
        """(time, {fields}) of each report of a painted page since a moment."""
        return [(report.at, dict(part.partition("=")[::2] for part in report.path.split("?", 1)[1].split("&")))
                for report in self.reports(since) if report.path.startswith("/report?painted")]

    def wait_painted(self, since, timeout, count=1):
        """The first report of a painted page since a moment, once count
        pages have reported: (its time, {its fields}), or None when fewer
        came within timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.painted(since)
            if len(found) >= count:
                return found[0]
            time.sleep(0.02)
        return None

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        site = self.server.site
        path = self.path.split("?", 1)[0]
        arrived = time.monotonic()
        if path == "/report":
            self.answer(arrived, 204, {}, b"")
            return
        with site.pool:
            if site.delay:
                time.sleep(site.delay)
            if path == "/site.html":
                body = site.page()
                kind, content_type = "page", "text/html; charset=utf-8"
            elif path == "/changing.js":
                body = b"window.version = %d;\n" % site.version
                kind, content_type = "changing", "text/javascript"
            elif path in site.resources:
                kind, content_type, body = site.resources[path]
            else:
                self.answer(arrived, 404, {"Content-Type": "text/plain"}, b"not found")
                return
            headers = {"Content-Type": content_type}
            tag = '"%s"' % hashlib.sha1(body).hexdigest()[:16]
            if kind == "fresh":
                headers["Cache-Control"] = "max-age=86400"
            elif kind == "dated":
                headers.update({"Cache-Control": "max-age=0", "Last-Modified": LAST_MODIFIED})
            else:
                headers.update({"Cache-Control": "no-cache", "ETag": tag})
            unchanged = (self.headers.get("If-None-Match") == tag if "ETag" in headers
                         else self.headers.get("If-Modified-Since") == LAST_MODIFIED)
            if unchanged:
                self.answer(arrived, 304, headers, b"")
            else:
                self.answer(arrived, 200, headers, body)

    def answer(self, arrived, status, headers, body):
        conditional = bool(self.headers.get("If-None-Match") or self.headers.get("If-Modified-Since"))
        site = self.server.site
        with site.lock:
            site.requests.append(Request(arrived, time.monotonic(), self.command, self.path, status, conditional))
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 304:
            self.wfile.write(body)
