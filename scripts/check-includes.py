#!/usr/bin/env python3
"""Fails when an include in the host goes against its layers.

The layers, bottom up: framework/ (the desktop-framework layer), the feature
modules (every other folder under src/), shell/ (start-up and the commands,
which assemble the features). framework/ includes no other layer. A feature
includes framework/, its own files, and of another feature only the public
headers listed here; never shell/. shell/ may include any of them.

Usage: check-includes.py [SRC]   (default: the src/ beside this script)
Prints one line per wrong include and exits 1 when there is any.
"""
import re
import sys
from pathlib import Path

BASE = "framework"
ASSEMBLY = "shell"

# What a feature offers the others, and why they may use it.
PUBLIC_HEADERS = {
    # The workspace's shared helpers, which the assistant's file tools call
    # with the same limits and guard.
    "workspace/path_guard.h",
    "workspace/read_file.h",
    "workspace/write_file.h",
    "workspace/listing.h",
    "workspace/search.h",
    "workspace/snapshot_store.h",
    # The full-text index, for the knowledge-search tool.
    "bm25/bm25.h",
    # The Python runtime, for the Python tool.
    "python_setup/runtime.h",
    "python_setup/setup.h",
    # The tool registry, where the MCP bridge registers the servers' tools.
    "ai/tool_registry/registry.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def wrong_includes(src: Path):
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        parts = file.relative_to(src).parts
        if len(parts) < 2 or parts[0] == ASSEMBLY:
            continue
        layer = parts[0]
        lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            # A name without a folder is the including file's neighbour.
            owner = target.split("/")[0] if "/" in target else layer
            if owner in (layer, BASE):
                continue
            if layer == BASE:
                why = "the framework layer includes no feature and not the shell"
            elif owner == ASSEMBLY:
                why = "a feature does not include the shell"
            elif target in PUBLIC_HEADERS:
                continue
            else:
                why = f"not a public header of {owner}/"
            yield f"{file.relative_to(src.parent)}:{number}: includes \"{target}\": {why}"


def main(argv):
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check-includes: no folder {src}", file=sys.stderr)
        return 2
    wrong = list(wrong_includes(src))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
