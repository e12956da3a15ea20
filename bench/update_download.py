#!/usr/bin/env python3
"""A 64 MiB update package over loopback: the client's download with verification beside
`curl -o` followed by `minisign -V` on the same file, alternating, median of N runs each; and the
client's peak memory growth during its download (prehashed signature).

  update_download.py <bench_update_download> [runs]
"""
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
bench, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
tmp = tempfile.mkdtemp(prefix="velundar-bench-")
root = os.path.join(tmp, "kok")
os.makedirs(os.path.join(root, "istemci"))
package = os.path.join(root, "paket")
with open(package, "wb") as f:
    f.write(os.urandom(64 * 1024 * 1024))
pub, sec = os.path.join(tmp, "anahtar.pub"), os.path.join(tmp, "anahtar.key")
subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", sec], check=True, capture_output=True)
subprocess.run(["minisign", "-S", "-s", sec, "-m", package], check=True, capture_output=True)
with open(package + ".minisig", "rb") as f:
    signature = base64.b64encode(f.read()).decode()
with open(pub, "rb") as f:
    pubkey = base64.b64encode(f.read()).decode()

port_file = os.path.join(tmp, "port")
server = subprocess.Popen([sys.executable, os.path.join(here, "..", "tests", "support", "update_server.py"),
                           "--root", root, "--port-file", port_file, "--log", os.path.join(tmp, "log")])
try:
    while not os.path.exists(port_file):
        time.sleep(0.05)
    with open(port_file) as f:
        base = f"http://127.0.0.1:{f.read().strip()}"
    with open(os.path.join(root, "istemci", "latest.json"), "w") as f:
        json.dump({"version": "0.1.8", "notes": "", "pub_date": "2026-12-01T10:00:00Z",
                   "platforms": {"linux-x86_64": {"url": base + "/files/paket", "signature": signature}}}, f)
    downloads = os.path.join(tmp, "indirilen")
    os.makedirs(downloads)
    client, tools, growth = [], [], []
    for _ in range(runs):
        out = subprocess.run([bench, base + "/istemci/latest.json", pubkey, downloads],
                             check=True, capture_output=True, text=True)
        r = json.loads(out.stdout)
        client.append(r["seconds"])
        growth.append(r["peak_growth_kib"])
        copy = os.path.join(tmp, "curl-paket")
        start = time.perf_counter()
        subprocess.run(["curl", "-sS", "-o", copy, base + "/files/paket"], check=True)
        subprocess.run(["minisign", "-V", "-q", "-p", pub, "-m", copy, "-x", package + ".minisig"],
                       check=True)
        tools.append(time.perf_counter() - start)
        os.remove(copy)
finally:
    server.terminate()
    server.wait()
c, t = statistics.median(client), statistics.median(tools)
print(f"64 MiB download and verification, median of {runs}: client {c * 1000:.0f} ms, "
      f"curl -o + minisign -V {t * 1000:.0f} ms, ratio {c / t:.2f} (target at most 1.30)")
print(f"client's peak memory growth during the download: at most {max(growth) / 1024:.1f} MiB "
      f"(target at most 16 MiB)")
