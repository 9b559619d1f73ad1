#!/usr/bin/env python3
"""Checks that every folder of src/ includes only the folders it names in src/CMakeLists.txt.

A folder's sources and headers may include the headers of another folder only when that
folder is named in its `tovrel_module` call (PUBLIC or LINKS). Since a folder can name only
folders defined before it, this also keeps every include pointing down the layers. Prints
each include that breaks the rule and exits 1; exits 0 when there is none.

Usage: check_module_includes.py SRC_DIR
"""
import pathlib
import re
import sys


def modules(cmake_text):
    """(name, folder, named libraries) of each tovrel_module call, in the order defined."""
    out = []
    for m in re.finditer(r"^tovrel_module\((\w+)\s+DIR\s+(\S+)(.*?)\)\s*$", cmake_text, re.M | re.S):
        named = set(re.findall(r"\btovrel_(\w+)", m.group(3)))
        out.append((m.group(1), m.group(2), named))
    return out


def main():
    src = pathlib.Path(sys.argv[1])
    mods = modules((src / "CMakeLists.txt").read_text())
    if not mods:
        print("no tovrel_module calls found in", src / "CMakeLists.txt")
        return 1
    by_folder = {folder: name for name, folder, _ in mods}
    order = {name: i for i, (name, _, _) in enumerate(mods)}
    faults = []
    for name, folder, named in mods:
        for lib in sorted(named):
            if lib in order and order[lib] >= order[name]:
                faults.append(f"src/CMakeLists.txt: {name} names {lib}, which is not below it")
        for path in sorted((src / folder).glob("*")):
            if path.suffix not in (".h", ".cc"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)/[^"/]+"', line)
                if not m or m.group(1) == folder:
                    continue
                used = by_folder.get(m.group(1))
                if used is not None and used not in named:
                    faults.append(f"{path.relative_to(src.parent)}:{number}: {name} includes {m.group(0).split()[-1]}"
                                  f" but does not name tovrel_{used}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
