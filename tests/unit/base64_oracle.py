#!/usr/bin/env python3
"""Compares the client's strict Base64 decoder with Python's over random and mutated inputs."""
import base64
import binascii
import random
import re
import subprocess
import sys

ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
MESSAGES = re.compile(
    r"^(Invalid symbol \d+, offset \d+\.|Invalid input length: \d+|Invalid padding|"
    r"Invalid last symbol \d+, offset \d+\.)$")


def oracle(s):
    """Strict decoding: Python's validating decoder plus canonical padding and zero trailing bits,
    which together mean that re-encoding gives back the input."""
    try:
        out = base64.b64decode(s, validate=True)
    except (binascii.Error, ValueError):
        return None
    if base64.b64encode(out) != s:
        return None
    return out


def mutate(rng, s):
    s = bytearray(s)
    for _ in range(rng.randint(1, 3)):
        op = rng.randrange(7)
        pos = rng.randint(0, len(s))
        if op == 0 and s:
            s[rng.randrange(len(s))] = rng.choice(ALPHABET)
        elif op == 1:
            s[pos:pos] = b"="
        elif op == 2 and s:
            del s[rng.randrange(len(s))]
        elif op == 3:
            s += b"=" * rng.randint(1, 3)
        elif op == 4 and s:
            s[-1:] = bytes([rng.choice(ALPHABET)])
        elif op == 5:
            s[pos:pos] = bytes([rng.randrange(256)])
        elif op == 6 and len(s) > 2 and s.endswith(b"="):
            i = len(s.rstrip(b"=")) - 1
            s[i] = rng.choice(ALPHABET)  # disturb the trailing bits
    return bytes(s)


def inputs(rng, count):
    out = [b"", b"=", b"==", b"A", b"AA", b"AAA", b"AAAA", b"AA==", b"AB==", b"AAA=", b"AAB="]
    while len(out) < count:
        kind = rng.randrange(4)
        raw = bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
        valid = base64.b64encode(raw)
        if kind == 0:
            out.append(valid)
        elif kind == 1:
            out.append(mutate(rng, valid))
        elif kind == 2:
            out.append(bytes(rng.choice(ALPHABET + b"=") for _ in range(rng.randint(0, 24))))
        else:
            out.append(bytes(rng.randrange(256) for _ in range(rng.randint(0, 12))))
    return out


def main():
    # The decoder's command (under Wine: the emulator, then the program), then the count.
    cli = sys.argv[1:-1]
    count = int(sys.argv[-1])
    rng = random.Random(20261215)
    cases = inputs(rng, count)
    stdin = "".join(c.hex() + "\n" for c in cases)
    got = subprocess.run(cli, input=stdin, capture_output=True, text=True, check=True).stdout
    lines = got.split("\n")[:-1]
    assert len(lines) == len(cases), (len(lines), len(cases))
    bad = 0
    accepted = 0
    for case, line in zip(cases, lines):
        want = oracle(case)
        if line.startswith("OK "):
            ok = want is not None and bytes.fromhex(line[3:]) == want
            accepted += 1
        else:
            ok = want is None and MESSAGES.match(line[4:]) is not None
        if not ok:
            bad += 1
            if bad <= 20:
                print(f"disagree: {case!r}: client {line!r}, python {want!r}")
    print(f"{len(cases)} inputs, {accepted} accepted, {bad} disagreements")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
