#!/usr/bin/env python3
"""End-to-end cases of the client under Xvfb.

Each case runs in a network and mount namespace of its own: only a loopback interface (so no
traffic can leave the machine and port 80 is ours), /etc/hosts mapping the service's host names
to 127.0.0.1, and the CA bundle replaced by a test CA that signs the https server's certificate.
The test page reports what it saw with a POST to the server it came from.
"""
import argparse
import base64
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

START_HOST = "kasa.velundar.com.tr"  # the configured start page's host
HOSTS = [START_HOST, "sube.velundar.net", "velundar.com.tr", "gelistirme.velundar.test"]
OTHER_PORT = 8080
ACL_REFUSED = "Command {} not allowed by ACL"


class Failure(Exception):
    pass


def check(cond, what, detail=None):
    if not cond:
        raise Failure(what + ("" if detail is None else f": {json.dumps(detail, ensure_ascii=False)}"))


class Site:
    """The http and https servers and what reached them."""

    def __init__(self):
        self.requests = []  # (scheme, host, path)
        self.reports = []
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)
        # The update cases: what "/istemci/latest.json" and "/paket" answer, and the page's go.
        self.update = None  # {"manifest": bytes, "package": bytes, "go": bool}

    def handler(self, scheme):
        site = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                with site.lock:
                    site.requests.append((scheme, self.headers.get("Host", ""), self.path))
                if self.path.startswith("/favicon"):
                    self.send_error(404)
                    return
                with site.lock:
                    update = dict(site.update) if site.update else None
                if update is not None:
                    self.update_answer(update)
                    return
                content_type, extra = "text/html; charset=utf-8", {}
                if self.path == "/inner":
                    body = pages.INNER_PAGE
                elif self.path.startswith("/kacis/"):
                    body = pages.ESCAPE_PAGE
                elif self.path.startswith("/indir/"):
                    body = pages.DOWNLOAD_PAGE
                elif self.path.startswith("/yabanci/"):
                    body = pages.SCHEME_PAGE
                elif self.path.startswith("/birak/"):
                    body = pages.DROP_PAGE
                elif self.path == "/sel/giris":
                    body = pages.FLOOD_PAGE
                elif self.path.startswith("/ic?"):
                    body = "<!doctype html><p>ic"
                elif self.path == "/dosya.txt":
                    body, content_type = "fiş verisi\n", "text/plain; charset=utf-8"
                elif self.path == "/ek":
                    body, content_type = "ek verisi\n", "text/plain; charset=utf-8"
                    extra["Content-Disposition"] = 'attachment; filename="ek.txt"'
                else:
                    body = pages.TEST_PAGE
                body = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                for k, v in extra.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def update_answer(self, update):
                if self.path == "/istemci/latest.json":
                    body, ctype = update["manifest"], "application/json"
                elif self.path == "/paket":
                    body, ctype = update["package"], "application/octet-stream"
                elif self.path == "/devam":
                    body, ctype = (b"evet" if update["go"] else b"bekle"), "text/plain"
                else:
                    body, ctype = pages.UPDATE_PAGE.encode(), "text/html; charset=utf-8"
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    report = json.loads(data)
                except ValueError:
                    report = {"unparsed": data.decode(errors="replace")}
                report["_host"] = self.headers.get("Host", "")
                with site.arrived:
                    site.reports.append(report)
                    site.arrived.notify_all()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

        return Handler

    def serve(self, address, scheme, context=None):
        server = ThreadingHTTPServer(address, self.handler(scheme))
        if context:
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    def report(self, timeout=40, where=None):
        deadline = time.time() + timeout
        with self.arrived:
            while True:
                for r in self.reports:
                    if where is None or where(r):
                        return r
                left = deadline - time.time()
                if left <= 0:
                    raise Failure(f"no report within {timeout}s; requests: {self.requests}; "
                                  f"reports: {self.reports}")
                self.arrived.wait(left)

    def pages_seen(self):
        with self.lock:
            # The client's own update checks ("/istemci/latest.json") are not pages.
            return [(s, h, p) for s, h, p in self.requests
                    if p not in ("/inner",) and not p.startswith("/favicon") and "/istemci/" not in p]


def make_certs(tmp):
    def run(*cmd):
        subprocess.run(cmd, check=True, capture_output=True, cwd=tmp)

    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
        "ca.pem", "-days", "2", "-subj", "/CN=VELUNDAR e2e CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr",
        "-subj", "/CN=" + START_HOST)
    with open(os.path.join(tmp, "ext.cnf"), "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\n")
    run("openssl", "x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf")


def prepare_namespace(tmp):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # The resolver answers names (even from /etc/hosts) only when some interface other than
    # loopback has an address; a veth pair inside the namespace gives it one that leads nowhere.
    for cmd in (["link", "add", "e2e0", "type", "veth", "peer", "name", "e2e1"],
                ["addr", "add", "192.0.2.1/32", "dev", "e2e0"],
                ["link", "set", "e2e0", "up"], ["link", "set", "e2e1", "up"]):
        subprocess.run(["ip"] + cmd, check=True)
    hosts = os.path.join(tmp, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost " + " ".join(HOSTS) + "\n")
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    make_certs(tmp)
    subprocess.run(["mount", "--bind", os.path.join(tmp, "ca.pem"),
                    "/etc/ssl/certs/ca-certificates.crt"], check=True)


class Client:
    def __init__(self, cmd, tmp, server_text, extra_env=None):
        appdata = os.path.join(tmp, "appdata")
        os.makedirs(os.path.join(appdata, "TembrisPOS"), exist_ok=True)
        if server_text is not None:
            with open(os.path.join(appdata, "TembrisPOS", "sunucu.txt"), "w", encoding="utf-8") as f:
                f.write(server_text)
        home = os.path.join(tmp, "home")
        for d in ("cache", "data", "config"):
            os.makedirs(os.path.join(home, d), exist_ok=True)
        env = dict(os.environ, APPDATA=appdata, HOME=home, XDG_CACHE_HOME=home + "/cache",
                   XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                   COMPUTERNAME="KASA-E2E", NO_AT_BRIDGE="1")
        env.update(extra_env or {})
        self.err_path = os.path.join(tmp, "client.err")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.err, stderr=self.err,
                                     start_new_session=True)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.err.close()


def screenshot(shots, name):
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(shots, name + ".png")], check=True)


def refused(report, cmd="client_info"):
    check(report["api"] == "object", "page API present", report)
    check(report["client_info"] == {"ok": False, "error": ACL_REFUSED.format(cmd)},
          "client_info refused by the capability", report["client_info"])


def assert_client_info(report):
    ci = report["client_info"]
    check(ci.get("ok") is True, "client_info answered", ci)
    check(list(ci["value"].items()) == [("version", "0.1.7"), ("hostname", "KASA-E2E"), ("os", "windows")],
          "client_info object, keys in order", ci)
    if "client_info_orders" in report:  # the test page asks twenty times more
        orders = report["client_info_orders"]
        check(orders == ["version,hostname,os"] * 20, "key order kept on every answer", orders)


def case_allowed_localhost(site, run, shots, ctx):
    run("http://localhost/tam")
    r = site.report(where=lambda r: r.get("href") == "http://localhost/tam/giris")
    inner = site.report(timeout=10, where=lambda r: r.get("inner"))
    time.sleep(0.5)  # let the page paint its results
    screenshot(shots, "test-page")
    check(r["api"] == "object" and r["keys"][:4] == ["invoke", "listen", "emit", "emitTo"],
          "page API", r["keys"])
    check(r["keys"][4:] == ["process", "updater"], "process and update additions, in order", r["keys"])
    assert_client_info(r)
    # Unknown names are absent from the capability table, so the capability answers first.
    check(r["nosuch"] == {"ok": False, "error": ACL_REFUSED.format("nosuch")}, "nosuch", r["nosuch"])
    check(r["app_name"] == {"ok": True, "value": "VELUNDAR"}, "app.name", r["app_name"])
    check(r["shell_version"]["ok"], "app.shell_version", r["shell_version"])
    check(r["bundle_type"] == {"ok": False, "error": "Command app.bundle_type is not supported by this shell"},
          "granted but not provided", r["bundle_type"])
    check(r["menu_new"]["error"] == "Command menu.new is not supported by this shell", "menu.new", r["menu_new"])
    check(r["restart"] == {"ok": False, "error": ACL_REFUSED.format("process.restart")}, "restart", r["restart"])
    check(r["updater_check"] == {"ok": False, "error": ACL_REFUSED.format("updater.check")},
          "update addition refused", r["updater_check"])
    check(r["title"] == {"ok": True, "value": "VELUNDAR"}, "window.title", r["title"])
    # Dropped: no answer value, and the full-screen switch it asked for did not happen.
    check(r["forged"].get("value") is None, "forged message unanswered", r["forged"])
    check(r["fs_before"] == {"ok": True, "value": False}, "starts out of full screen", r["fs_before"])
    check(r["fs1"] == {"ok": True, "value": True}, "first toggle", r["fs1"])
    check(r["fs_query1"] == {"ok": True, "value": True}, "full screen after first toggle", r["fs_query1"])
    check(r["size1"][:2] == r["size1"][2:], "window covers the screen in full screen", r["size1"])
    check(r["fs2"] == {"ok": True, "value": False}, "second toggle", r["fs2"])
    check(r["fs_query2"] == {"ok": True, "value": False}, "out of full screen again", r["fs_query2"])
    check(r["size2"][1] < r["size2"][3], "window smaller than the screen again", r["size2"])
    check(r["emit"] == {"ok": True, "value": None}, "event.emit", r["emit"])
    check(r["own_event"] == [{"a": 1, "t": "ğüşıöç"}], "page listener got the payload", r["own_event"])
    check(r["after_unlisten"] == 1, "nothing after unlisten", r["after_unlisten"])
    check(inner["api"] == "undefined", "no API in an iframe", inner)
    check(inner["top_api"].startswith("blocked"), "top's API out of the iframe's reach", inner)
    for key in ("post", "post_no_secret"):
        if key in inner:
            check(inner[key].get("value") is None, "iframe message unanswered", inner)
    check(r["fs_after_frame"] == {"ok": True, "value": False}, "iframe toggled nothing", r["fs_after_frame"])
    seen = site.pages_seen()
    check(seen[-1] == ("http", "localhost", "/tam/giris"), "stored server's page", seen)


def case_export_leaves_loop_free(site, run, shots, ctx):
    tmp = ctx["tmp"]
    temp = os.path.join(tmp, "geçici")
    os.makedirs(temp)
    document = '{"kaynak":"SambaPOS","db":"{{Baglanti}}","ad":"Çay \\"büyük\\""}'
    with open(os.path.join(tmp, "belge.json"), "w", encoding="utf-8") as f:
        f.write(document)
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
    run("http://localhost/aktar", {
        "PATH": os.path.abspath(fixtures) + ":" + os.environ["PATH"], "TMPDIR": temp,
        "VELUNDAR_PS_SLEEP": "3", "VELUNDAR_PS_DOCUMENT": os.path.join(tmp, "belge.json")})
    r = site.report(where=lambda r: r.get("href") == "http://localhost/aktar/giris")
    check(r["info_during_export"].get("ok") is True, "client_info answered during the export", r)
    check(r["export_pending_at_info"], "the export was still running when client_info answered", r)
    check(r["info_ms"] < 2500, "client_info did not wait for the export", r)
    check(r["export"] == {"ok": True, "value": document.replace("{{Baglanti}}", " SambaPOS5 ")},
          "the document's text, as one string", r["export"])
    check(r["export_ms"] >= 2500, "the export waited for the hanging script", r)
    check(os.listdir(temp) == [], "no temporary file remains", os.listdir(temp))


def case_other_port(site, run, shots, ctx):
    run(f"http://localhost:{OTHER_PORT}")
    refused(site.report(where=lambda r: r.get("href") == f"http://localhost:{OTHER_PORT}/giris"))


def case_other_host(site, run, shots, ctx):
    run("http://127.0.0.2/")
    refused(site.report(where=lambda r: r.get("href") == "http://127.0.0.2/giris"))


def case_http_service_domain(site, run, shots, ctx):
    run(f"http://{START_HOST}")
    refused(site.report(where=lambda r: r.get("href") == f"http://{START_HOST}/giris"))


def case_remote_poses_as_local(site, run, shots, ctx):
    """A remote page the capability refuses cannot get the local origin's rights."""
    run("http://127.0.0.2/kacis")
    page = "http://127.0.0.2/kacis/giris"
    r = site.report(where=lambda r: r.get("phase") in ("/kacis/giris", "left"))
    check(r["phase"] != "left", "the window left the remote page for the local one", r)
    refused(r)
    tries = r["attempts"]
    for kind in ("pushState", "replaceState"):
        t = tries[kind]
        check(t["threw"] == "SecurityError" and t["href"] == page, f"{kind} to the local origin", t)
    # WebKit makes no frame at all for a local page inside a remote one.
    f = tries["iframe"]
    check(not f["frame_at_once"] and not f["frame"] and not f["loaded"], "local page in an iframe", f)
    check(f["api"].startswith("blocked"), "nothing inside the iframe to call", f)
    # The navigation is dropped: no pagehide, and the remote page still runs there afterwards.
    check(tries["navigation"]["href"] == page, "top-level navigation to the local origin", tries)
    for t in tries.values():
        check(t["client_info"] == {"ok": False, "error": ACL_REFUSED.format("client_info")},
              "client_info refused after the attempt", tries)
    # Its own next navigation then goes through, so the local one was refused, not just slow.
    refused(site.report(timeout=20, where=lambda r: r.get("phase") == "/kacis/son"))
    seen = site.pages_seen()
    check(seen == [("http", "127.0.0.2", "/kacis/giris"), ("http", "127.0.0.2", "/kacis/son")],
          "pages loaded", seen)


def stays_on_start_page(site):
    r = site.report(where=lambda r: r.get("href") == f"https://{START_HOST}/giris")
    assert_client_info(r)  # the service's https pages may call the client's commands
    time.sleep(2.5)
    seen = site.pages_seen()
    check(seen == [("https", START_HOST, "/giris")], "stays on the configured start page", seen)


def case_no_server_file(site, run, shots, ctx):
    run(None)
    stays_on_start_page(site)


def case_blank_in_host(site, run, shots, ctx):
    run("https://ho st.velundar.net")
    stays_on_start_page(site)


def case_https_with_path(site, run, shots, ctx):
    run("https://sube.velundar.net/yol/")
    r = site.report(where=lambda r: r.get("href") == "https://sube.velundar.net/yol/giris")
    assert_client_info(r)
    seen = site.pages_seen()
    check(seen[-1] == ("https", "sube.velundar.net", "/yol/giris"), "the stored server's page", seen)


def case_native_event(site, run_probe, shots, ctx):
    run_probe("http://localhost/olay/giris")
    r = site.report(where=lambda r: r.get("href") == "http://localhost/olay/giris")
    events = r["native_events"]
    check(len(events) >= 2, "events from the client reached the listener", r)
    for e in events:
        check(e["event"] == "guncelleme-hazir" and isinstance(e["id"], int), "event record", e)
        check(isinstance(e["payload"], str) and e["payload"].startswith("9.9."), "payload", e)


def case_local_page(site, run_probe, shots, ctx):
    run_probe("velundar://localhost/probe.html")
    r = site.report(where=lambda r: r.get("href") == "velundar://localhost/probe.html")
    assert_client_info(r)


def case_loading_page_shot(site, run_probe, shots, ctx=None):
    run_probe("velundar://localhost/")
    time.sleep(2.5)
    screenshot(shots, "loading-page")


class Release:
    """Versions offered to the test-key client, signed with the build's throwaway key."""

    def __init__(self, site, args, tmp):
        self.site, self.args, self.tmp = site, args, tmp
        self.record = os.path.join(tmp, "kurulum-kaydi")
        self.log = os.path.join(tmp, "appdata", "TembrisPOS", "istemci.log")

    def offer(self, version, tamper=False, go=False):
        package = os.path.join(self.tmp, "paket")
        with open(self.args.installer, "rb") as src, open(package, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["minisign", "-S", "-s", self.args.update_key, "-m", package,
                        "-t", "VELUNDAR e2e " + version], check=True, capture_output=True)
        with open(package, "rb") as f:
            body = bytearray(f.read())
        with open(package + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        if tamper:
            body[len(body) // 2] ^= 1
        manifest = {"version": version, "notes": "e2e", "pub_date": "2026-12-01T10:00:00Z",
                    "platforms": {"linux-x86_64": {"url": "http://localhost/paket",
                                                   "signature": signature}}}
        with self.site.lock:
            self.site.update = {"manifest": json.dumps(manifest).encode(), "package": bytes(body),
                                "go": go}

    def go(self):
        with self.site.lock:
            self.site.update["go"] = True

    def start(self, clients):
        # The client's pid goes to the stand-in installer, which records whether it still runs.
        cmd = ["sh", "-c", 'VELUNDAR_STANDIN_CLIENT_PID=$$ exec "$0"', self.args.test_key_client]
        c = Client(cmd, self.tmp, "http://localhost", {"VELUNDAR_STANDIN_OUT": self.record})
        clients.append(c)
        return c

    def log_lines(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [line.rstrip("\n").split("] ", 1)[1] for line in f]
        except FileNotFoundError:
            return []

    def wait_log(self, n, timeout=40):
        deadline = time.time() + timeout
        while len(self.log_lines()) < n and time.time() < deadline:
            time.sleep(0.1)
        return self.log_lines()

    def installed(self, client, timeout=60):
        """The client ended with status 0 and the stand-in installer got the two arguments."""
        try:
            code = client.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the client did not end after the installer started")
        check(code == 0, "the client ended with status 0", code)
        deadline = time.time() + 30
        while not os.path.exists(self.record) and time.time() < deadline:
            time.sleep(0.1)
        check(os.path.exists(self.record), "the installer ran")
        with open(self.record) as f:
            rec = [line.rstrip("\n").split("=", 1) for line in f]
        args = [v for k, v in rec if k == "arg"]
        check(args == ["--passive", os.path.realpath(self.args.test_key_client)],
              "installer arguments", args)


def case_update_at_start(site, args, tmp, clients):
    release = Release(site, args, tmp)
    release.offer("0.1.8")
    release.installed(release.start(clients))
    check(release.log_lines() == ["yeni sürüm 0.1.8 indiriliyor (sessiz=true)"], "log",
          release.log_lines())


def case_update_announced(site, args, tmp, clients):
    release = Release(site, args, tmp)
    release.offer("0.1.7")
    client = release.start(clients)
    site.report(where=lambda r: r.get("phase") == "ready")
    check(release.wait_log(1) == ["güncelleme yok"], "nothing newer at start", release.log_lines())
    release.offer("0.1.8", go=True)
    r = site.report(where=lambda r: r.get("phase") == "checked")
    check(r["check"] == {"ok": True, "value": "0.1.8"}, "check_update answers the version", r)
    check(r["events"] == ["0.1.8"], "the listener got guncelleme-hazir with the version", r)
    release.installed(client)
    with site.lock:
        answered = [x for x in site.reports if x.get("phase") == "install-answered"]
    check(not answered, "install_update was not answered", answered)
    check(release.log_lines() == ["güncelleme yok", "yeni sürüm 0.1.8 indiriliyor (sessiz=false)"],
          "log", release.log_lines())


def case_update_tampered(site, args, tmp, clients):
    release = Release(site, args, tmp)
    release.offer("0.1.8", tamper=True)
    client = release.start(clients)
    lines = release.wait_log(2)
    check(len(lines) == 2 and lines[0] == "yeni sürüm 0.1.8 indiriliyor (sessiz=true)"
          and lines[1].startswith("güncelleme hatası: paketin imzası doğrulanamadı"), "log", lines)
    site.report(where=lambda r: r.get("phase") == "ready")
    time.sleep(1)
    check(client.proc.poll() is None, "the client keeps running", client.proc.returncode)
    check(not os.path.exists(release.record), "no installer started")


def case_no_display(client, tmp):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["APPDATA"] = tmp
    p = subprocess.run([client], env=env, capture_output=True, timeout=30)
    err = p.stderr.decode("utf-8", "replace")
    check(p.returncode == 101, "exit status 101", [p.returncode, err])
    check("VELUNDAR istemcisi başlatılamadı: " in err, "start failure text", err)


def files_named(root, parts):
    found = []
    for d, _, names in os.walk(root):
        found += [os.path.join(d, n) for n in names if any(p in n for p in parts)]
    return found


def stays(site, run, shots, path, shot):
    """Runs the client on a staying page; the page must still be there, its bridge answering."""
    run("http://localhost" + path)
    r = site.report(where=lambda r: r.get("phase") == "after")
    screenshot(shots, shot)
    check(r["href"] == f"http://localhost{path}/giris", "the page stayed", r)
    check(r["client_info"].get("ok") is True, "its bridge still answers", r)


def case_refused_downloads(site, run, shots, ctx):
    """No page can save files: a download link, an attachment in a frame or as the page."""
    stays(site, run, shots, "/indir", "downloads-refused")
    # An attachment is known only from its answer, so it must have been asked for; a download
    # link may be cancelled before its request goes out.
    asked = [p for _, _, p in site.requests]
    check(asked.count("/ek") >= 2, "the frame and the page asked for the attachment", asked)
    saved = files_named(ctx["tmp"], ("fis.txt", "ek.txt", "dosya.txt"))
    check(not saved, "nothing was saved", saved)


def case_foreign_schemes(site, run, shots, ctx):
    """A mailto: link and an unknown scheme leave the point-of-sale page where it is."""
    stays(site, run, shots, "/yabanci", "foreign-schemes")


def case_file_drop(site, run, shots, ctx):
    """A file dragged onto the window reaches the page as an event; the page stays."""
    run("http://localhost/birak")
    site.report(where=lambda r: r.get("phase") == "listening")
    time.sleep(0.5)
    dropped = os.path.join(ctx["tmp"], "fiş 1.txt")
    with open(dropped, "w", encoding="utf-8") as f:
        f.write("fiş\n")
    drag = subprocess.run([ctx["drag"], dropped, "800", "450"], capture_output=True, timeout=30)
    r = site.report(where=lambda r: r.get("phase") == "after", timeout=30)
    screenshot(shots, "file-drop")
    check(r["href"] == "http://localhost/birak/giris", "the page stayed", r)
    check(len(r["heard"]) == 1 and r["heard"][0]["paths"] == [dropped], "the page heard the file", r)
    pos = r["heard"][0]["position"]
    check(isinstance(pos["x"], (int, float)) and isinstance(pos["y"], (int, float)), "position", pos)
    check(r["client_info"].get("ok") is True, "its bridge still answers", r)
    check(drag.returncode == 0, "the drop was taken", drag.stderr.decode(errors="replace"))


def case_flooding_old_page(site, run, shots, ctx):
    """An old page flooding the view with frame navigations does not cost the next page its bridge."""
    run("http://127.0.0.2/sel")
    r = site.report(where=lambda r: r.get("href") == "http://localhost/sel/son")
    assert_client_info(r)


def case_task_panic(site, run_probe, shots, ctx):
    """A command whose task throws is rejected with the runtime's text; the client goes on."""
    run_probe("velundar://localhost/patla.html")
    r = site.report(where=lambda r: r.get("href") == "velundar://localhost/patla.html")
    error = r["panic"].get("error", "")
    check(re.fullmatch(r'task [0-9]+ panicked with message "bilerek patladı"', error),
          "the task's text", r["panic"])
    assert_client_info(r)
    check(ctx["clients"][-1].proc.poll() is None, "the client still runs")


CASES = {
    "allowed_localhost": case_allowed_localhost,
    "other_port": case_other_port,
    "other_host": case_other_host,
    "http_service_domain": case_http_service_domain,
    "no_server_file": case_no_server_file,
    "blank_in_host": case_blank_in_host,
    "https_with_path": case_https_with_path,
    "remote_poses_as_local": case_remote_poses_as_local,
    "refused_downloads": case_refused_downloads,
    "foreign_schemes": case_foreign_schemes,
    "file_drop": case_file_drop,
    "flooding_old_page": case_flooding_old_page,
    "export_leaves_loop_free": case_export_leaves_loop_free,
}
UPDATE_CASES = {
    "update_at_start": case_update_at_start,
    "update_announced": case_update_announced,
    "update_tampered": case_update_tampered,
}
PROBE_CASES = {
    "native_event": case_native_event,
    "local_page": case_local_page,
    "task_panic": case_task_panic,
}


def inner(args):
    tmp = tempfile.mkdtemp(prefix="velundar-e2e-")
    prepare_namespace(tmp)
    site = Site()
    for addr in (("127.0.0.1", 80), ("127.0.0.1", OTHER_PORT), ("127.0.0.2", 80)):
        site.serve(addr, "http")
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(tmp, "srv.pem"), os.path.join(tmp, "srv.key"))
    site.serve(("127.0.0.1", 443), "https", tls)

    # A window manager, so that full screen and maximising really happen.
    wm = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "yes"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    clients = []

    def run_client(server_text, extra_env=None):
        clients.append(Client([args.client], tmp, server_text, extra_env))

    def run_probe(url):
        clients.append(Client([args.probe, url], tmp, None))

    try:
        time.sleep(0.3)
        ctx = {"tmp": tmp, "drag": args.drag, "clients": clients}
        if args.case in CASES:
            CASES[args.case](site, run_client, args.shots, ctx)
        elif args.case in UPDATE_CASES:
            UPDATE_CASES[args.case](site, args, tmp, clients)
        else:
            PROBE_CASES[args.case](site, run_probe, args.shots, ctx)
            if args.case == "local_page":
                for c in clients:
                    c.stop()
                clients.clear()
                case_loading_page_shot(site, run_probe, args.shots)
    except Failure as e:
        for c in clients:
            with open(c.err_path, "rb") as f:
                sys.stderr.write(f.read().decode("utf-8", "replace")[-4000:])
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        return 1
    finally:
        for c in clients:
            c.stop()
        os.killpg(wm.pid, signal.SIGTERM)
        wm.wait()
    print(f"ok {args.case}")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--test-key-client", required=True)
    ap.add_argument("--update-key", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--shots")
    ap.add_argument("--drag")
    ap.add_argument("case")
    args = ap.parse_args()
    if args.case == "no_display":
        with tempfile.TemporaryDirectory() as tmp:
            try:
                case_no_display(args.client, tmp)
            except Failure as e:
                print(f"FAIL no_display: {e}", file=sys.stderr)
                return 1
        print("ok no_display")
        return 0
    if os.environ.get("VELUNDAR_E2E_INSIDE") == "1":
        return inner(args)
    env = dict(os.environ, VELUNDAR_E2E_INSIDE="1")
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x900x24 -nolisten tcp",
           "unshare", "--net", "--mount", sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    return subprocess.run(cmd, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
