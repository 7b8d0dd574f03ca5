#!/usr/bin/env python3
"""Largest numeric differences between the text output files of two folders.

For every file below DIR_A that also exists below DIR_B and differs, the
numbers at the same positions (whitespace- or comma-separated tokens) are
compared; the script prints per file the largest absolute difference and its
value, sorted so that the largest come last, and a total.  Files whose token
layout differs, or that are not text, are listed as such.
Usage: bench/max-difference.py DIR_A DIR_B [lines]   (lines: how many files to show, default 15)
"""
import os
import re
import sys

SPLIT = re.compile(r"[\s,;]+")


def numbers(path):
    with open(path, "rb") as f:
        data = f.read()
    if b"\0" in data:
        return None
    return SPLIT.split(data.decode("latin-1").strip())


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    a, b = sys.argv[1], sys.argv[2]
    show = int(sys.argv[3]) if len(sys.argv) == 4 else 15
    rows, odd = [], []
    for root, _, files in os.walk(a):
        for name in files:
            pa = os.path.join(root, name)
            rel = os.path.relpath(pa, a)
            pb = os.path.join(b, rel)
            if not os.path.isfile(pb):
                continue
            with open(pa, "rb") as fa, open(pb, "rb") as fb:
                if fa.read() == fb.read():
                    continue
            ta, tb = numbers(pa), numbers(pb)
            if ta is None or tb is None or len(ta) != len(tb):
                odd.append(rel)
                continue
            worst = (0.0, 0.0, 0.0)
            for x, y in zip(ta, tb):
                if x == y:
                    continue
                try:
                    fx, fy = float(x), float(y)
                except ValueError:
                    odd.append(rel)
                    break
                d = abs(fx - fy)
                if d > worst[0]:
                    worst = (d, fx, fy)
            rows.append((worst[0], rel, worst[1], worst[2]))
    rows.sort()
    for d, rel, x, y in rows[-show:]:
        print(f"{d:12.6g}  {rel}  ({x:.6g} -> {y:.6g})")
    print(f"{len(rows)} differing files compared, largest difference "
          f"{rows[-1][0] if rows else 0:.6g}; not comparable: {len(odd)} {sorted(set(odd))[:5]}")


if __name__ == "__main__":
    main()
