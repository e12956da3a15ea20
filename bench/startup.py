#!/usr/bin/env python3
"""Process start to the start page's first script: the client's shell vs a bare WebKitGTK
window, alternating, median of N runs each. Run under xvfb-run."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

bench, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 15
tmp = tempfile.mkdtemp(prefix="velundar-bench-")
env = dict(os.environ, HOME=tmp, XDG_CACHE_HOME=tmp, XDG_DATA_HOME=tmp, APPDATA=tmp)
times = {"startup-shell": [], "startup-bare": []}
for _ in range(runs):
    for mode in times:
        start = time.time() * 1000
        out = subprocess.run([bench, mode], env=env, capture_output=True, text=True, timeout=60)
        times[mode].append(float(out.stdout.strip()) - start)
shell, bare = statistics.median(times["startup-shell"]), statistics.median(times["startup-bare"])
print(f"start to first script, median of {runs}: shell {shell:.1f} ms, bare WebKitGTK {bare:.1f} ms, "
      f"ratio {shell / bare:.2f}")
