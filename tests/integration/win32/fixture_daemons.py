"""The daemons a fixture of the Windows tests starts, recorded by id in the fixture's folder: its
stop step ends those and no others, then removes the folder."""
import os
import shutil
import signal
import time


def record(d, pids):
    with open(os.path.join(d, "daemons.pid"), "w") as f:
        f.write(" ".join(map(str, pids)))


def stop(d):
    try:
        with open(os.path.join(d, "daemons.pid")) as f:
            pids = [int(p) for p in f.read().split()]
    except (OSError, ValueError):
        pids = []
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    time.sleep(0.2)
    shutil.rmtree(d, ignore_errors=True)
    return 0
