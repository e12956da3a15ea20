#!/usr/bin/env python3
"""The update server of the tests: serves manifests and packages from a folder, and misbehaves
on request. Writes its port to --port-file once it listens; logs each request path to --log.

  /files/NAME                 the file, with Content-Length
  /status/CODE                that status
  /redirect/N/REST            N redirects, then /REST
  /to?url=URL                 one redirect to URL (file://, another host, ...)
  /stall                      the headers, then nothing
  /trickle/BYTES/MS/NAME      the file in pieces of BYTES every MS milliseconds
  /truncated/NAME             Content-Length of the whole file, half of it, then the end
  /zeros/BYTES                that many zero bytes, with Content-Length
  /zeros-unsized/BYTES        the same without Content-Length, ended by closing
"""
import argparse
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--watch-pid", type=int, help="ends with this process (default: the parent)")
    args = ap.parse_args()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send_body(self, code, body, length=True, ctype="application/octet-stream"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def file(self, name):
            path = os.path.join(args.root, os.path.basename(name))
            with open(path, "rb") as f:
                return f.read()

        def do_GET(self):
            with log_lock, open(args.log, "a") as f:
                f.write(self.path + "\n")
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.strip("/").split("/")
            kind = parts[0]
            try:
                if kind == "files":
                    self.send_body(200, self.file(parts[1]))
                elif kind == "status":
                    self.send_body(int(parts[1]), b"durum sayfasi\n")
                elif kind == "redirect":
                    n = int(parts[1])
                    rest = "/".join(parts[2:])
                    target = f"/redirect/{n - 1}/{rest}" if n > 1 else "/" + rest
                    self.redirect(target)
                elif kind == "to":
                    self.redirect(urllib.parse.parse_qs(url.query)["url"][0])
                elif kind == "stall":
                    self.send_response(200)
                    self.send_header("Content-Length", "100000")
                    self.end_headers()
                    self.wfile.flush()
                    time.sleep(60)
                elif kind == "trickle":
                    size, ms = int(parts[1]), int(parts[2])
                    body = self.file(parts[3])
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    for i in range(0, len(body), size):
                        self.wfile.write(body[i:i + size])
                        self.wfile.flush()
                        time.sleep(ms / 1000)
                elif kind == "truncated":
                    body = self.file(parts[1])
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                elif kind in ("zeros", "zeros-unsized"):
                    n = int(parts[1])
                    self.send_response(200)
                    if kind == "zeros":
                        self.send_header("Content-Length", str(n))
                    else:
                        self.send_header("Connection", "close")
                    self.end_headers()
                    chunk = b"\0" * 65536
                    while n > 0:
                        self.wfile.write(chunk[: min(n, len(chunk))])
                        n -= len(chunk)
                    self.close_connection = True
                else:
                    # Any other path: the file at that path under the root.
                    path = os.path.normpath(os.path.join(args.root, url.path.lstrip("/")))
                    if not path.startswith(os.path.abspath(args.root) + os.sep):
                        raise FileNotFoundError(path)
                    with open(path, "rb") as f:
                        self.send_body(200, f.read())
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
            except FileNotFoundError:
                self.send_body(404, b"yok\n")

        def redirect(self, target):
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()

    server = ThreadingHTTPServer((args.address, args.port), Handler)
    server.daemon_threads = True
    server.handle_error = lambda request, address: None  # a client that hung up is no news
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    # Ends with the test that started it, should that one die without stopping it.
    parent = os.getppid()

    def alive():
        if args.watch_pid is None:
            return os.getppid() == parent
        try:
            os.kill(args.watch_pid, 0)
            return True
        except ProcessLookupError:
            return False

    def watch_parent():
        while alive():
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
