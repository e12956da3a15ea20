#!/usr/bin/env python3
"""The update servers of the Windows tests, on the host: the test program under Wine cannot
start them, so ctest does, once for the whole program.

  update_servers.py start DIR   CA, keys, files, manifests and the servers; DIR/servers.json
  update_servers.py stop DIR    ends the servers (by their recorded ids) and removes DIR

Servers (tests/support/update_server.py, all serving DIR/kok): "http" on 127.0.0.1, "other" on
127.0.0.2, "https" with a certificate of DIR/ca (the CA the test program's fixture puts into the
prefix's store) and "untrusted" with one of DIR/other-ca (never trusted). They end with ctest
should the stop step not run.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import time

from fixture_daemons import record, stop

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                      "update_server.py")


def run(*args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_ca(d, name):
    """A CA and a server certificate for 127.0.0.1 signed by it."""
    os.makedirs(d)
    p = lambda f: os.path.join(d, f)
    with open(p("ext.cnf"), "w") as f:
        # Wine compares the server's name with the DNS names only, so the address is one too.
        f.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"),
        "-out", p("ca.pem"), "-days", "2", "-subj", f"/CN={name}", "-addext",
        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("srv.key"), "-out",
        p("srv.csr"), "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", p("srv.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
        "-CAcreateserial", "-out", p("srv.pem"), "-days", "2", "-extfile", p("ext.cnf"))


def manifest(version, url, sig):
    return json.dumps({"version": version, "notes": "Yeni sürüm", "pub_date": "2026-12-01T10:00:00Z",
                       "platforms": {"windows-x86_64": {"url": url, "signature": sig}}})


def start(d):
    shutil.rmtree(d, ignore_errors=True)
    root = os.path.join(d, "kok")
    os.makedirs(root)
    make_ca(os.path.join(d, "ca"), "VELUNDAR test CA")
    make_ca(os.path.join(d, "other-ca"), "VELUNDAR untrusted test CA")
    key = os.path.join(d, "anahtar")
    os.makedirs(key)
    run("minisign", "-G", "-W", "-f", "-p", os.path.join(key, "anahtar.pub"), "-s",
        os.path.join(key, "anahtar.key"))

    with open(os.path.join(root, "dosya"), "wb") as f:
        f.write(os.urandom(300000))
    with open(os.path.join(root, "kucuk"), "wb") as f:
        f.write(os.urandom(3000))
    package = bytearray(os.urandom(60000))
    with open(os.path.join(root, "kurulum-0.1.8"), "wb") as f:
        f.write(package)
    run("minisign", "-S", "-s", os.path.join(key, "anahtar.key"), "-m",
        os.path.join(root, "kurulum-0.1.8"), "-x", os.path.join(d, "kurulum.minisig"), "-t",
        "VELUNDAR test sürümü")
    package[123] ^= 0x40
    with open(os.path.join(root, "kurulum-bozuk"), "wb") as f:
        f.write(package)

    servers = {"http": ["--address", "127.0.0.1"], "other": ["--address", "127.0.0.2"],
               "https": ["--cert", os.path.join(d, "ca", "srv.pem"), "--key",
                         os.path.join(d, "ca", "srv.key")],
               "untrusted": ["--cert", os.path.join(d, "other-ca", "srv.pem"), "--key",
                             os.path.join(d, "other-ca", "srv.key")]}
    pids, ports = [], {}
    for name, extra in servers.items():
        port_file = os.path.join(d, name + ".port")
        server = subprocess.Popen(
            [sys.executable, SERVER, "--root", root, "--port-file", port_file, "--log",
             os.path.join(d, name + ".log"), "--watch-pid", str(os.getppid())] + extra,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)  # ctest waits for every holder of its output pipe
        pids.append(server.pid)
        record(d, pids)
        for _ in range(400):
            if os.path.exists(port_file):
                break
            time.sleep(0.025)
        else:
            print(f"update server {name} did not start", file=sys.stderr)
            return 1
        with open(port_file) as f:
            ports[name] = int(f.read())

    with open(os.path.join(d, "kurulum.minisig"), "rb") as f:
        sig = base64.b64encode(f.read()).decode()
    for name, scheme, server, package_name in [("latest-http.json", "http", "http", "kurulum-0.1.8"),
                                               ("latest-https.json", "https", "https", "kurulum-0.1.8"),
                                               ("latest-bozuk.json", "https", "https", "kurulum-bozuk")]:
        url = f"{scheme}://127.0.0.1:{ports[server]}/files/{package_name}"
        with open(os.path.join(root, name), "w") as f:
            f.write(manifest("0.1.8", url, sig))
    with open(os.path.join(key, "anahtar.pub"), "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()
    with open(os.path.join(d, "servers.json"), "w") as f:
        json.dump({"ports": ports, "pubkey": pubkey}, f)
    return 0


if __name__ == "__main__":
    sys.exit({"start": start, "stop": stop}[sys.argv[1]](os.path.abspath(sys.argv[2])))
