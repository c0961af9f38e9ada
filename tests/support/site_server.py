#!/usr/bin/env python3
"""A local HTTPS server that stands in for the hosted site in tests.

It serves the files of a folder (a path without an extension also finds
"<path>.html", and "/" finds "index.html"), and writes one JSON line per
event to a log file: every request as {"kind": "request", "method", "path", "time"},
and every POST to /report as {"kind": "report", "data": <the posted JSON>}.
Pages report what they saw by posting to /report; tests read the log.

    site_server.py --port P --cert PEM --key KEY --root DIR --log FILE

A file may have a sidecar "<file>.headers" holding a JSON object: its
"headers" are sent with the file, and "cut" sends a transfer that stops part
of the way, after the file's bytes:
  true       the response announces twice the file's length, and the
             connection is dropped without closing TLS;
  "clean"    the response announces twice the file's length, and TLS is
             closed properly (close_notify) before the connection.

It prints "ready" on standard output once it listens, and runs until it is
terminated.
"""

import argparse
import errno
import http.server
import json
import os
import ssl
import sys
import threading
import time

LOCK = threading.Lock()


def make_handler(root, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, event):
            with LOCK, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(event) + "\n")

        def send(self, status, body, content_type="text/plain; charset=utf-8", extra=None):
            extra = extra or {}
            cut = extra.get("cut")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body) * 2 if cut else len(body)))
            for name, value in extra.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Cache-Control", "no-store")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            self.wfile.write(body)
            if cut:
                self.wfile.flush()
                self.close_connection = True
            if cut == "clean":
                # The peer sees the end of the stream announced by TLS
                # itself, as from a server that ends the response on purpose.
                # The close_notify goes out at once; waiting for the peer's
                # answer to it is only this thread's business.
                self.connection.settimeout(30)
                try:
                    self.connection.unwrap()
                except (OSError, ssl.SSLError):
                    pass

        def do_GET(self):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            self.record({"kind": "request", "method": "GET", "path": self.path, "time": time.time()})
            relative = path.lstrip("/") or "index.html"
            candidates = [relative, relative + ".html", os.path.join(relative, "index.html")]
            for candidate in candidates:
                full = os.path.realpath(os.path.join(root, candidate))
                if full.startswith(os.path.realpath(root) + os.sep) and os.path.isfile(full):
                    with open(full, "rb") as page:
                        body = page.read()
                    kind = "text/html; charset=utf-8" if full.endswith(".html") else "application/octet-stream"
                    if full.endswith(".json"):
                        kind = "application/json"
                    extra = None
                    if os.path.isfile(full + ".headers"):
                        with open(full + ".headers", encoding="utf-8") as sidecar:
                            extra = json.load(sidecar)
                    self.send(200, body, kind, extra)
                    return
            self.send(404, b"not found")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            self.record({"kind": "request", "method": "POST", "path": self.path})
            if self.path.split("?", 1)[0] == "/report":
                try:
                    data = json.loads(body.decode("utf-8"))
                except ValueError:
                    data = body.decode("utf-8", "replace")
                self.record({"kind": "report", "data": data})
                self.send(204, b"")
                return
            self.send(404, b"not found")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--wait", type=float, default=300, help="seconds to wait for a busy port")
    args = parser.parse_args()

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    # The port is fixed (the program under test is built with it), so a
    # second test run on the same machine waits for the first to let go.
    deadline = time.monotonic() + args.wait
    while True:
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.root, args.log))
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
