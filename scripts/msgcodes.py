#!/usr/bin/env python3
"""Finds report codes typed as literals at more than one place in src/.

A code used at several sites belongs in the message table
(platform/npmsgrows.h), which counts as one place for every code it holds.
Exit 1 and one line per place when such a code is found; -v lists them all.
"""
import collections
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = "src/platform/npmsgrows.h"
LITERAL = re.compile(r'"((?:err|warn|Err|ERR|WARNING|warning) (\d{4})(?:[^"\\]|\\.)*)"')


def main():
    os.chdir(ROOT)
    files = sorted(glob.glob("src/**/*.cpp", recursive=True) + glob.glob("src/**/*.h", recursive=True))
    places = collections.defaultdict(list)
    for path in files:
        in_table = path == TABLE
        seen = set()
        for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
            for m in LITERAL.finditer(line):
                code = m.group(2)
                if in_table:
                    if code in seen:
                        continue
                    seen.add(code)
                places[code].append(f"{path}:{number}: {m.group(1)[:80]}")
    shared = {code: where for code, where in places.items() if len(where) > 1}
    for code in sorted(shared):
        for where in shared[code]:
            print(f"{code} {where}")
    return 1 if shared else 0


if __name__ == "__main__":
    sys.exit(main())
