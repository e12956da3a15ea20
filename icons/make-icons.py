#!/usr/bin/env python3
"""Renders icon.svg into icon.png and the six-image icon.ico (PNG entries)."""
import os
import struct
import subprocess
import sys

SIZES = [32, 16, 24, 48, 64, 256]  # order of the executable's icon group
here = os.path.dirname(os.path.abspath(__file__))
src = os.path.join(here, "icon.svg")


def render(size):
    return subprocess.run(
        ["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", src],
        check=True, capture_output=True).stdout


images = [render(s) for s in SIZES]
with open(os.path.join(here, "icon.png"), "wb") as f:
    f.write(render(256))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, png in zip(SIZES, images):
    dim = 0 if size == 256 else size  # 0 means 256 in an icon directory
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
with open(os.path.join(here, "icon.ico"), "wb") as f:
    f.write(header + entries + b"".join(images))
print("icon.ico:", ", ".join(str(s) for s in SIZES), file=sys.stderr)
