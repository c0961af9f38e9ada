"""A small HTTPS server on 127.0.0.1 for the updater tests.

Serves the files of a folder, and a few paths that act out what servers do:

  /status/<code>/<path>    answers <code>, with the file's content as body
  /redirect/<n>/<path>     redirects n times in a row, then serves <path>
  /truncated/<path>        announces the whole file, sends half and hangs up
  /stalled/<path>          announces the whole file, sends half and then
                           nothing more, keeping the connection open
  /silent/<path>           reads the request and never answers
  /endless                 answers 200 with a body that never ends
  /redirect-to/<url>       redirects once to <url>, which may be absolute

Prints the port it listens on, then serves until it is killed. With
--plain it also serves the same paths over plain http on another port of
127.0.0.1, printed on a second line. Every request is appended to the log
file as one JSON line with its path and headers.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def log_request_headers(self):
            with log_lock, open(args.log, "a") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")

        def file_content(self, path):
            full = os.path.join(args.root, path.lstrip("/"))
            if not os.path.isfile(full):
                return None
            with open(full, "rb") as f:
                return f.read()

        def answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            if status not in (204, 304):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if status not in (204, 304):
                self.wfile.write(body)

        def do_GET(self):
            self.log_request_headers()
            parts = self.path.split("/", 3)
            if len(parts) == 4 and parts[1] == "status":
                self.answer(int(parts[2]), self.file_content(parts[3]) or b"")
            elif len(parts) == 4 and parts[1] == "redirect":
                remaining = int(parts[2])
                if remaining > 0:
                    self.answer(302, headers=[("Location", f"/redirect/{remaining - 1}/{parts[3]}")])
                else:
                    self.serve_file("/" + parts[3])
            elif self.path.startswith("/redirect-to/"):
                self.answer(302, headers=[("Location", self.path[len("/redirect-to/"):])])
            elif len(parts) >= 3 and parts[1] in ("stalled", "silent"):
                if parts[1] == "stalled":
                    body = self.file_content(self.path[len("/stalled"):]) or b""
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                # Held until the client gives up or the server is killed.
                threading.Event().wait()
            elif self.path == "/endless":
                self.send_response(200)
                self.end_headers()
                self.close_connection = True
                chunk = b" " * 65536
                try:
                    while True:
                        self.wfile.write(chunk)
                except OSError:
                    pass
            elif len(parts) >= 3 and parts[1] == "truncated":
                body = self.file_content(self.path[len("/truncated"):]) or b""
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.serve_file(self.path)

        def serve_file(self, path):
            body = self.file_content(path)
            if body is None:
                self.answer(404, b"not found")
            else:
                self.answer(200, body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    if args.plain:
        plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=plain.serve_forever, daemon=True).start()
        print(plain.server_address[1], flush=True)
    # Let go of the pipe that the port went through, so that the reader
    # sees its end.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
    server.serve_forever()


if __name__ == "__main__":
    main()
