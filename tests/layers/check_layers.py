#!/usr/bin/env python3
"""Fails when a layer of the program includes a header of a layer above it.

    check_layers.py <source root>
    check_layers.py --self-test

The layers, from the bottom up (the README's Layout section draws them):

    shell/common
    shell/url, shell/semver
    shell/acl, shell/assets, shell/window_state, shell/single_instance,
        shell/updater
    config
    shell/app
    src/lib
    src

A source file may include the headers of its own folder and those of the
layers below its own; a folder of the same layer counts as higher. Every
folder under shell/, config/ and src/ must belong to a layer, so that a new
folder is placed before it is used. The build's include paths stop most
wrong includes already; this check also covers the headers that a target
sees through what it links, and states the rule in one place.

--self-test plants a wrong include in a small tree of its own and checks
that it is reported, so that the check cannot pass by finding nothing.
"""

import pathlib
import re
import sys
import tempfile

LAYERS = [
    ["shell/common"],
    ["shell/url", "shell/semver"],
    ["shell/acl", "shell/assets", "shell/window_state", "shell/single_instance", "shell/updater"],
    ["config"],
    ["shell/app"],
    ["src/lib"],
    ["src"],
]

# The folders whose files are checked; tests/ and bench/ stand above all.
CHECKED = ["shell", "config", "src"]
SUFFIXES = {".h", ".cpp", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def folder_of(path):
    """The layered folder that holds path (relative, with "/"), or None."""
    best = None
    for layer in LAYERS:
        for folder in layer:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
    return best


def layer_of(folder):
    for index, layer in enumerate(LAYERS):
        if folder in layer:
            return index
    raise AssertionError(folder)


def violations(root):
    root = pathlib.Path(root)
    found = []
    files = 0
    includes = 0
    for top in CHECKED:
        for path in sorted((root / top).rglob("*")):
            if not path.is_file() or path.suffix not in SUFFIXES:
                continue
            files += 1
            relative = path.relative_to(root).as_posix()
            own = folder_of(relative)
            if own is None:
                found.append(f"{relative}: its folder belongs to no layer")
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target.split("/")[0] not in CHECKED:
                    continue  # a system or library header
                includes += 1
                other = folder_of(target)
                if other is None:
                    found.append(f"{relative}:{number}: includes {target}, which belongs to no layer")
                elif other != own and layer_of(other) >= layer_of(own):
                    found.append(f"{relative}:{number}: {own} includes {target} of {other}, "
                                 f"which is not below it")
    return found, files, includes


def check(root):
    found, files, includes = violations(root)
    if files == 0 or includes == 0:
        print(f"check_layers: no sources or no includes found under {root}", file=sys.stderr)
        return 1
    for message in found:
        print(message, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} include(s) break the layers", file=sys.stderr)
        return 1
    print(f"check_layers: {includes} includes in {files} files keep to the layers")
    return 0


def self_test():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        files = {
            "shell/common/result.h": "",
            "shell/url/url.h": '#include "shell/common/result.h"\n',
            "shell/app/builder.h": '#include "shell/url/url.h"\n',
            "config/app_context.h": '#include "shell/url/url.h"\n',
            "src/main.cpp": '#include "shell/app/builder.h"\n',
        }
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        found, _, _ = violations(root)
        if found:
            print("check_layers --self-test: a tree that keeps to the layers was refused:", found,
                  file=sys.stderr)
            return 1
        planted = [
            ("shell/url/planted.cpp", '#include "shell/app/builder.h"\n', "shell/app/builder.h"),
            ("shell/url/planted.cpp", '#include "shell/semver/semver.h"\n', "shell/semver/semver.h"),
            ("config/planted.cpp", '#include <shell/app/builder.h>\n', "shell/app/builder.h"),
            ("shell/common/planted.h", '  #  include "config/app_context.h"\n', "config/app_context.h"),
            ("shell/newfolder/planted.cpp", "", "belongs to no layer"),
        ]
        for name, text, expected in planted:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
            found, _, _ = violations(root)
            (root / name).unlink()
            if not any(name in message and expected in message for message in found):
                print(f"check_layers --self-test: {name} with {text.strip()!r} was not reported: {found}",
                      file=sys.stderr)
                return 1
    print("check_layers --self-test: every planted include was reported")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
