#!/usr/bin/env python3
"""A page server for the tests, on 127.0.0.1.

Serves files from a folder and a few generated pages. Every request is
logged, one line each, to the log file as "<monotonic seconds> <path>"
before it is answered, so tests can tell when each page was asked for.

Query options on any path:
  delay=<ms>   answer after that many milliseconds
  hold=1       accept the request and never answer it
  status=<n>   answer with that HTTP status
  redirectfile=<name>  answer "302 Found" to the address held in that file
                       of the folder, read when the request comes
Generated pages:
  /page/<name> a small black page titled <name>
  /report?...  records a page's report (logged like any request), answers 204;
               a POST to it too (a page's beacon), its body read and dropped
  /signin/     a site behind a sign-in: green ("signed in") when the request
               carries its session cookie, else red ("signed out") with a
               button over the whole page that signs in
  /signin/login  a POST signs in: answered with the session cookie
               (HttpOnly, no expiry: a session cookie) and a redirect to /signin/
  /signin/zoom a page that reports its innerWidth (/report?width=...&id=<its
               own mark>) when it loads and whenever it changes
  /signin/away a blue page, a link over all of it to /signin/ in a new window

Usage: page_server.py <folder> <log file> <port file>
The chosen port is written to the port file once the server listens.
"""
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

FOLDER, LOG, PORT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
log_lock = threading.Lock()


# The site behind a sign-in (/signin/).
SESSION = "session=signed-in-7f3a"
SIGNED_IN = ("<!doctype html><html style='background:#0f0;height:100%'><head><title>signed in</title></head>"
             "<body></body></html>")
SIGNED_OUT = ("<!doctype html><html style='background:#f00;height:100%'><head><title>signed out</title></head>"
              "<body style='margin:0'><form method='post' action='/signin/login' style='margin:0'>"
              "<button style='width:100vw;height:100vh;background:#f00;border:0;font-size:8px'>Sign in</button>"
              "</form></body></html>")
AWAY_PAGE = ("<!doctype html><html style='background:#00f;height:100%'><head><title>away</title></head>"
             "<body style='margin:0'><a href='/signin/' target='_blank'"
             " style='display:block;width:100vw;height:100vh'></a></body></html>")
ZOOM_PAGE = ("<!doctype html><html style='background:#00f;height:100%;overflow:hidden'><head><title>zoom</title>"
             "<script>var last = 0, id = String(Math.random()).slice(2);"
             " function report() { if (innerWidth != last) { last = innerWidth;"
             " fetch('/report?width=' + innerWidth + '&id=' + id); } }"
             " addEventListener('load', report); addEventListener('resize', report);</script></head>"
             "<body></body></html>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(LOG, "a") as log:
            log.write("%.3f %s\n" % (time.monotonic(), self.path))
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if query.get("hold"):
            # Keeps the connection open without a word, until the test ends.
            time.sleep(3600)
            return
        if query.get("delay"):
            time.sleep(int(query["delay"][0]) / 1000.0)
        status = int(query.get("status", ["200"])[0])
        if query.get("redirectfile"):
            with open(os.path.join(FOLDER, os.path.basename(query["redirectfile"][0]))) as f:
                location = f.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path.startswith("/report"):
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path == "/signin/":
            body = (SIGNED_IN if SESSION in self.headers.get("Cookie", "") else SIGNED_OUT).encode()
            content_type = "text/html; charset=utf-8"
        elif url.path == "/signin/away":
            body = AWAY_PAGE.encode()
            content_type = "text/html; charset=utf-8"
        elif url.path == "/signin/zoom":
            body = ZOOM_PAGE.encode()
            content_type = "text/html; charset=utf-8"
        elif url.path.startswith("/page/"):
            name = urllib.parse.unquote(url.path[len("/page/"):])
            body = ("<!doctype html><html style='background:#000;color:#fff'>"
                    "<head><meta charset='utf-8'><title>%s</title></head>"
                    "<body><h1>%s</h1></body></html>" % (name, name)).encode()
            content_type = "text/html; charset=utf-8"
        else:
            path = os.path.join(FOLDER, url.path.lstrip("/"))
            if not os.path.isfile(path):
                status, body, content_type = 404, b"not found", "text/plain"
            else:
                with open(path, "rb") as f:
                    body = f.read()
                content_type = self.guess_type(path)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        with log_lock, open(LOG, "a") as log:
            log.write("%.3f %s\n" % (time.monotonic(), self.path))
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        if urllib.parse.urlparse(self.path).path == "/signin/login":
            self.send_response(303)
            self.send_header("Set-Cookie", SESSION + "; HttpOnly; Path=/")
            self.send_header("Location", "/signin/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status = 204 if urllib.parse.urlparse(self.path).path.startswith("/report") else 405
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    @staticmethod
    def guess_type(path):
        types = {".html": "text/html; charset=utf-8", ".png": "image/png", ".js": "text/javascript",
                 ".css": "text/css", ".wav": "audio/wav", ".webm": "video/webm", ".ogg": "audio/ogg"}
        return types.get(os.path.splitext(path)[1], "application/octet-stream")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
