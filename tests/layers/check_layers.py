#!/usr/bin/env python3
"""Fails when an include in src/ runs against the layers of its folders.

The folders of src/ are layers: base/ at the bottom, components/ on it, the windows on those and
app/ (main, composition, the main window) at the top. A file may include its own folder and the
layers below it, and a folder of its own layer as long as no two folders include each other in a
ring; demo/ is a program apart and shares nothing. Apart from that, no files may include each
other in a ring, except within the groups listed in ALLOWED_RINGS.

Usage: check_layers.py SRC_DIR. Prints one line per finding and exits 1 when there is any.
--self-test runs the check over small trees of known findings.
"""
import os
import re
import sys

LAYERS = {
    "base": 0,
    "components": 1,
    "about": 2, "connect": 2, "display": 2, "session": 2, "terminal": 2,
    "app": 3,
}
APART = {"demo"}
# Rings allowed within these groups. A widget and its own accessibility interface know each other
# by design: the interface reads the widget, and the widget creates its interface. The screen
# model's parts share its private state (VtModelImpl.h) and are built as one.
ALLOWED_RINGS = [
    {"components/vt/VtWidget", "components/vt/VtAccessible"},
    {"components/vt/VtModel", "components/vt/VtModelImpl", "components/vt/VtScreenRing",
        "components/vt/VtScrollback", "components/vt/VtFastPath", "components/vt/VtCellWriter", "components/vt/VtSgr",
        "components/vt/VtText"},
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The unit a file belongs to: its top folder, or components/<sub>."""
    parts = path.split("/")
    if parts[0] == "components" and len(parts) > 2:
        return "components/" + parts[1]
    return parts[0]


def layer_of(path):
    return LAYERS.get(path.split("/")[0])


def read_includes(src):
    """Maps each source file (relative to src) to the files of src it includes."""
    graph = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            targets = []
            with open(full, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    beside = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
                    if os.path.isfile(os.path.join(src, beside)):
                        targets.append(beside.replace(os.sep, "/"))
                    elif os.path.isfile(os.path.join(src, inc)):
                        targets.append(inc)
            graph[rel] = targets
    return graph


def rings(nodes, edges):
    """The strongly connected parts with more than one node (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.add(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(part)

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def check(src):
    graph = read_includes(src)
    findings = []
    folder_edges, module_edges = {}, {}
    for source, targets in sorted(graph.items()):
        for target in targets:
            s_top, t_top = source.split("/")[0], target.split("/")[0]
            if s_top != t_top:
                if s_top in APART or t_top in APART:
                    findings.append(f"{source} includes {target}: {sorted(APART)[0]}/ shares nothing")
                elif layer_of(source) is None or layer_of(target) is None:
                    findings.append(f"{source} includes {target}: a folder without a layer")
                elif layer_of(target) > layer_of(source):
                    findings.append(f"{source} includes {target}: upward, {t_top}/ is above {s_top}/")
            s_folder, t_folder = folder_of(source), folder_of(target)
            if s_folder != t_folder:
                folder_edges.setdefault(s_folder, set()).add(t_folder)
            s_mod, t_mod = os.path.splitext(source)[0], os.path.splitext(target)[0]
            if s_mod != t_mod:
                module_edges.setdefault(s_mod, set()).add(t_mod)

    for part in rings(set(folder_edges) | {t for ts in folder_edges.values() for t in ts}, folder_edges):
        findings.append("folders include each other: " + ", ".join(sorted(part)))
    modules = set(module_edges) | {t for ts in module_edges.values() for t in ts}
    for part in rings(modules, module_edges):
        if not any(part <= allowed for allowed in ALLOWED_RINGS):
            findings.append("files include each other: " + ", ".join(sorted(part)))
    return findings


# Small trees that must give exactly these findings: the check itself is tested with them.
SELF_TEST_CASES = [
    ("own folder, layers below, own layer",
     {"app/a.cpp": '#include "a.h"\n#include "base/b.h"\n#include "session/c.h"\n',
      "app/a.h": "", "base/b.h": "", "session/c.h": '#include "components/ui/d.h"\n',
      "terminal/e.h": '#include "session/c.h"\n', "components/ui/d.h": '#include "base/b.h"\n'},
     []),
    ("upward include",
     {"base/b.h": '#include "app/a.h"\n', "app/a.h": ""},
     ["base/b.h includes app/a.h: upward, app/ is above base/"]),
    ("window into the top",
     {"session/c.cpp": '#include "app/a.h"\n', "app/a.h": ""},
     ["session/c.cpp includes app/a.h: upward, app/ is above session/"]),
    ("folders of one layer in a ring",
     {"session/c.cpp": '#include "terminal/e.h"\n', "terminal/e.cpp": '#include "session/c.h"\n',
      "session/c.h": "", "terminal/e.h": ""},
     ["folders include each other: session, terminal",
      "files include each other: session/c, terminal/e"]),
    ("files in a ring",
     {"base/x.cpp": '#include "y.h"\n', "base/x.h": "", "base/y.cpp": '#include "x.h"\n', "base/y.h": ""},
     ["files include each other: base/x, base/y"]),
    ("the demo shares nothing",
     {"demo/w.cpp": '#include "base/b.h"\n', "base/b.h": ""},
     ["demo/w.cpp includes base/b.h: demo/ shares nothing"]),
    ("a folder without a layer",
     {"tools/t.cpp": '#include "base/b.h"\n', "base/b.h": ""},
     ["tools/t.cpp includes base/b.h: a folder without a layer"]),
]


def self_test():
    import tempfile
    failures = 0
    for name, files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as src:
            for path, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(src, path), "w", encoding="utf-8") as f:
                    f.write(text)
            found = check(src)
        if sorted(found) != sorted(expected):
            failures += 1
            print(f"{name}: expected {expected}, found {found}")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    findings = check(sys.argv[1])
    for line in findings:
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
