#!/usr/bin/env python3
"""Holds the source tree to its layers (the order of KELP_LAYERS in CMakeLists.txt).

  layers.py                 checks includes: exit 1 and one line per fault
  layers.py --build DIR     also checks calls: every symbol a layer's library
                            needs from the project comes from its own layer or
                            a lower one (read with nm from DIR's libraries)
  layers.py --stats         prints the include figures of the tree

An include fault is a project header of a higher layer, a subsystem header
other than a state header in core/npdata.h, or a third-party header in a
public header (only .cpp files and *int.h headers may hold those).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)
# Libraries whose headers stay out of public headers.
THIRD_PARTY = ("jansson.h", "GL/", "EGL/", "oscpack/", "FreeImage.h", "assimp/", "SOIL/", "X11/",
               "mysql.h", "mysql/", "curl/")


def layers():
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    m = re.search(r"set\(KELP_LAYERS ([^)]*)\)", text)
    return m.group(1).split()


def sources():
    out = []
    for folder, _, files in os.walk(SRC):
        for name in files:
            if name.endswith((".cpp", ".h")):
                out.append(os.path.relpath(os.path.join(folder, name), SRC))
    return sorted(out)


def includes(path):
    text = open(os.path.join(SRC, path), encoding="utf-8", errors="replace").read()
    return [(kind == '"', name) for kind, name in INCLUDE.findall(text)]


def is_state(header):
    return header.endswith("state.h")


def check_includes(order, files):
    rank = {layer: i for i, layer in enumerate(order)}
    faults = []
    known = set(files)
    for f in files:
        own = f.split("/")[0]
        if own not in rank:
            faults.append(f"{f}: folder {own} is not a layer of CMakeLists.txt")
            continue
        public_header = f.endswith(".h") and not f.endswith("int.h")
        for quoted, name in includes(f):
            if not quoted:
                if public_header and name.startswith(THIRD_PARTY):
                    faults.append(f"{f}: public header includes the library header <{name}>")
                continue
            if name not in known:
                continue
            target = name.split("/")[0]
            if f == "core/npdata.h":
                if target not in ("platform", "core") and not is_state(name):
                    faults.append(f"{f}: includes {name}, which is not a state header")
                continue
            # State headers together make up the context record.
            if is_state(f) and is_state(name):
                continue
            if rank[target] > rank[own]:
                faults.append(f"{f}: includes {name} of the higher layer {target}")
    return faults


def symbols(lib, defined):
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run(["nm", "-C", flag, "--format=posix", lib], capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        if not line or line.endswith(":"):
            continue
        if defined:
            # posix format: name type value size, name may hold spaces
            m = re.match(r"^(.*) ([A-Za-z]) [0-9a-f]*( [0-9a-f]*)?$", line)
            if m and m.group(2) in "TDBRVWu":
                names.add(m.group(1))
        else:
            m = re.match(r"^(.*) [Uw]\s*$", line)
            if m:
                names.add(m.group(1))
    return names


def check_calls(order, build):
    libs = {}
    for layer in order:
        path = os.path.join(build, f"libkelp_{layer}.a")
        if not os.path.exists(path):
            return [f"{path}: not built"]
        libs[layer] = path
    defined = {layer: symbols(libs[layer], True) for layer in order}
    faults = []
    for i, layer in enumerate(order):
        below = set().union(*(defined[l] for l in order[: i + 1]))
        for name in sorted(symbols(libs[layer], False) - below):
            for higher in order[i + 1:]:
                if name in defined[higher]:
                    faults.append(f"kelp_{layer} calls {name} of the higher layer {higher}")
                    break
    return faults


def closure(graph, f):
    seen, stack = set(), list(graph[f])
    while stack:
        x = stack.pop()
        if x not in seen:
            seen.add(x)
            stack.extend(graph.get(x, ()))
    seen.discard(f)
    return seen


def stats(order, files):
    known = set(files)
    rank = {layer: i for i, layer in enumerate(order)}
    graph = {f: [n for q, n in includes(f) if q and n in known] for f in files}
    cpp = [f for f in files if f.endswith(".cpp")]
    counts = sorted(len(closure(graph, f)) for f in cpp)
    arrows, up, up_state = set(), set(), set()
    for f in files:
        for n in graph[f]:
            arrow = (f.split("/")[0], n.split("/")[0])
            if arrow[0] == arrow[1]:
                continue
            arrows.add(arrow)
            if arrow[0] in rank and arrow[1] in rank and rank[arrow[1]] > rank[arrow[0]]:
                (up_state if is_state(n) and (f == "core/npdata.h" or is_state(f)) else up).add(arrow)
    print(f"source files: {len(cpp)}")
    print(f"project headers a median source file includes, directly and through others: {statistics.median(counts)}")
    print(f"folder-to-folder include arrows: {len(arrows)}")
    print(f"arrows to a higher layer: {len(up - up_state)} (besides {len(up_state)} to state headers from the context record)")
    up = up - up_state
    for a in sorted(up):
        print(f"  {a[0]} -> {a[1]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="build folder holding the layers' libraries")
    parser.add_argument("--stats", action="store_true")
    args = parser.parse_args()
    order, files = layers(), sources()
    if args.stats:
        stats(order, files)
        return 0
    faults = check_includes(order, files)
    if args.build:
        faults += check_calls(order, args.build)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
