#!/usr/bin/env python3
"""A private cupsd for the Windows spooler tests, which Wine reaches through CUPS_SERVER.

  private_cupsd.py start DIR   configuration, one raw file queue, the daemon, ~/.cups/lpoptions
  private_cupsd.py stop DIR    ends that daemon (by its recorded id) and removes DIR

The queue carries the option "raw" for the user (DIR/home): without it Wine lets CUPS guess the
document type, and text jobs are refused while EndDocPrinter still reports success.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

from fixture_daemons import record, stop

QUEUE = "Kasa_Yazicisi"
SOURCE = os.path.dirname(os.path.abspath(__file__))
PPD = os.path.join(SOURCE, "..", "..", "fixtures", "receipt-file.ppd")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def start(d):
    shutil.rmtree(d, ignore_errors=True)
    for sub in ("spool", "cache", "state", "log", "ppd", "out", "tmp", "home/.cups"):
        os.makedirs(os.path.join(d, sub))
    os.chmod(d, 0o755)  # the filters run as lp
    os.chmod(os.path.join(d, "tmp"), 0o1777)
    sock = os.path.join(d, "cups.sock")
    write(os.path.join(d, "cupsd.conf"),
          f"Listen {sock}\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
          "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
          "</Policy>\n")
    write(os.path.join(d, "cups-files.conf"),
          f"ServerRoot {d}\nRequestRoot {d}/spool\nTempDir {d}/tmp\nStateDir {d}/state\n"
          f"CacheDir {d}/cache\nErrorLog {d}/log/error_log\nAccessLog {d}/log/access_log\n"
          f"PageLog {d}/log/page_log\nPrintcap {d}/printcap\nFileDevice Yes\n"
          "User lp\nGroup lp\nSystemGroup root\n")
    write(os.path.join(d, "printers.conf"),
          f"<Printer {QUEUE}>\nState Idle\nAccepting Yes\nDeviceURI file://{d}/out/receipt.prn\n"
          "</Printer>\n")
    shutil.copy(PPD, os.path.join(d, "ppd", QUEUE + ".ppd"))
    write(os.path.join(d, "home", ".cups", "lpoptions"), f"Dest {QUEUE} raw\n")
    daemon = subprocess.Popen(
        ["cupsd", "-f", "-c", os.path.join(d, "cupsd.conf"), "-s", os.path.join(d, "cups-files.conf")],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    record(d, [daemon.pid])
    for _ in range(200):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(sock)
            return 0
        except OSError:
            time.sleep(0.05)
    print("cupsd did not start", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit({"start": start, "stop": stop}[sys.argv[1]](os.path.abspath(sys.argv[2])))
