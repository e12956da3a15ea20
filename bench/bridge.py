#!/usr/bin/env python3
"""The bridge's figures beside bare WebKitGTK, from one run of each mode per process, the shell
and the bare runs alternated (shell first in odd rounds, bare first in even ones) so that
neither gains from going second. Run under xvfb-run:

    xvfb-run -a python3 bench/bridge.py build/bench/bridge_bench [ROUNDS]
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

bench = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
tmp = tempfile.mkdtemp(prefix="velundar-bench-")
env = dict(os.environ, HOME=tmp, XDG_CACHE_HOME=tmp, XDG_DATA_HOME=tmp, APPDATA=tmp)

# The printer: takes every connection on loopback and reads it to the end.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
port = listener.getsockname()[1]
received = []


def serve():
    while True:
        conn, _ = listener.accept()
        total = 0
        while chunk := conn.recv(1 << 20):
            total += len(chunk)
        conn.close()
        received.append(total)


threading.Thread(target=serve, daemon=True).start()


def run(mode):
    args = [bench, mode] + ([str(port)] if mode.startswith("print") else [])
    start = time.time() * 1000
    out = subprocess.run(args, env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        sys.exit(f"{mode}: exit {out.returncode}: {out.stderr[-2000:]}")
    value = out.stdout.split()
    if mode.startswith("startup"):
        return float(value[0]) - start
    return float(value[0])


figures = {}
for r in range(rounds):
    for kind in ("roundtrip", "startup", "print"):
        order = ("shell", "bare") if r % 2 == 0 else ("bare", "shell")
        for side in order:
            figures.setdefault((kind, side), []).append(run(f"{kind}-{side}"))

names = {"roundtrip": "client_info round trip (median of 1,000 calls)",
         "startup": "process start to the page's first script",
         "print": "20 MiB to a loopback printer (median of 5 sends)"}
for kind, name in names.items():
    shell = statistics.median(figures[(kind, "shell")])
    bare = statistics.median(figures[(kind, "bare")])
    print(f"{name}, median of {rounds} runs: shell {shell:.3f} ms, bare WebKitGTK {bare:.3f} ms, "
          f"ratio {shell / bare:.2f}")
shell_bytes = sorted(set(received))
print(f"bytes the printer received per connection: {shell_bytes}")
