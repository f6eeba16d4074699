#!/usr/bin/env python3
"""Fails when a build used a file from a Debian package that scripts/deps.sh neither names nor
pulls in through its dependencies: such a build works here and fails on a fresh machine.

    check-deps.py BUILD-DIR [--without PACKAGE]...

What the build used: every header in the compiler's dependency files, every library on a link line
and every shared library the built programs load, the compilers, and the files of the CMake
packages that configuring found. Each file's package comes from dpkg; the allowed packages are
deps.sh's lists (with --test), everything they depend on (not recommends), and what every Debian
system has (priority required or important). --without drops a package from the lists, to show
that the check notices.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

SYSTEM_ROOTS = ("/usr/", "/lib", "/bin/", "/sbin/", "/etc/", "/opt/")


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


def depfile_paths(build):
    """Headers the compiler read, from its .d files (make and ninja both keep them)."""
    paths = set()
    for d in build.rglob("*.d"):
        try:
            text = d.read_text(errors="replace")
        except OSError:
            continue
        for token in text.replace("\\\n", " ").split():
            if token.startswith("/") and not token.endswith(":"):
                paths.add(token)
    return paths


def link_paths(build):
    """Libraries named on link lines, by path or by -l."""
    paths, names = set(), set()
    for link in build.rglob("link.txt"):
        for token in link.read_text(errors="replace").split():
            if token.startswith("/") and re.search(r"\.(so[.0-9]*|a)$", token):
                paths.add(token)
            elif token.startswith("-l") and len(token) > 2:
                names.add(token[2:])
    for name in names:
        for suffix in (".so", ".a"):
            found = run("gcc", f"-print-file-name=lib{name}{suffix}", check=False).strip()
            if found.startswith("/"):
                paths.add(found)
                break
    return paths


def loaded_paths(build):
    """Shared libraries that the built programs load when they run."""
    paths = set()
    for f in build.rglob("*"):
        if not f.is_file() or not os.access(f, os.X_OK) or "CMakeFiles" in f.parts:
            continue
        with open(f, "rb") as fh:
            if fh.read(4) != b"\x7fELF":
                continue
        for line in run("ldd", str(f), check=False).splitlines():
            m = re.search(r"=> (/\S+)", line) or re.match(r"\s*(/\S+)", line)
            if m:
                paths.add(m.group(1))
    return paths


def cache_paths(build):
    """The tools the build ran, and each CMake package's own configuration file. Other cache
    entries only record what CMake found, used or not."""
    paths = set()
    tools = re.compile(r"CMAKE_[A-Z_]*COMPILER|CMAKE_MAKE_PROGRAM|CMAKE_LINKER|CMAKE_AR|PKG_CONFIG_EXECUTABLE")
    for line in (build / "CMakeCache.txt").read_text(errors="replace").splitlines():
        m = re.match(r"([A-Za-z0-9_]+):[A-Z]+=(/.*)$", line)
        if not m:
            continue
        key, value = m.groups()
        p = Path(value)
        if key.endswith("_DIR") and p.is_dir():
            name = key[: -len("_DIR")]
            paths.update(str(f) for f in (p / f"{name}Config.cmake", p / f"{name.lower()}-config.cmake")
                         if f.is_file())
        elif tools.fullmatch(key) and p.is_file():
            paths.add(value)
    return paths


def owners(paths):
    """Maps each path to the package that holds it (None when no package does)."""
    def candidates(path):
        seen = [path, os.path.realpath(path)]
        for p in list(seen):
            # With merged /usr, dpkg may know a file by either name.
            if p.startswith("/usr/"):
                seen.append(p[4:])
            elif p.startswith(("/lib", "/bin/", "/sbin/")):
                seen.append("/usr" + p)
        return list(dict.fromkeys(seen))

    tries = {path: candidates(path) for path in paths}
    every = sorted({c for cs in tries.values() for c in cs})
    known = {}
    for i in range(0, len(every), 500):
        out = subprocess.run(["dpkg", "-S", *every[i:i + 500]], capture_output=True, text=True).stdout
        for line in out.splitlines():
            pkgs, _, path = line.partition(": ")
            if path and not pkgs.startswith("diversion"):
                known[path] = [p.strip().split(":")[0] for p in pkgs.split(",")]
    return {path: next((known[c] for c in cs if c in known), None) for path, cs in tries.items()}


def allowed_packages(lists):
    out = run("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
              "--no-breaks", "--no-replaces", "--no-enhances", *lists)
    allowed = set(lists)
    for line in out.splitlines():
        # "  Depends: name", " |Depends: name" (an alternative), or a bare name: a package
        # met on the way, or a provider of the virtual package above it.
        name = re.sub(r"^\|?[A-Za-z-]+: ", "", line.strip())
        name = name.strip("<>").split(":")[0]
        if name:
            allowed.add(name)
    base = run("dpkg-query", "-W", "-f", "${Package}\t${Priority}\t${Essential}\n")
    for line in base.splitlines():
        pkg, priority, essential = (line.split("\t") + ["", ""])[:3]
        if priority in ("required", "important") or essential == "yes":
            allowed.add(pkg)
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--without", action="append", default=[], metavar="PACKAGE")
    args = parser.parse_args()

    build = args.build.resolve()
    source = Path(__file__).resolve().parent.parent
    lists = run(str(source / "scripts" / "deps.sh"), "--list", "--test").split()
    lists = [p for p in lists if p not in args.without]

    used = depfile_paths(build) | link_paths(build) | loaded_paths(build) | cache_paths(build)
    used = {p for p in used if p.startswith(SYSTEM_ROOTS) and os.path.exists(p)
            and not p.startswith((str(source) + "/", str(build) + "/"))}
    allowed = allowed_packages(lists)

    outside, strays = {}, []
    for path, pkgs in sorted(owners(used).items()):
        if pkgs is None:
            strays.append(path)
        elif not any(p in allowed for p in pkgs):
            outside.setdefault(pkgs[0], path)

    for pkg, path in sorted(outside.items()):
        print(f"check-deps: the build uses {pkg} (for example {path}), which scripts/deps.sh neither "
              f"names nor pulls in: add it to deps.sh's lists", file=sys.stderr)
    for path in strays:
        print(f"check-deps: the build uses {path}, which no Debian package holds (installed by hand?)",
              file=sys.stderr)
    if outside or strays:
        return 1
    print(f"check-deps: the {len(used)} system files the build used all come from deps.sh's packages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
